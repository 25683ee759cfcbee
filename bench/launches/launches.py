"""The launches that show nothing, exec → exit, against what they cannot go below.

Started by bench/launches/run.sh; needs only Python's standard library. Every case runs
once per round, in an order that changes from round to round, so a machine that gets
busier or quieter meanwhile weighs on every case alike; the figures are medians over the
rounds after the warm-up, and the ratios compare medians of the same run.

Linux, in a scratch installation of the release build (no shell running):
  /bin/true                  the cost of any exec
  floor installer / quit / handover
                             bench/launches/floor.c: the system calls each launch makes,
                             in plain C, nothing else
  --close-for-installer      no shell running, no lock held
  --quit                     a first instance, no display in its environment
  hand-over                  a later launch with an install link, to a stand-in running
                             instance (ack_server.c) that acknowledges at once

Windows, under Wine with a prefix of its own and one wineserver kept alive (--wine):
  trivial.exe                a GUI program that returns 0 (bench/launches/trivial.c)
  --close-for-installer, --quit   the release kestrelon.exe as above
"""
import argparse
import json
import os
import random
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def log(*parts):
    print("launches:", *parts, file=sys.stderr, flush=True)


def spawn_once(argv, env, cwd):
    """exec → exit of one program, its standard streams on files; (code, ms, stderr)."""
    err = tempfile.TemporaryFile()
    actions = [(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
               (os.POSIX_SPAWN_DUP2, err.fileno(), 2)]
    here = os.getcwd()
    os.chdir(cwd)
    try:
        t0 = time.monotonic_ns()
        pid = os.posix_spawn(argv[0], argv, env, file_actions=actions)
    finally:
        os.chdir(here)
    fd = os.pidfd_open(pid)
    ready, _, _ = select.select([fd], [], [], 120)
    t1 = time.monotonic_ns()
    if not ready:
        os.kill(pid, signal.SIGKILL)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    err.seek(0)
    return os.waitstatus_to_exitcode(status), ((t1 - t0) / 1e6 if ready else None), err.read().decode(errors="replace")


def measure(cases, rounds, warmup, seed=1):
    """cases: name → (argv, env, cwd, expected code). Returns name → list of rows."""
    rng = random.Random(seed)
    rows = {name: [] for name in cases}
    names = list(cases)
    for r in range(warmup + rounds):
        rng.shuffle(names)
        for name in names:
            argv, env, cwd, expected = cases[name]
            code, took, err = spawn_once(argv, env, cwd)
            if r >= warmup:
                rows[name].append({"ms": took, "code": code, "stderr": err, "expected": expected})
    return rows


def summary(rows):
    times = [row["ms"] for row in rows if row["ms"] is not None]
    return {
        "median_ms": statistics.median(times) if times else None,
        "min_ms": min(times) if times else None,
        "samples": len(times),
        "codes": sorted({row["code"] for row in rows}),
        "unexpected": sum(1 for row in rows if row["code"] != row["expected"]),
        "stderr": sorted({row["stderr"] for row in rows if row["stderr"]})[:3],
    }


def ratio(a, b):
    return round(a / b, 2) if a and b else None


def scratch_install(build, work, floor):
    install = os.path.join(work, "install")
    os.makedirs(os.path.join(install, "engine", "desktop"))
    for name in ("kestrelon", "kestrelon-desktop.so", "kestrelon-gtk.so"):
        shutil.copy2(os.path.join(build, name), install)
    shutil.copy2(floor, install)  # beside the lock file the shell would take
    os.symlink(os.path.realpath(os.path.join(build, "engine", "node")), os.path.join(install, "engine", "node"))
    shutil.copy2(os.path.join(build, "engine", "desktop", "engine.mjs"), os.path.join(install, "engine", "desktop"))
    return install


def private_folder(path):
    os.makedirs(path, mode=0o700)
    os.chmod(path, 0o700)
    return path


def linux(opts, work):
    install = scratch_install(opts.build, work, opts.floor)
    exe = os.path.join(install, "kestrelon")
    floor = os.path.join(install, "floor")
    home = private_folder(os.path.join(work, "home"))
    base = {"PATH": "/usr/bin:/bin", "HOME": home, "LANG": "C.UTF-8",
            "XDG_DATA_HOME": os.path.join(home, "data"), "XDG_CONFIG_HOME": os.path.join(home, "config")}
    # A first instance's --quit: nobody runs, and no display is named (an installer's own
    # environment, say).
    quiet = dict(base, XDG_RUNTIME_DIR=private_folder(os.path.join(work, "quit-run")))
    # The hand-over: a stand-in running instance in a runtime folder of its own.
    running = dict(base, XDG_RUNTIME_DIR=private_folder(os.path.join(work, "running-run")))
    server = subprocess.Popen([opts.ack_server, running["XDG_RUNTIME_DIR"]], stdout=subprocess.PIPE)
    if server.stdout.readline().strip() != b"listening":
        raise SystemExit("the stand-in running instance did not listen")
    link = "kestrelon://install/bench-1"
    cases = {
        "true": (["/bin/true"], base, install, 0),
        "floor installer": ([floor, "installer"], base, install, 0),
        "--close-for-installer": ([exe, "--close-for-installer"], base, install, 0),
        "floor quit": ([floor, "quit"], quiet, install, 0),
        "--quit": ([exe, "--quit"], quiet, install, 0),
        "floor handover": ([floor, "handover", link], running, install, 0),
        "hand-over": ([exe, link], running, install, 0),
    }
    try:
        rows = measure(cases, opts.rounds, opts.warmup)
    finally:
        server.kill()
        server.wait()
    result = {name: summary(r) for name, r in rows.items()}
    t = result["true"]["median_ms"]
    for name, s in result.items():
        s["vs_true"] = ratio(s["median_ms"], t)
    for name, floor_name in (("--close-for-installer", "floor installer"), ("--quit", "floor quit"),
                             ("hand-over", "floor handover")):
        result[name]["vs_floor"] = ratio(result[name]["median_ms"], result[floor_name]["median_ms"])
    result["--quit"]["no_output"] = not any(r["stderr"] for r in rows["--quit"])
    result["--quit"]["engine_log_made"] = os.path.exists(os.path.join(home, "data", "com.kestrelon.desktop"))
    return result


def wine(opts, work):
    exe = os.path.join(opts.windows_build, "kestrelon.exe")
    if not (shutil.which("wine") and os.path.exists(exe) and os.path.exists(opts.trivial)):
        log("no Wine, no Windows build or no trivial.exe: the Windows rounds are skipped")
        return None
    prefix = os.path.join(work, "wine")
    os.makedirs(prefix)
    env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    log("making a Wine prefix")
    subprocess.run(["wineserver", "-p"], env=env, check=True)
    try:
        subprocess.run(["wine", "wineboot", "-u"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wine", "winecfg", "/v", "win10"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        install = os.path.join(work, "windows-install")
        os.makedirs(install)
        shutil.copy2(exe, install)
        shutil.copy2(opts.trivial, install)
        wine_program = shutil.which("wine")
        cases = {
            "trivial.exe": ([wine_program, os.path.join(install, "trivial.exe")], env, install, 0),
            "--close-for-installer": ([wine_program, os.path.join(install, "kestrelon.exe"), "--close-for-installer"],
                                      env, install, 0),
            "--quit": ([wine_program, os.path.join(install, "kestrelon.exe"), "--quit"], env, install, 0),
        }
        rows = measure(cases, opts.wine_rounds, opts.warmup // 3 + 1)
    finally:
        subprocess.run(["wineserver", "-k"], env=env)
    result = {name: summary(r) for name, r in rows.items()}
    t = result["trivial.exe"]["median_ms"]
    for s in result.values():
        s["vs_trivial"] = ratio(s["median_ms"], t)
    return result


def fmt(value, digits=2):
    return "—" if value is None else f"{value:.{digits}f}"


def markdown(result):
    lines = ["# Launches that show nothing", "",
             f"{result['rounds']} interleaved rounds after {result['warmup']} warm-up ones; medians, "
             "ratios of medians within this run. Floors: `bench/launches/floor.c`, the same system calls in plain C.",
             "", "| launch | median ms | min ms | × /bin/true | × its floor | exit codes |", "|---|---|---|---|---|---|"]
    for name, s in result["linux"].items():
        lines.append(f"| {name} | {fmt(s['median_ms'], 3)} | {fmt(s['min_ms'], 3)} | {fmt(s['vs_true'])} | "
                     f"{fmt(s.get('vs_floor'))} | {s['codes']} |")
    q = result["linux"]["--quit"]
    lines += ["", f"`--quit` printed nothing: {'yes' if q['no_output'] else 'no'}; "
              f"made the shell's data folder (engine.log): {'yes' if q['engine_log_made'] else 'no'}. "
              "Goal: `--close-for-installer` and `--quit` ≤ 1.25× /bin/true."]
    w = result.get("wine")
    if w:
        lines += ["", f"## Under Wine ({result['wine_rounds']} rounds)", "",
                  "| launch | median ms | min ms | × trivial.exe | exit codes |", "|---|---|---|---|---|"]
        for name, s in w.items():
            lines.append(f"| {name} | {fmt(s['median_ms'], 1)} | {fmt(s['min_ms'], 1)} | {fmt(s['vs_trivial'])} | {s['codes']} |")
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True, help="the Linux release build folder")
    ap.add_argument("--floor", required=True)
    ap.add_argument("--ack-server", required=True)
    ap.add_argument("--windows-build", default="")
    ap.add_argument("--trivial", default="")
    ap.add_argument("--rounds", type=int, default=300)
    ap.add_argument("--warmup", type=int, default=30)
    ap.add_argument("--wine-rounds", type=int, default=40)
    ap.add_argument("--skip-wine", action="store_true")
    ap.add_argument("--out", required=True, help="path without extension: writes .json and .md")
    opts = ap.parse_args()
    work = tempfile.mkdtemp(prefix="kestrelon-launches-")
    try:
        result = {"rounds": opts.rounds, "warmup": opts.warmup, "wine_rounds": opts.wine_rounds}
        log("Linux rounds")
        result["linux"] = linux(opts, work)
        if not opts.skip_wine and opts.windows_build:
            log("Wine rounds")
            result["wine"] = wine(opts, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    with open(opts.out + ".json", "w") as f:
        json.dump(result, f, indent=1)
    text = markdown(result)
    with open(opts.out + ".md", "w") as f:
        f.write(text)
    print(text)
    unexpected = sum(s["unexpected"] for part in ("linux", "wine") for s in (result.get(part) or {}).values())
    return 1 if unexpected else 0


if __name__ == "__main__":
    sys.exit(main())
