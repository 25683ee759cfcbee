"""How soon the installation lock is free once the engine has ended in a quit.

An installer waiting for a quitting shell waits for its lock file (it polls every 120 ms).
Each round starts the shell beside the native stand-in engine, waits for the page, takes
a blocking flock on the lock file from a thread here, then quits the shell through a
second launch with --quit and stamps three moments on CLOCK_MONOTONIC: the engine's exit
(the stand-in stamps it right before _exit), the lock becoming free (the flock returning)
and the shell's end (its pidfd turning readable). A lock held until the process ends is
free when the shell has ended; one released once the engine has ended is free well before.

  lock_release.py [--build-dir DIR] [--against DIR] [--label TEXT] [--against-label TEXT]
                  [--rounds N] [--warmup N] [--out PATH]

--against runs a second build (an older one, say) in the same rounds, alternating with the
first, so that both are measured on the same machine at the same time. Started by
bench/lock_release/run.sh under a private X server and session bus.
"""
import argparse
import fcntl
import json
import os
import shutil
import statistics
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.dirname(HERE)
ROOT = os.path.dirname(BENCH)
sys.path.insert(0, BENCH)
import bench as common  # noqa: E402  (the main benchmark's process and record helpers)


def install(work, name, build_dir, bench_engine):
    folder = os.path.join(work, "install-" + name)
    os.makedirs(os.path.join(folder, "engine", "desktop"), exist_ok=True)
    for path in common.program_files(build_dir):
        shutil.copy2(path, folder)
    shutil.copy2(bench_engine, os.path.join(folder, "engine", "node"))
    with open(os.path.join(folder, "engine", "desktop", "engine.mjs"), "w") as f:
        f.write("// not run: engine/node is the benchmark's native stand-in engine\n")
    shell = common.Shell(work, base_env(), folder, common.Record(os.path.join(work, name + "-record.jsonl")), name=name)
    shell.lock_path = os.path.join(folder, ".kestrelon-console.lock")
    return shell


def base_env():
    env = {k: v for k, v in os.environ.items()
           if k in ("DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "PATH", "LANG", "LC_ALL")}
    env.setdefault("PATH", "/usr/bin:/bin")
    return env


class LockWaiter:
    """A blocking flock on the lock file, on a thread of its own: stamps when it is granted."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDONLY)
        try:
            fcntl.flock(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            os.close(self.fd)
            raise RuntimeError("the lock file is not held by the running shell")
        except BlockingIOError:
            pass
        self.free_t = None
        self.thread = threading.Thread(target=self._wait, daemon=True)
        self.thread.start()

    def _wait(self):
        fcntl.flock(self.fd, fcntl.LOCK_EX)
        self.free_t = common.now()

    def close(self, timeout=10):
        self.thread.join(timeout)
        os.close(self.fd)


def one_quit(shell):
    run, loaded = common.start_and_wait_loaded(shell)
    if loaded is None:
        run.wait(0)
        return {"error": "the page did not load"}
    time.sleep(0.3)  # the tray and the rest of the start settle
    waiter = LockWaiter(shell.lock_path)
    quitter = shell.spawn([shell.exe, "--quit"], "quit")
    ended = common.wait_both(quitter, run, 40)
    exit_event = shell.record.wait_for(lambda e: e["event"] == "exit", quitter.t0, 2)
    waiter.close()
    if not ended or exit_event is None or waiter.free_t is None:
        return {"error": "the quit did not complete", "shell_exit_code": run.code}
    return {
        "engine_exit_to_lock_free_ms": common.ms(waiter.free_t - exit_event["t"]),
        "engine_exit_to_shell_exit_ms": common.ms(run.exit_t - exit_event["t"]),
        "shell_exit_code": run.code,
    }


def stats(values):
    if not values:
        return None
    return {"median": statistics.median(values), "min": min(values), "max": max(values), "n": len(values)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build", "linux"))
    ap.add_argument("--against", default=None, help="a second build measured in the same rounds")
    ap.add_argument("--label", default="this build", help="what the first build is called in the table")
    ap.add_argument("--against-label", default="against", help="what the second build is called")
    ap.add_argument("--bench-build", default=os.path.join(ROOT, "build", "bench"))
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--warmup", type=int, default=1)
    ap.add_argument("--out", default=os.path.join(BENCH, "results", "lock_release"))
    opts = ap.parse_args()

    work = os.path.join("/tmp", f"kestrelon-lock-bench-{os.getpid()}")
    os.makedirs(work, exist_ok=True)
    bench_engine = os.path.join(opts.bench_build, "bench-engine")
    shells = [(opts.label, install(work, "this", opts.build_dir, bench_engine))]
    builds = {opts.label: opts.build_dir}
    if opts.against:
        shells.append((opts.against_label, install(work, "against", opts.against, bench_engine)))
        builds[opts.against_label] = opts.against

    rows = {label: [] for label, _ in shells}
    for i in range(opts.warmup + opts.rounds):
        for label, shell in shells:
            row = one_quit(shell)
            if "error" in row:
                common.log(label, "round", i, row)
            if i >= opts.warmup:
                rows[label].append(row)
    shutil.rmtree(work, ignore_errors=True)

    result = {"rounds": opts.rounds, "builds": builds, "rows": rows, "summary": {}}
    lines = ["| build | engine exit → lock free | engine exit → shell exit | rounds |", "|---|---|---|---|"]
    for label, _ in shells:
        good = [r for r in rows[label] if "error" not in r]
        lock = stats([r["engine_exit_to_lock_free_ms"] for r in good])
        end = stats([r["engine_exit_to_shell_exit_ms"] for r in good])
        result["summary"][label] = {"engine_exit_to_lock_free_ms": lock, "engine_exit_to_shell_exit_ms": end}
        cell = lambda s: f"{s['median']:.2f} ms (min {s['min']:.2f})" if s else "—"  # noqa: E731
        lines.append(f"| {label} | {cell(lock)} | {cell(end)} | {len(good)} of {len(rows[label])} |")
    with open("/proc/loadavg") as f:
        result["loadavg_at_end"] = f.read().split()[:3]
    text = "\n".join(["# Engine exit → lock free during a quit", "",
                      f"Medians of {opts.rounds} rounds after {opts.warmup} warm-up; load average at the end "
                      f"{' '.join(result['loadavg_at_end'])}. Goal: the lock free within 2 ms of the engine's exit.", ""]
                     + lines) + "\n"
    os.makedirs(os.path.dirname(opts.out), exist_ok=True)
    with open(opts.out + ".json", "w") as f:
        json.dump(result, f, indent=1)
    with open(opts.out + ".md", "w") as f:
        f.write(text)
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
