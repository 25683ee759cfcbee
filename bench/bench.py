"""Measures the shell beside a bare WebKitGTK window and pywebview, in one run.

Started by bench/run.sh inside a private X server and session bus; needs only Python's
standard library. Every time is CLOCK_MONOTONIC (time.monotonic_ns() here, clock_gettime
in the programs), so stamps taken in different processes compare directly.

Phases, each program measured the same way:
  start-up   exec → the page's load beacon reaching its server; memory after load;
             for the shell also the quit (engine exit → shell exit) that ends each round
  hand-over  second launches with an install link, beside /bin/true and do-nothing
             programs linked with GTK and WebKit, with GTK only, and with all the
             shell's libraries
  idle       memory after load and after --idle-seconds; wake-ups and CPU time of every
             thread over --wake-seconds, window shown and window hidden
  installer  launches that must never load the toolkit: --close-for-installer with no
             shell running and a first-instance --quit without a display, beside
             /bin/true; and each engine alone, exec → its ready line
  teardown   the bare window ended with _exit, the floor under any quit
  flash      the colours the page area shows from exec to load
  size       stripped executable, installed footprint
"""
import argparse
import datetime
import json
import os
import platform
import re
import select
import shutil
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CLK_TCK = os.sysconf("SC_CLK_TCK")


def now():
    return time.monotonic_ns()


def ms(ns):
    return ns / 1e6


def log(*parts):
    print("bench:", *parts, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- processes

class Run:
    """A started program: its pid, a pidfd to see its end without polling, its exec time."""

    def __init__(self, argv, env, out_path, err_path):
        actions = [
            (os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
            (os.POSIX_SPAWN_OPEN, 1, out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
            (os.POSIX_SPAWN_OPEN, 2, err_path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644),
        ]
        self.argv = argv
        self.out_path = out_path
        self.t0 = now()
        self.pid = os.posix_spawn(argv[0], argv, env, file_actions=actions)
        self.pidfd = os.pidfd_open(self.pid)
        self.exit_t = None
        self.code = None

    def reap(self):
        _, status = os.waitpid(self.pid, 0)
        self.code = os.waitstatus_to_exitcode(status)
        os.close(self.pidfd)

    def wait(self, timeout):
        """Waits for the end; returns True when it ended, stamping the moment it was seen."""
        if self.exit_t is not None:
            return True
        ready, _, _ = select.select([self.pidfd], [], [], timeout)
        if not ready:
            return False
        self.exit_t = now()
        self.reap()
        return True

    def alive(self):
        return self.exit_t is None and not self.wait(0)

    def printed_time(self):
        """The "loaded <ns>" stamp a reference program printed, or None."""
        try:
            with open(self.out_path) as f:
                for line in f:
                    if line.startswith("loaded "):
                        return int(line.split()[1])
        except OSError:
            pass
        return None


def wait_both(first, second, timeout):
    """Waits for two runs at once, stamping each end as it happens."""
    deadline = time.monotonic() + timeout
    pending = [r for r in (first, second) if r.exit_t is None]
    while pending:
        left = deadline - time.monotonic()
        if left <= 0:
            return False
        ready, _, _ = select.select([r.pidfd for r in pending], [], [], left)
        t = now()
        for r in list(pending):
            if r.pidfd in ready:
                r.exit_t = t
                r.reap()
                pending.remove(r)
    return True


class Record:
    """Tails a JSON-lines event file written by the bench engine."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.events = []
        open(path, "a").close()

    def poll(self):
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        complete = data.rfind(b"\n") + 1  # a line still being written waits for the next poll
        self.offset += complete
        for line in data[:complete].decode().splitlines():
            if line.strip():
                self.events.append(json.loads(line))

    def wait_for(self, match, after, timeout):
        deadline = time.monotonic() + timeout
        while True:
            self.poll()
            for e in self.events:
                if e["t"] >= after and match(e):
                    return e
            if time.monotonic() > deadline:
                return None
            time.sleep(0.002)


# ---------------------------------------------------------------- /proc readings

def read_stat(pid, tid=None):
    path = f"/proc/{pid}/stat" if tid is None else f"/proc/{pid}/task/{tid}/stat"
    with open(path) as f:
        raw = f.read()
    fields = raw[raw.rindex(")") + 2:].split()
    return fields  # fields[0] is state (field 3 of stat)


def children_map():
    kids = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                ppid = int(read_stat(name)[1])
            except (OSError, ValueError, IndexError):
                continue
            kids.setdefault(ppid, []).append(int(name))
    return kids


def tree(pid, exclude_exe=None):
    """pid and its descendants, leaving out any process running exclude_exe and its own."""
    kids = children_map()
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        if exclude_exe and p != pid:
            try:
                if os.path.realpath(f"/proc/{p}/exe") == exclude_exe:
                    continue
            except OSError:
                continue
        out.append(p)
        todo.extend(kids.get(p, []))
    return out


def memory(pid):
    """Resident and proportional set size in KiB, from smaps_rollup."""
    values = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ("Rss", "Pss"):
                    values[key.lower()] = int(rest.split()[0])
                elif key in ("Private_Clean", "Private_Dirty"):
                    values["uss"] = values.get("uss", 0) + int(rest.split()[0])
                elif key == "Anonymous":
                    values["anon"] = int(rest.split()[0])
    except OSError:
        return None
    return values


def tree_memory(pid, exclude_exe):
    procs = tree(pid, exclude_exe)
    main = memory(pid)
    total = {"rss": 0, "pss": 0, "uss": 0, "anon": 0}
    names = []
    for p in procs:
        m = memory(p)
        if m is None:
            continue
        total["rss"] += m.get("rss", 0)
        total["pss"] += m.get("pss", 0)
        total["uss"] += m.get("uss", 0)
        total["anon"] += m.get("anon", 0)
        names.append(comm(p))
    return {"main_kib": main, "tree_kib": total, "tree_processes": names}


def comm(pid, tid=None):
    path = f"/proc/{pid}/comm" if tid is None else f"/proc/{pid}/task/{tid}/comm"
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return "?"


def threads(pid):
    """Per-thread CPU ticks and context switches of one process."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        try:
            fields = read_stat(pid, tid)
            cpu_ns = (int(fields[11]) + int(fields[12])) * 1_000_000_000 // CLK_TCK  # utime + stime
            try:
                # schedstat has the same run time in nanoseconds, where the kernel keeps it.
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    cpu_ns = int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass
            switches = 0
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
            out[int(tid)] = {"comm": comm(pid, tid), "cpu_ns": cpu_ns, "switches": switches}
        except (OSError, ValueError, IndexError):
            continue
    return out


def snapshot_threads(pid, exclude_exe):
    return {p: {"comm": comm(p), "threads": threads(p)} for p in tree(pid, exclude_exe)}


def attribute_threads(pid):
    """Which threads run our code: tid → the first frame of ours, from one gdb backtrace.

    Names do not tell: unnamed toolkit threads carry the executable's name as well. Taken
    after the measurement, since stopping the process costs every thread a switch.
    """
    if not shutil.which("gdb"):
        return None
    try:
        out = subprocess.run(["gdb", "-q", "-batch", "-p", str(pid), "-ex", "set pagination off",
                              "-ex", "thread apply all bt 40"], capture_output=True, text=True, timeout=120).stdout
    except (OSError, subprocess.TimeoutExpired):
        return None
    found, tid = {}, None
    for line in out.splitlines():
        m = re.match(r"^Thread \d+ \(Thread 0x[0-9a-f]+ \(LWP (\d+)\)", line)
        if m:
            tid = int(m.group(1))
            found.setdefault(tid, None)
            continue
        m = re.match(r"^#\d+\s+(?:0x[0-9a-f]+ in )?(.+?) \(", line)
        if m and tid is not None and found.get(tid) is None and "kestrelon::" in m.group(1):
            found[tid] = m.group(1)[:120]
    return found or None


def wake_report(pid, before, after, seconds, ours=None):
    """Wake-ups (context switches) and CPU ms per thread between two snapshots.

    `ours` maps the threads whose stacks run our code to a frame (see attribute_threads);
    the main thread runs the toolkit's loop, so its figure is ours and the toolkit's
    together and is reported apart.
    """
    rows, tree_sw, tree_cpu = [], 0, 0
    ours_sw = ours_cpu = 0
    for p, snap in after.items():
        prev = before.get(p, {"threads": {}})["threads"]
        for tid, t in snap["threads"].items():
            b = prev.get(tid, {"cpu_ns": 0, "switches": 0})
            sw = t["switches"] - b["switches"]
            cpu = (t["cpu_ns"] - b["cpu_ns"]) / 1e6
            tree_sw += sw
            tree_cpu += cpu
            if p != pid:
                continue
            role = "main" if tid == pid else "toolkit"
            if ours and tid != pid and ours.get(tid):
                role = "ours"
                ours_sw += sw
                ours_cpu += cpu
            row = {"tid": tid, "comm": t["comm"], "role": role, "wakeups": sw, "cpu_ms": round(cpu, 2),
                   "new": tid not in prev}
            if role == "ours":
                row["frame"] = ours[tid]
            rows.append(row)
    return {
        "process_wakeups": sum(r["wakeups"] for r in rows),
        "process_cpu_ms": round(sum(r["cpu_ms"] for r in rows), 1),
        "main_thread_wakeups": sum(r["wakeups"] for r in rows if r["role"] == "main"),
        "our_threads_wakeups": ours_sw if ours is not None else None,
        "our_threads_cpu_ms": round(ours_cpu, 1) if ours is not None else None,
        "our_threads": sum(1 for r in rows if r["role"] == "ours") if ours is not None else None,
        "tree_wakeups": tree_sw,
        "tree_cpu_ms": round(tree_cpu, 1),
        "seconds": seconds,
        "threads": sorted(rows, key=lambda r: (-r["wakeups"], r["tid"])),
        "tree_processes": [after[p]["comm"] for p in after],
    }


# ---------------------------------------------------------------- programs

class Program:
    """How to start, detect and stop one of the three programs."""

    def __init__(self, name, work, base_env):
        self.name = name
        self.home = os.path.join(work, "home-" + name)
        self.runtime = os.path.join(work, "run-" + name)
        for d in (self.home, self.runtime):
            os.makedirs(d, exist_ok=True)
        os.chmod(self.runtime, 0o700)
        env = dict(base_env)
        env.update({
            "HOME": self.home,
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "XDG_RUNTIME_DIR": self.runtime,
        })
        self.env = env
        self.logs = os.path.join(work, "logs")
        os.makedirs(self.logs, exist_ok=True)
        self.count = 0
        self.exclude_exe = None
        self.own_comm = None

    def spawn(self, argv, tag):
        self.count += 1
        out = os.path.join(self.logs, f"{self.name}-{tag}-{self.count}.out")
        err = os.path.join(self.logs, f"{self.name}.err")
        return Run(argv, self.env, out, err)


class Reference(Program):
    def __init__(self, name, argv, work, base_env, server_record, origin):
        super().__init__(name, work, base_env)
        self.argv = argv
        self.record = server_record
        self.origin = origin

    def start(self, hidden=False):
        return self.spawn(self.argv + [self.origin] + (["--hidden"] if hidden else []), "start")

    def stop(self, run):
        """SIGTERM; the time to the end is the reference's own teardown, beside the shell's quit."""
        t = now()
        os.kill(run.pid, signal.SIGTERM)
        if not run.wait(10):
            os.kill(run.pid, signal.SIGKILL)
            run.wait(5)
            return {"error": "did not end on SIGTERM"}
        return {"signal_to_exit_ms": ms(run.exit_t - t)}


class Shell(Program):
    def __init__(self, work, base_env, install, record, name="shell", extra_env=None):
        super().__init__(name, work, base_env)
        self.exe = os.path.join(install, "kestrelon")
        self.exclude_exe = os.path.realpath(os.path.join(install, "engine", "node"))
        self.own_comm = "kestrelon"
        self.record = record
        self.env["KESTRELON_BENCH_RECORD"] = record.path
        self.env.update(extra_env or {})

    def start(self, hidden=False):
        return self.spawn([self.exe] + (["--startup"] if hidden else []), "start")

    def stop(self, run):
        """Quits through a second launch, the way the user's tray does, and times the end."""
        quitter = self.spawn([self.exe, "--quit"], "quit")
        ended = wait_both(quitter, run, 40)
        result = {"quit_exit_code": quitter.code, "shell_exit_code": run.code}
        exit_event = self.record.wait_for(lambda e: e["event"] == "exit", quitter.t0, 1)
        if ended and exit_event:
            result["engine_exit_to_shell_exit_ms"] = ms(run.exit_t - exit_event["t"])
            result["quit_exec_to_shell_exit_ms"] = ms(run.exit_t - quitter.t0)
            result["quit_launch_exit_ms"] = ms(quitter.exit_t - quitter.t0)
        if not ended:
            log("the shell did not end after --quit; terminating it")
            if run.alive():
                os.kill(run.pid, signal.SIGTERM)
                run.wait(10)
            quitter.wait(5)
        return result


def wait_gone(pids, timeout=10):
    """WebKit's helpers outlive the main process briefly; the next round waits for them."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not any(os.path.exists(f"/proc/{p}") and read_state(p) != "Z" for p in pids):
            return True
        time.sleep(0.02)
    return False


def read_state(pid):
    try:
        return read_stat(pid)[0]
    except (OSError, IndexError):
        return "X"


def start_and_wait_loaded(prog, hidden=False, timeout=30):
    run = prog.start(hidden)
    event = prog.record.wait_for(lambda e: e["event"] == "http" and e["path"].startswith("/loaded"), run.t0, timeout)
    return run, event


# ---------------------------------------------------------------- phases

def phase_startup(programs, rounds, warmup, settle):
    results = {p.name: [] for p in programs}
    for r in range(warmup + rounds):
        for prog in programs:
            run, event = start_and_wait_loaded(prog)
            row = {"round": r, "warmup": r < warmup}
            if event is None:
                row["error"] = "no load beacon within 30 s"
                log(prog.name, "round", r, row["error"])
            else:
                row["exec_to_loaded_ms"] = ms(event["t"] - run.t0)
                page = prog.record.wait_for(lambda e: e["event"] == "http" and e["path"] == "/", run.t0, 0)
                if page:
                    row["exec_to_page_request_ms"] = ms(page["t"] - run.t0)
                begun = prog.record.wait_for(lambda e: e["event"] == "start", run.t0, 0)
                if begun:
                    row["exec_to_engine_start_ms"] = ms(begun["t"] - run.t0)
                ready = prog.record.wait_for(lambda e: e["event"] == "ready", run.t0, 0)
                if ready:
                    row["exec_to_engine_ready_ms"] = ms(ready["t"] - run.t0)
                listening = prog.record.wait_for(lambda e: e["event"] == "listening", run.t0, 0)
                if listening:
                    row["exec_to_engine_listening_ms"] = ms(listening["t"] - run.t0)
                time.sleep(settle)
                printed = run.printed_time()
                if printed:
                    row["exec_to_own_load_signal_ms"] = ms(printed - run.t0)
                row["memory"] = tree_memory(run.pid, prog.exclude_exe)
            pids = tree(run.pid, prog.exclude_exe)
            row.update(prog.stop(run))
            wait_gone(pids)
            results[prog.name].append(row)
            log(prog.name, "round", r, {k: round(v, 1) for k, v in row.items() if k.endswith("_ms")})
    return results


def phase_handover(shell, bare_exe, rounds, warmup, pause):
    run, event = start_and_wait_loaded(shell)
    if event is None:
        shell.stop(run)
        return {"error": "the shell did not load its page"}
    time.sleep(1)
    rows = []
    for r in range(warmup + rounds):
        row = {"round": r, "warmup": r < warmup}
        t = shell.spawn(["/bin/true"], "true")
        t.wait(10)
        row["true_exec_to_exit_ms"] = ms(t.exit_t - t.t0)
        b = shell.spawn([bare_exe, "--exit"], "toolkit-exit")
        b.wait(10)
        row["toolkit_exec_to_exit_ms"] = ms(b.exit_t - b.t0)
        g = shell.spawn([os.path.join(os.path.dirname(bare_exe), "gtk-exit")], "gtk-exit")
        g.wait(10)
        row["gtk_exec_to_exit_ms"] = ms(g.exit_t - g.t0)
        libs = os.path.join(os.path.dirname(bare_exe), "libs-exit")
        if os.path.exists(libs):
            x = shell.spawn([libs], "libs-exit")
            x.wait(10)
            row["shell_libs_exec_to_exit_ms"] = ms(x.exit_t - x.t0)
        link = f"kestrelon://install/bench-{r}"
        second = shell.spawn([shell.exe, link], "handover")
        if not second.wait(20):
            row["error"] = "the second launch did not end"
            os.kill(second.pid, signal.SIGKILL)
            second.wait(5)
        row["second_exit_code"] = second.code
        row["second_exec_to_exit_ms"] = ms(second.exit_t - second.t0)
        req = shell.record.wait_for(lambda e: e["event"] == "request" and link in e.get("line", ""), second.t0, 20)
        if req:
            row["second_exec_to_engine_request_ms"] = ms(req["t"] - second.t0)
        else:
            row["error"] = "the link never reached the engine"
        rows.append(row)
        log("hand-over round", r, {k: round(v, 2) for k, v in row.items() if k.endswith("_ms")})
        time.sleep(pause)
    quit_row = shell.stop(run)
    return {"rounds": rows, "quit": quit_row}


def spawn_quiet(argv, env, err_path):
    """exec → exit of a program with no output kept but its standard error; (code, ms)."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, err_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
    t0 = now()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=actions)
    fd = os.pidfd_open(pid)
    ready, _, _ = select.select([fd], [], [], 60)
    t1 = now()
    if not ready:
        os.kill(pid, signal.SIGKILL)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return os.waitstatus_to_exitcode(status), (ms(t1 - t0) if ready else None)


def phase_installer(shell, engines, rounds, warmup, pause):
    """Launches that show nothing, with no shell running: exec → exit beside /bin/true.

    --quit runs without any display in its environment (an installer's own, say): it
    must end with 0 at once and print nothing. Then each engine on its own, exec → its
    ready line: what the shell's start has to hide behind the toolkit's.
    """
    no_display = {k: v for k, v in shell.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY")}
    rows = []
    for r in range(warmup + rounds):
        row = {"round": r, "warmup": r < warmup}
        err = os.path.join(shell.logs, "installer-phase.err")
        _, row["true_exec_to_exit_ms"] = spawn_quiet(["/bin/true"], shell.env, err)
        code, row["close_for_installer_exec_to_exit_ms"] = spawn_quiet([shell.exe, "--close-for-installer"],
                                                                       shell.env, err)
        row["close_for_installer_exit_code"] = code
        code, row["quit_no_display_exec_to_exit_ms"] = spawn_quiet([shell.exe, "--quit"], no_display, err)
        row["quit_no_display_exit_code"] = code
        with open(err) as f:
            row["quit_no_display_stderr"] = f.read()
        for name, argv, cwd, env in engines:
            t0 = now()
            p = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
            line = p.stdout.readline()
            t1 = now()
            p.stdin.close()
            p.wait(10)
            row[f"engine_{name}_exec_to_ready_ms"] = ms(t1 - t0) if b'"ready"' in line else None
        rows.append(row)
        log("installer round", r, {k: round(v, 2) for k, v in row.items() if k.endswith("_ms") and v is not None})
        time.sleep(pause)
    return rows


def phase_idle(programs, hidden, settle, wake_seconds, idle_seconds):
    """All programs side by side: after load, wake-ups over wake_seconds, memory after idle."""
    runs = {}
    for prog in programs:
        run, event = start_and_wait_loaded(prog, hidden=hidden, timeout=30)
        runs[prog.name] = (prog, run, event)
        if event is None:
            log(prog.name, "hidden" if hidden else "shown", "no load beacon; measuring anyway")
    time.sleep(settle)
    before, mem_after_load = {}, {}
    for name, (prog, run, _) in runs.items():
        mem_after_load[name] = tree_memory(run.pid, prog.exclude_exe)
        before[name] = snapshot_threads(run.pid, prog.exclude_exe)
    t_start = time.monotonic()
    time.sleep(wake_seconds)
    out = {}
    for name, (prog, run, event) in runs.items():
        after = snapshot_threads(run.pid, prog.exclude_exe)
        ours = attribute_threads(run.pid) if prog.own_comm else None
        if prog.own_comm and ours is None:
            log("gdb could not attribute the shell's threads; our-thread wake-ups are missing")
        out[name] = {"page_loaded": event is not None,
                     "wake": wake_report(run.pid, before[name], after, wake_seconds, ours),
                     "memory_after_load": mem_after_load[name]}
    if not hidden:
        left = idle_seconds - (time.monotonic() - t_start)
        if left > 0:
            time.sleep(left)
        for name, (prog, run, _) in runs.items():
            out[name]["memory_after_idle"] = tree_memory(run.pid, prog.exclude_exe)
            out[name]["idle_seconds"] = round(time.monotonic() - t_start, 1)
    for name, (prog, run, _) in runs.items():
        pids = tree(run.pid, prog.exclude_exe)
        out[name]["stop"] = prog.stop(run)
        wait_gone(pids)
    return out


def phase_flash(programs, pixel_watch, seconds=4.0):
    """Colours two points of the screen go through from exec until after load, per program.

    Both points fall inside the page's main area whether the window is placed at the
    origin or centred; a white (≥ f0f0f0) sample before the page's own colour is a flash.
    """
    points = ["700,400", "400,300"]
    out = {}
    for prog in programs:
        watch_out = os.path.join(prog.logs, f"{prog.name}-pixels.txt")
        with open(watch_out, "w") as f:
            watcher = subprocess.Popen([pixel_watch, str(seconds)] + points, stdout=f, env=prog.env)
        time.sleep(0.2)
        run, event = start_and_wait_loaded(prog)
        watcher.wait(seconds + 10)
        pids = tree(run.pid, prog.exclude_exe)
        prog.stop(run)
        wait_gone(pids)
        seq = {}
        with open(watch_out) as f:
            for line in f:
                t, point, colour = line.split()
                seq.setdefault(point, []).append({"ms": round(ms(int(t) - run.t0), 1), "colour": colour})
        loaded_ms = ms(event["t"] - run.t0) if event else None

        def whiteish(c):
            return all(int(c[i:i + 2], 16) >= 0xf0 for i in (0, 2, 4))
        white = any(whiteish(x["colour"]) and (loaded_ms is None or x["ms"] <= loaded_ms + 500)
                    for xs in seq.values() for x in xs if x["ms"] > 0)
        out[prog.name] = {"points": seq, "loaded_ms": loaded_ms, "white_before_page": white}
        log(prog.name, "colours at", points[0], [f"{x['colour']}@{x['ms']:.0f}" for x in seq.get(points[0], [])][:8])
    return out


def phase_teardown(bare, rounds, warmup):
    """The bare window ended with _exit on SIGTERM: the kernel's share of ending such a process."""
    rows = []
    for r in range(warmup + rounds):
        run = bare.spawn(bare.argv + [bare.origin, "--fast-exit"], "fast-exit")
        event = bare.record.wait_for(lambda e: e["event"] == "http" and e["path"].startswith("/loaded"), run.t0, 30)
        time.sleep(1)
        pids = tree(run.pid)
        row = {"round": r, "warmup": r < warmup, "loaded": event is not None}
        row.update(bare.stop(run))
        wait_gone(pids)
        rows.append(row)
    return rows


def dir_bytes(path):
    total = 0
    for base, dirs, files in os.walk(path):
        for n in dirs + files:
            total += os.lstat(os.path.join(base, n)).st_size
    return total


def program_files(build_dir):
    """The shell's own binaries: the launcher, and on Linux the desktop module it opens."""
    names = ["kestrelon", "kestrelon-desktop.so", "kestrelon-gtk.so"]
    return [os.path.join(build_dir, n) for n in names if os.path.exists(os.path.join(build_dir, n))]


def phase_size(build_dir, bench_build, work):
    executable_bytes = stripped_bytes = 0
    for path in program_files(build_dir):
        stripped = os.path.join(work, os.path.basename(path) + ".stripped")
        subprocess.run(["strip", "-o", stripped, path], check=True)
        executable_bytes += os.path.getsize(path)
        stripped_bytes += os.path.getsize(stripped)
    bare_stripped = os.path.join(work, "bare-webview.stripped")
    subprocess.run(["strip", "-o", bare_stripped, os.path.join(bench_build, "bare-webview")], check=True)
    engine_dir = os.path.join(build_dir, "engine")
    node = os.path.join(engine_dir, "node")
    node_target = os.path.realpath(node)
    return {
        "executable_bytes": executable_bytes,
        "stripped_executable_bytes": stripped_bytes,
        "engine_folder_bytes_without_node": dir_bytes(engine_dir) - (os.lstat(node).st_size if os.path.islink(node) else 0),
        "installed_bytes_without_node": stripped_bytes + dir_bytes(engine_dir)
        - (os.lstat(node).st_size if os.path.islink(node) else 0),
        "node_runtime": node_target,
        "node_runtime_bytes": os.path.getsize(node_target),
        "bare_webview_stripped_bytes": os.path.getsize(bare_stripped),
        "note": "the engine folder is the build's development engine, not the product's engine",
    }


# ---------------------------------------------------------------- summary

def stats(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {"min": round(min(values), 2), "median": round(statistics.median(values), 2), "n": len(values)}


def measured(rows, key, sub=None):
    out = []
    for row in rows:
        if row.get("warmup"):
            continue
        v = row.get(key)
        if sub and v is not None:
            for s in sub:
                v = v.get(s) if v else None
        if v is not None:
            out.append(v)
    return out


def summarise(result):
    s = {}
    start = result.get("startup", {})
    for name, rows in start.items():
        s[name] = {
            "exec_to_loaded_ms": stats(measured(rows, "exec_to_loaded_ms")),
            "exec_to_own_load_signal_ms": stats(measured(rows, "exec_to_own_load_signal_ms")),
            "exec_to_page_request_ms": stats(measured(rows, "exec_to_page_request_ms")),
            "exec_to_engine_start_ms": stats(measured(rows, "exec_to_engine_start_ms")),
            "exec_to_engine_ready_ms": stats(measured(rows, "exec_to_engine_ready_ms")),
            "main_rss_mib": stats([v / 1024 for v in measured(rows, "memory", ["main_kib", "rss"])]),
            "main_pss_mib": stats([v / 1024 for v in measured(rows, "memory", ["main_kib", "pss"])]),
            "main_uss_mib": stats([v / 1024 for v in measured(rows, "memory", ["main_kib", "uss"])]),
            "tree_rss_mib": stats([v / 1024 for v in measured(rows, "memory", ["tree_kib", "rss"])]),
            "tree_uss_mib": stats([v / 1024 for v in measured(rows, "memory", ["tree_kib", "uss"])]),
            "main_anon_mib": stats([v / 1024 for v in measured(rows, "memory", ["main_kib", "anon"])]),
            "tree_anon_mib": stats([v / 1024 for v in measured(rows, "memory", ["tree_kib", "anon"])]),
            "tree_pss_mib": stats([v / 1024 for v in measured(rows, "memory", ["tree_kib", "pss"])]),
        }
    for name, rows in start.items():
        if name in ("bare", "pywebview"):
            s[name]["signal_to_exit_ms"] = stats(measured(rows, "signal_to_exit_ms"))
    if "shell" in start:
        s["shell"]["engine_exit_to_shell_exit_ms"] = stats(measured(start["shell"], "engine_exit_to_shell_exit_ms"))
        s["shell"]["quit_exec_to_shell_exit_ms"] = stats(measured(start["shell"], "quit_exec_to_shell_exit_ms"))
    if result.get("teardown"):
        s.setdefault("bare", {})["fast_exit_signal_to_exit_ms"] = stats(measured(result["teardown"], "signal_to_exit_ms"))
    for name in ("shell-node", "shell-node-late"):
        if name in start:
            s[name]["exec_to_engine_listening_ms"] = stats(measured(start[name], "exec_to_engine_listening_ms"))
    inst = result.get("installer")
    if inst:
        keys = ["true_exec_to_exit_ms", "close_for_installer_exec_to_exit_ms", "quit_no_display_exec_to_exit_ms"]
        keys += sorted({k for row in inst for k in row if k.startswith("engine_") and k.endswith("_ms")})
        s["installer"] = {k: stats(measured(inst, k)) for k in keys}
        s["installer"]["close_for_installer_exit_codes"] = sorted({r.get("close_for_installer_exit_code") for r in inst})
        s["installer"]["quit_no_display_exit_codes"] = sorted({r.get("quit_no_display_exit_code") for r in inst})
        s["installer"]["quit_no_display_stderr"] = sorted({r.get("quit_no_display_stderr", "") for r in inst})
    h = result.get("handover", {})
    if "rounds" in h:
        rows = h["rounds"]
        s["handover"] = {k: stats(measured(rows, k)) for k in (
            "second_exec_to_exit_ms", "second_exec_to_engine_request_ms", "true_exec_to_exit_ms",
            "toolkit_exec_to_exit_ms", "gtk_exec_to_exit_ms", "shell_libs_exec_to_exit_ms")}
        s["handover"]["exit_codes"] = sorted({r.get("second_exit_code") for r in rows})
    return s


def ratio(a, b):
    return round(a / b, 3) if a is not None and b else None


def med(s, *path):
    for p in path:
        s = s.get(p) if isinstance(s, dict) else None
    return s.get("median") if isinstance(s, dict) else None


def goals(summary, idle):
    g = []
    sh, bare = summary.get("shell", {}), summary.get("bare", {})
    a, b = med(sh, "exec_to_loaded_ms"), med(bare, "exec_to_loaded_ms")
    r = ratio(a, b)
    g.append({"what": "start-up, exec → page loaded", "ratio": r, "extra_ms": round(a - b, 1) if a and b else None,
              "goal": "≤ 1.05× bare", "met": r is not None and r <= 1.05})
    node, late = summary.get("shell-node", {}), summary.get("shell-node-late", {})
    a = med(node, "exec_to_loaded_ms")
    r = ratio(a, b)
    g.append({"what": "start-up with the Node engine, exec → page loaded", "ratio": r,
              "extra_ms": round(a - b, 1) if a and b else None, "goal": "≤ 1.05× bare",
              "met": r is not None and r <= 1.05})
    c = med(late, "exec_to_loaded_ms")
    extra = round(c - a, 1) if a and c else None
    g.append({"what": "start-up with the Node engine ready 150 ms late: exec → page loaded beyond the on-time engine's",
              "value_ms": extra, "goal": "< 20 ms", "met": extra is not None and extra < 20})
    inst = summary.get("installer", {})
    t = med(inst, "true_exec_to_exit_ms")
    for key, what, codes in (
            ("close_for_installer_exec_to_exit_ms", "`--close-for-installer`, no shell running, exec → exit",
             "close_for_installer_exit_codes"),
            ("quit_no_display_exec_to_exit_ms", "first-instance `--quit` without a display, exec → exit",
             "quit_no_display_exit_codes")):
        v = med(inst, key)
        if v is None:
            continue
        note = f"/bin/true takes {t} ms; exit codes {inst.get(codes)}"
        quiet = True
        if key == "quit_no_display_exec_to_exit_ms":
            quiet = inst.get("quit_no_display_stderr") == [""]
            note += "; standard error " + ("empty" if quiet else repr(inst.get("quit_no_display_stderr")))
        g.append({"what": what, "value_ms": v, "goal": "≤ 5 ms, exit 0", "note": note,
                  "met": v <= 5 and inst.get(codes) == [0] and quiet})
    a, b = med(sh, "main_rss_mib"), med(bare, "main_rss_mib")
    r = ratio(a, b)
    g.append({"what": "shell process memory (RSS) after load", "ratio": r, "goal": "≤ 1.10× bare",
              "met": r is not None and r <= 1.10})
    a, b = med(sh, "main_anon_mib"), med(bare, "main_anon_mib")
    g.append({"what": "shell process memory (anonymous: its own heap and stacks) after load", "ratio": ratio(a, b),
              "goal": "≤ 1.10× bare", "met": ratio(a, b) is not None and ratio(a, b) <= 1.10})
    for state in ("shown", "hidden"):
        w = idle.get(state, {}).get("shell", {}).get("wake")
        if w:
            g.append({"what": f"wake-ups of our own threads, {w['seconds']} s idle, window {state}",
                      "value": w["our_threads_wakeups"], "goal": "0", "met": w["our_threads_wakeups"] == 0})
    h = summary.get("handover", {})
    a, b = med(h, "second_exec_to_exit_ms"), med(h, "true_exec_to_exit_ms")
    r = ratio(a, b)
    floor, libs = med(h, "toolkit_exec_to_exit_ms"), med(h, "shell_libs_exec_to_exit_ms")
    note = f"{a} ms; a do-nothing program linked with GTK and WebKit takes {floor} ms" if a else None
    if note and libs:
        note += f", with all the shell's libraries {libs} ms"
    g.append({"what": "second-launch hand-over, exec → exit 0", "ratio": r, "goal": "≤ 2× /bin/true",
              "met": r is not None and r <= 2.0, "note": note})
    q = med(sh, "engine_exit_to_shell_exit_ms")
    teardown, kernel = med(bare, "signal_to_exit_ms"), med(bare, "fast_exit_signal_to_exit_ms")
    note = f"the bare window's own SIGTERM → exit takes {teardown} ms" if teardown else None
    if note and kernel:
        note += f", {kernel} ms with _exit"
    g.append({"what": "quit, engine exit → shell exit", "value_ms": q, "goal": "≤ 10 ms",
              "met": q is not None and q <= 10, "note": note})
    return g


def fmt(st, digits=0):
    if not st:
        return "—"
    f = f"{{:.{digits}f}}"
    return f"{f.format(st['median'])} ({f.format(st['min'])})"


def markdown(result):
    s, g = result["summary"], result["goals"]
    names = [n for n in ("shell", "bare", "pywebview", "shell-node", "shell-node-late") if n in s]
    head = {"shell": "shell", "bare": "bare WebKitGTK", "pywebview": "pywebview", "shell-node": "shell, Node engine",
            "shell-node-late": "shell, Node engine ready 150 ms late"}
    lines = [
        f"Run of {result['started']} on {result['machine']['summary']}; "
        f"{result['settings']['rounds']} rounds after {result['settings']['warmup']} warm-up, "
        "median (minimum). A shared, noisy machine: compare within one run.",
        "",
        "| measure | " + " | ".join(head[n] for n in names) + " | shell ÷ bare |",
        "|---|" + "---|" * (len(names) + 1),
    ]

    def row(label, key, digits=0):
        cells = [fmt(s[n].get(key), digits) for n in names]
        r = ratio(med(s.get("shell", {}), key), med(s.get("bare", {}), key))
        lines.append(f"| {label} | " + " | ".join(cells) + f" | {r if r is not None else '—'} |")

    row("exec → page loaded, ms", "exec_to_loaded_ms")
    row("exec → program's own load signal, ms", "exec_to_own_load_signal_ms")
    row("exec → stand-in engine running its first line, ms", "exec_to_engine_start_ms")
    row("exec → stand-in engine listening, ms", "exec_to_engine_listening_ms")
    row("exec → stand-in engine ready, ms", "exec_to_engine_ready_ms")
    row("exec → page requested from the server, ms", "exec_to_page_request_ms")
    row("main process RSS after load, MiB", "main_rss_mib")
    row("main process PSS after load, MiB", "main_pss_mib")
    row("main process USS (private) after load, MiB", "main_uss_mib")
    row("main process anonymous memory after load, MiB", "main_anon_mib")
    row("process tree RSS after load, MiB", "tree_rss_mib")
    row("process tree PSS after load, MiB", "tree_pss_mib")
    row("process tree USS (private) after load, MiB", "tree_uss_mib")
    row("process tree anonymous memory after load, MiB", "tree_anon_mib")
    idle = result.get("idle", {})
    shown = idle.get("shown", {})
    if shown:
        secs = next(iter(shown.values())).get("idle_seconds")

        def mem_cells(key):
            cells = []
            for n in names:
                m = shown.get(n, {}).get(key)
                cells.append(f"{m['main_kib']['rss'] / 1024:.0f} / {m['main_kib']['anon'] / 1024:.0f} / "
                             f"{m['tree_kib']['anon'] / 1024:.0f}" if m else "—")
            return " | ".join(cells)
        lines.append("| idle run, after load: main RSS / main anonymous / tree anonymous, MiB | " + mem_cells("memory_after_load") + " | |")
        lines.append(f"| idle run, after {secs:.0f} s idle: main RSS / main anonymous / tree anonymous, MiB | "
                     + mem_cells("memory_after_idle") + " | |")
    for state in ("shown", "hidden"):
        ph = idle.get(state, {})
        if not ph:
            continue
        cells = []
        for n in names:
            w = ph.get(n, {}).get("wake")
            if not w:
                cells.append("—")
                continue
            extra = f", ours {w['our_threads_wakeups']} in {w['our_threads']} threads" if w["our_threads_wakeups"] is not None else ""
            cells.append(f"{w['process_wakeups']} (main {w['main_thread_wakeups']}{extra}); "
                         f"{w['process_cpu_ms']:.1f} ms CPU")
        secs = next(iter(ph.values()))["wake"]["seconds"]
        lines.append(f"| wake-ups in {secs} s, window {state}: process (main thread, our threads); CPU | "
                     + " | ".join(cells) + " | |")
    h = s.get("handover")
    if h:
        lines.append("")
        lines.append("| hand-over and quit | median (min), ms |")
        lines.append("|---|---|")
        lines.append(f"| second launch with a link, exec → exit (codes {h['exit_codes']}) | "
                     f"{fmt(h['second_exec_to_exit_ms'], 1)} |")
        lines.append(f"| second launch, exec → link request at the engine | {fmt(h['second_exec_to_engine_request_ms'], 1)} |")
        lines.append(f"| /bin/true, exec → exit | {fmt(h['true_exec_to_exit_ms'], 2)} |")
        lines.append(f"| do-nothing program linked with GTK and WebKit, exec → exit | {fmt(h['toolkit_exec_to_exit_ms'], 1)} |")
        lines.append(f"| do-nothing program linked with GTK only, exec → exit | {fmt(h['gtk_exec_to_exit_ms'], 1)} |")
        if h.get("shell_libs_exec_to_exit_ms"):
            lines.append("| do-nothing program linked with the shell's libraries (GTK, WebKit, curl, "
                         f"gcrypt, brotli, ICU), exec → exit | {fmt(h['shell_libs_exec_to_exit_ms'], 1)} |")
    inst = s.get("installer")
    if inst:
        lines.append("")
        lines.append("| launches that show nothing (no shell running) | median (min), ms |")
        lines.append("|---|---|")
        lines.append(f"| /bin/true, exec → exit | {fmt(inst['true_exec_to_exit_ms'], 2)} |")
        lines.append(f"| `--close-for-installer`, exec → exit (codes {inst['close_for_installer_exit_codes']}) | "
                     f"{fmt(inst['close_for_installer_exec_to_exit_ms'], 2)} |")
        lines.append(f"| first-instance `--quit` without a display, exec → exit (codes "
                     f"{inst['quit_no_display_exit_codes']}) | {fmt(inst['quit_no_display_exec_to_exit_ms'], 2)} |")
        for key, label in (("engine_native_exec_to_ready_ms", "native stand-in engine alone, exec → ready line"),
                           ("engine_node_exec_to_ready_ms", "Node engine alone, exec → ready line"),
                           ("engine_development_exec_to_ready_ms",
                            "the development engine (engine/desktop/engine.mjs) alone, exec → ready line")):
            if inst.get(key):
                lines.append(f"| {label} | {fmt(inst[key], 1)} |")
    sh = s.get("shell", {})
    if sh.get("engine_exit_to_shell_exit_ms"):
        lines.append(f"| quit: engine exit → shell exit | {fmt(sh['engine_exit_to_shell_exit_ms'], 1)} |")
        lines.append(f"| quit: `--quit` exec → shell exit | {fmt(sh['quit_exec_to_shell_exit_ms'], 1)} |")
        if s.get("bare", {}).get("signal_to_exit_ms"):
            lines.append(f"| bare window: SIGTERM → exit (its teardown, for comparison) | "
                         f"{fmt(s['bare']['signal_to_exit_ms'], 1)} |")
        if s.get("bare", {}).get("fast_exit_signal_to_exit_ms"):
            lines.append(f"| bare window with `_exit(0)` on SIGTERM → exit (the kernel's share) | "
                         f"{fmt(s['bare']['fast_exit_signal_to_exit_ms'], 1)} |")
    fl = result.get("flash")
    if fl:
        lines.append("")
        lines.append("First paint, colour of the page area from exec (ms): white (≥ f0f0f0) before the page's own "
                     "colour 1f2329 is a flash.")
        lines.append("")
        for n in names:
            if n not in fl:
                continue
            seq = next(iter(fl[n]["points"].values()), [])
            trail = " → ".join(f"{x['colour']} @{x['ms']:.0f}" for x in seq[:6])
            lines.append(f"- {head[n]}: {trail}; white before the page: {'yes' if fl[n]['white_before_page'] else 'no'}")
    z = result.get("size")
    if z:
        lines.append("")
        lines.append(f"Size: executable {z['executable_bytes'] / 1024:.0f} KiB, stripped "
                     f"{z['stripped_executable_bytes'] / 1024:.0f} KiB (bare window stripped "
                     f"{z['bare_webview_stripped_bytes'] / 1024:.0f} KiB); installed without the Node runtime "
                     f"{z['installed_bytes_without_node'] / 1024:.0f} KiB (engine folder "
                     f"{z['engine_folder_bytes_without_node'] / 1024:.0f} KiB, development engine); Node runtime "
                     f"{z['node_runtime_bytes'] / 1048576:.1f} MiB ({z['node_runtime']}).")
    lines.append("")
    lines.append("| goal | measured | target | met |")
    lines.append("|---|---|---|---|")
    for item in g:
        if "ratio" in item:
            v = f"{item['ratio']}×" if item["ratio"] is not None else "missing"
            if item.get("extra_ms") is not None:
                v += f" ({item['extra_ms']:+.1f} ms)"
        elif "value_ms" in item:
            v = f"{item['value_ms']} ms" if item["value_ms"] is not None else "missing"
        else:
            v = str(item["value"])
        if item.get("note"):
            v += f"; {item['note']}"
        lines.append(f"| {item['what']} | {v} | {item['goal']} | {'yes' if item['met'] else 'no'} |")
    for name, text in result.get("other_benchmarks", {}).items():
        lines.append("")
        lines.append(f"{name}:")
        lines.append("")
        lines.append("```")
        lines.extend(text.rstrip().splitlines())
        lines.append("```")
    for note in result.get("missing", []):
        lines.append("")
        lines.append(f"Missing: {note}")
    return "\n".join(lines) + "\n"


# ---------------------------------------------------------------- main

def machine():
    with open("/proc/loadavg") as f:
        load = f.read().split()[:3]
    info = {"kernel": platform.release(), "cpus": os.cpu_count(), "loadavg_at_start": load}
    try:
        webkit = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"], capture_output=True, text=True).stdout.strip()
        info["webkitgtk"] = webkit
    except OSError:
        pass
    try:
        info["pywebview"] = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "python3-webview"],
                                           capture_output=True, text=True).stdout.strip()
    except OSError:
        pass
    info["summary"] = (f"Linux {info['kernel']}, {info['cpus']} CPUs (shared), Xvfb, WebKitGTK "
                       f"{info.get('webkitgtk', '?')}, load {' '.join(load)}")
    return info


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--warmup", type=int, default=1)
    ap.add_argument("--settle", type=float, default=2.0, help="seconds after load before memory is read")
    ap.add_argument("--idle-seconds", type=float, default=600)
    ap.add_argument("--wake-seconds", type=float, default=60)
    ap.add_argument("--build-dir", default=os.path.join(ROOT, "build", "linux"))
    ap.add_argument("--bench-build", default=os.path.join(ROOT, "build", "bench"))
    ap.add_argument("--work", default=None, help="scratch folder (default: a new one under /tmp)")
    ap.add_argument("--out", default=os.path.join(HERE, "results", "latest"))
    ap.add_argument("--others", default=None, help="folder with the other benchmarks' output files")
    ap.add_argument("--skip", default="",
                    help="comma-separated phases to skip: startup,handover,installer,idle,teardown,flash,size")
    opts = ap.parse_args()
    skip = set(filter(None, opts.skip.split(",")))

    work = opts.work or os.path.join("/tmp", f"kestrelon-bench-{os.getpid()}")
    os.makedirs(work, exist_ok=True)
    started = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    result = {"started": started, "machine": machine(), "missing": [],
              "settings": {k: getattr(opts, k) for k in ("rounds", "warmup", "settle", "idle_seconds", "wake_seconds")},
              "method": {
                  "clock": "CLOCK_MONOTONIC in every process",
                  "loaded": "the page's load handler requests /loaded; the serving process stamps the request",
                  "exec": "stamped just before posix_spawn; an end is stamped when the pidfd turns readable",
                  "engine": "a native stand-in engine ready within a millisecond, installed as engine/node",
                  "wakeups": "voluntary + involuntary context switches per thread from /proc/PID/task/*/status",
                  "cpu": "per-thread run time from /proc/PID/task/*/schedstat (ns), else utime + stime",
              }}

    base_env = {k: v for k, v in os.environ.items() if k in ("DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                                                                "PATH", "LANG", "LC_ALL")}
    base_env.setdefault("PATH", "/usr/bin:/bin")
    bench_engine = os.path.join(opts.bench_build, "bench-engine")

    # The shell, installed in a scratch folder beside the native stand-in engine, and once
    # more beside Node running the same stand-in, for the start-up phase only.
    install = os.path.join(work, "install")
    os.makedirs(os.path.join(install, "engine", "desktop"), exist_ok=True)
    for path in program_files(opts.build_dir):
        shutil.copy2(path, install)
    shutil.copy2(bench_engine, os.path.join(install, "engine", "node"))
    with open(os.path.join(install, "engine", "desktop", "engine.mjs"), "w") as f:
        f.write("// not run: engine/node is the benchmark's native stand-in engine\n")
    shell = Shell(work, base_env, install, Record(os.path.join(work, "shell-record.jsonl")))
    node_install = os.path.join(work, "install-node")
    os.makedirs(os.path.join(node_install, "engine", "desktop"), exist_ok=True)
    for path in program_files(opts.build_dir):
        shutil.copy2(path, node_install)
    node_link = os.path.join(node_install, "engine", "node")
    if not os.path.lexists(node_link):
        os.symlink(shutil.which("node") or "/usr/bin/node", node_link)
    shutil.copy2(os.path.join(HERE, "engine", "engine.mjs"), os.path.join(node_install, "engine", "desktop"))
    with open(os.path.join(node_install, "engine", "desktop", "page.html"), "wb") as f:
        f.write(subprocess.run([bench_engine, "--print-page"], capture_output=True, check=True).stdout)
    shell_node = Shell(work, base_env, node_install, Record(os.path.join(work, "shell-node-record.jsonl")),
                       name="shell-node")
    # The same Node engine holding its ready line back for 150 ms after it listens.
    shell_node_late = Shell(work, base_env, node_install, Record(os.path.join(work, "shell-node-late-record.jsonl")),
                            name="shell-node-late", extra_env={"KESTRELON_BENCH_READY_DELAY_MS": "150"})

    # One page server for the references, the same program and page the shell gets.
    server_record = Record(os.path.join(work, "server-record.jsonl"))
    server_env = dict(base_env, KESTRELON_BENCH_RECORD=server_record.path)
    server = subprocess.Popen([bench_engine, "--serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=server_env)
    origin = server.stdout.readline().decode().strip()
    programs = [Reference("bare", [os.path.join(opts.bench_build, "bare-webview")], work, base_env, server_record, origin)]
    py_ok = subprocess.run(["/usr/bin/python3", "-c", "import webview"], capture_output=True).returncode == 0
    if py_ok:
        programs.append(Reference("pywebview", ["/usr/bin/python3", os.path.join(HERE, "reference", "pywebview_page.py")],
                                  work, base_env, server_record, origin))
    else:
        result["missing"].append("pywebview: /usr/bin/python3 cannot import webview")
    programs.append(shell)

    try:
        if "startup" not in skip:
            log("start-up and memory,", opts.rounds, "rounds after", opts.warmup, "warm-up")
            result["startup"] = phase_startup(programs + [shell_node, shell_node_late], opts.rounds, opts.warmup,
                                              opts.settle)
        if "handover" not in skip:
            log("hand-over")
            result["handover"] = phase_handover(shell, os.path.join(opts.bench_build, "bare-webview"),
                                                opts.rounds, opts.warmup, 0.3)
        if "installer" not in skip:
            log("launches that show nothing")
            node = shutil.which("node") or "/usr/bin/node"
            engines = [("native", [bench_engine], work, base_env),
                       ("node", [node, "desktop/engine.mjs"], os.path.join(node_install, "engine"), base_env),
                       ("development", [node, "desktop/engine.mjs"], os.path.join(opts.build_dir, "engine"),
                        base_env)]
            result["installer"] = phase_installer(shell, engines, opts.rounds, opts.warmup, 0.2)
        if "idle" not in skip:
            result["idle"] = {}
            log(f"idle, window shown: wake-ups over {opts.wake_seconds} s, memory after {opts.idle_seconds} s")
            result["idle"]["shown"] = phase_idle(programs, False, opts.settle, opts.wake_seconds, opts.idle_seconds)
            log(f"idle, window hidden: wake-ups over {opts.wake_seconds} s")
            result["idle"]["hidden"] = phase_idle(programs, True, opts.settle, opts.wake_seconds, opts.idle_seconds)
        if "teardown" not in skip:
            log("teardown floor")
            result["teardown"] = phase_teardown(programs[0], opts.rounds, opts.warmup)
        if "flash" not in skip:
            log("first paint colours")
            result["flash"] = phase_flash(programs, os.path.join(opts.bench_build, "pixel-watch"))
        if "size" not in skip:
            result["size"] = phase_size(opts.build_dir, opts.bench_build, work)
    finally:
        server.stdin.close()
        server.wait(10)

    result["other_benchmarks"] = {}
    if opts.others and os.path.isdir(opts.others):
        for name in sorted(os.listdir(opts.others)):
            with open(os.path.join(opts.others, name)) as f:
                result["other_benchmarks"][name.rsplit(".", 1)[0]] = f.read()
    with open("/proc/loadavg") as f:
        result["machine"]["loadavg_at_end"] = f.read().split()[:3]
    result["summary"] = summarise(result)
    result["goals"] = goals(result["summary"], result.get("idle", {}))
    os.makedirs(os.path.dirname(opts.out), exist_ok=True)
    with open(opts.out + ".json", "w") as f:
        json.dump(result, f, indent=1, ensure_ascii=False)
    text = markdown(result)
    with open(opts.out + ".md", "w") as f:
        f.write(text)
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
