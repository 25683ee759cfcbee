#!/usr/bin/python3
"""Hostile D-Bus clients against the shell's tray, one fresh shell per scenario.

  tray_dbus_bench.py BUILD_DIR [SCENARIO...]

Runs on the display it is given (bench/tray_dbus/run.sh gives it an Xvfb of its own),
with a session bus of its own (dbus-daemon --session at a private address), a stand-in
StatusNotifierWatcher and the release shell of BUILD_DIR on its development engine. For
each scenario it prints, as one JSON line and one readable line:

- ui_latency_ms: the longest wait for a Properties.Get("Id") on the item, which the
  shell answers on its UI thread, asked every 20 ms by a separate process while the
  attack runs (and until the first answer after it);
- rss_mb before, peak and after (VmRSS of the shell's main process, sampled every
  20 ms; "after" once the UI answers again and half a second has passed);
- whether the shell still runs, its exit status if not, and whether its item is still
  on the bus and registered.

The scenarios are the calls a client of the session bus may make; none needs anything
but the bus.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
WATCHER = os.path.join(SOURCE, "tests", "e2e", "tools", "fake_status_notifier_watcher.py")
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"
TRAY_LABEL = "关闭窗口时留在托盘 / Close to tray"


def rss_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return None


def wait_for(what, predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise RuntimeError(f"timed out waiting for {what}")


class Pinger:
    """A process of its own that asks the item for its Id every 20 ms and prints how long
    each answer took (or 'lost' when the call failed)."""

    CODE = r"""
import sys, time
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
name, path = sys.argv[1], sys.argv[2]
print("pinging", flush=True)
while True:
    t0 = time.monotonic()
    try:
        bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "Get",
                      GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Id")), None,
                      Gio.DBusCallFlags.NONE, 300000, None)
        print(f"{t0:.6f} {(time.monotonic() - t0) * 1000:.3f}", flush=True)
    except GLib.Error as error:
        print(f"{t0:.6f} lost {error.message}", flush=True)
        time.sleep(0.2)
    time.sleep(0.02)
"""

    def __init__(self, env, name, path):
        self.process = subprocess.Popen([sys.executable, "-c", self.CODE, name, path], env=env,
                                        stdout=subprocess.PIPE, text=True)
        self.samples = []  # (sent at, latency ms or None)
        self.lock = threading.Lock()
        assert self.process.stdout.readline().strip() == "pinging"
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            at, rest = line.split(" ", 1)
            latency = None if rest.startswith("lost") else float(rest)
            with self.lock:
                self.samples.append((float(at), latency))

    def answered_after(self, moment):
        with self.lock:
            return any(at >= moment and latency is not None for at, latency in self.samples)

    def worst_between(self, start, end):
        with self.lock:
            picked = [latency for at, latency in self.samples if at >= start - 0.05 and at <= end]
        known = [latency for latency in picked if latency is not None]
        return (max(known) if known else None), sum(1 for latency in picked if latency is None)

    def stop(self):
        self.process.kill()
        self.process.wait()


class RssSampler:
    def __init__(self, pid):
        self.pid, self.peak, self.running = pid, 0.0, True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running:
            value = rss_mb(self.pid)
            if value is not None:
                self.peak = max(self.peak, value)
            time.sleep(0.02)

    def stop(self):
        self.running = False
        self.thread.join()


def call(bus, name, path, interface, method, parameters, timeout_ms=300000):
    """An asynchronous call; returns a dict filled in by the reply ('done', 'error')."""
    outcome = {"done": False, "error": None}

    def finished(connection, result, _):
        try:
            connection.call_finish(result)
        except GLib.Error as error:
            outcome["error"] = error.message
        outcome["done"] = True

    bus.call(name, path, interface, method, parameters, None, Gio.DBusCallFlags.NONE, timeout_ms, None,
             finished, None)
    return outcome


def run_loop_until(predicate, seconds):
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while not predicate():
        if time.monotonic() > deadline:
            return False
        context.iteration(False) or time.sleep(0.001)
    return True


def layout_ids(bus, name, menu):
    reply = bus.call_sync(name, menu, MENU_INTERFACE, "GetLayout", GLib.Variant("(iias)", (0, -1, [])), None,
                          Gio.DBusCallFlags.NONE, 10000, None)
    _, (_, _, children) = reply.unpack()
    return {child[1].get("label", ""): child[0] for child in children}


# Each scenario sends its calls and returns the outcomes to wait for.
def group_ids(count):
    def attack(bus, name, path, menu):
        ids = [i % 7 for i in range(count)]
        return [call(bus, name, menu, MENU_INTERFACE, "GetGroupProperties", GLib.Variant("(aias)", (ids, [])))]
    return attack


def group_names(ids, names):
    def attack(bus, name, path, menu):
        return [call(bus, name, menu, MENU_INTERFACE, "GetGroupProperties",
                     GLib.Variant("(aias)", ([i % 7 for i in range(ids)], [f"x{i}" for i in range(names)])))]
    return attack


def layout_names(names):
    def attack(bus, name, path, menu):
        return [call(bus, name, menu, MENU_INTERFACE, "GetLayout",
                     GLib.Variant("(iias)", (0, -1, [f"x{i}" for i in range(names)])))]
    return attack


def event_group(count):
    def attack(bus, name, path, menu):
        tray = layout_ids(bus, name, menu)[TRAY_LABEL]
        events = [(tray, "clicked", GLib.Variant("i", 0), 0) for _ in range(count)]
        return [call(bus, name, menu, MENU_INTERFACE, "EventGroup", GLib.Variant("(a(isvu))", (events,)))]
    return attack


def event_calls(count):
    def attack(bus, name, path, menu):
        tray = layout_ids(bus, name, menu)[TRAY_LABEL]
        return [call(bus, name, menu, MENU_INTERFACE, "Event", GLib.Variant("(isvu)", (tray, "clicked",
                                                                                   GLib.Variant("i", 0), 0)))
                for _ in range(count)]
    return attack


def context_menus(count):
    def attack(bus, name, path, menu):
        return [call(bus, name, path, ITEM_INTERFACE, "ContextMenu", GLib.Variant("(ii)", (600, 500)))
                for _ in range(count)]
    return attack


def get_all(count):
    def attack(bus, name, path, menu):
        return [call(bus, name, path, "org.freedesktop.DBus.Properties", "GetAll",
                     GLib.Variant("(s)", (ITEM_INTERFACE,))) for _ in range(count)]
    return attack


SCENARIOS = {
    "group-ids-100k": ("GetGroupProperties, 100,000 ids", [group_ids(100_000)]),
    "group-ids-650k": ("GetGroupProperties, 650,000 ids (2.6 MB)", [group_ids(650_000)]),
    "group-names": ("GetGroupProperties, 1,000 ids x 100,000 names", [group_names(1000, 100_000)]),
    "layout-names": ("GetLayout, 1,000,000 names", [layout_names(1_000_000)]),
    "event-group": ("EventGroup, 10,000 clicks on Close to tray", [event_group(10_000)]),
    "event-calls": ("Event x 10,000 clicks on Close to tray, sent at once", [event_calls(10_000)]),
    "context-menu": ("ContextMenu x 5,000, three rounds", [context_menus(5000)] * 3),
    "get-all": ("GetAll x 20,000, queued", [get_all(20_000)]),
}


class Session:
    def __init__(self, build):
        self.build = build
        self.root = tempfile.mkdtemp(prefix="kestrelon-tray-bench.")
        home = os.path.join(self.root, "home")
        self.env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=f"{home}/.config",
                        XDG_DATA_HOME=f"{home}/.local/share", XDG_CACHE_HOME=f"{home}/.cache",
                        XDG_RUNTIME_DIR=os.path.join(self.root, "run"))
        os.makedirs(home)
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.address = f"unix:path={self.root}/bus"
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.address
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--address={self.address}",
                                        "--print-address"], stdout=subprocess.PIPE, text=True)
        self.daemon.stdout.readline()
        self.watcher_out = os.path.join(self.root, "watcher.out")
        self.watcher = subprocess.Popen([sys.executable, WATCHER], env=self.env,
                                        stdout=open(self.watcher_out, "w"), stderr=subprocess.STDOUT)
        wait_for("the watcher", lambda: "watcher ready" in open(self.watcher_out).read(), 10)
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
            Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def registrations(self):
        return [line.split()[1:] for line in open(self.watcher_out) if line.startswith("registered ")]

    def item_answers(self, name, path):
        try:
            self.bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "Get",
                               GLib.Variant("(ss)", (ITEM_INTERFACE, "Id")), None, Gio.DBusCallFlags.NONE, 5000, None)
            return True
        except GLib.Error:
            return False

    def run(self, key):
        title, rounds = SCENARIOS[key]
        before_registrations = len(self.registrations())
        stderr_path = os.path.join(self.root, f"{key}.stderr")
        shell = subprocess.Popen([os.path.join(self.build, "kestrelon")], env=self.env,
                                 stdout=subprocess.DEVNULL, stderr=open(stderr_path, "w"))
        wait_for("the item's registration", lambda: len(self.registrations()) > before_registrations, 60)
        name, path = self.registrations()[-1]
        menu = self.bus.call_sync(name, path, "org.freedesktop.DBus.Properties", "Get",
                                  GLib.Variant("(ss)", (ITEM_INTERFACE, "Menu")), None, Gio.DBusCallFlags.NONE,
                                  10000, None).unpack()[0]
        time.sleep(2)  # let the page load and the start settle
        result = {"scenario": key, "what": title, "rss_mb_before": round(rss_mb(shell.pid), 1)}
        pinger = Pinger(self.env, name, path)
        time.sleep(0.3)
        sampler = RssSampler(shell.pid)
        started = time.monotonic()
        lost_errors = []
        for attack in rounds:
            outcomes = attack(self.bus, name, path, menu)
            round_start = time.monotonic()
            run_loop_until(lambda: all(o["done"] for o in outcomes) or shell.poll() is not None, 600)
            # The UI has caught up once a ping sent after the replies is answered.
            moment = time.monotonic()
            wait_for("the UI to answer", lambda: pinger.answered_after(moment) or shell.poll() is not None, 600)
            lost_errors += sorted({o["error"] for o in outcomes if o["error"]})
            result.setdefault("round_seconds", []).append(round(time.monotonic() - round_start, 2))
        ended = time.monotonic()
        time.sleep(0.5)
        sampler.stop()
        pinger.stop()
        worst, lost = pinger.worst_between(started, ended)
        result.update(
            ui_latency_ms=round(worst, 1) if worst is not None else None,
            pings_lost=lost,
            rss_mb_peak=round(sampler.peak, 1),
            rss_mb_after=round(rss_mb(shell.pid), 1) if shell.poll() is None else None,
            errors=lost_errors[:3],
            shell_running=shell.poll() is None,
            exit_status=shell.poll() if shell.poll() is None else (
                128 - shell.returncode if shell.returncode < 0 else shell.returncode),
            item_answers=self.item_answers(name, path),
        )
        if shell.poll() is None:
            subprocess.run([os.path.join(self.build, "kestrelon"), "--quit"], env=self.env, timeout=60)
            try:
                shell.wait(60)
            except subprocess.TimeoutExpired:
                shell.send_signal(signal.SIGTERM)
                shell.wait(10)
        result["stderr_lines"] = sum(1 for _ in open(stderr_path))
        return result

    def close(self):
        self.watcher.kill()
        self.watcher.wait()
        self.bus.close_sync(None)
        self.daemon.terminate()
        self.daemon.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def main():
    build = os.path.abspath(sys.argv[1])
    keys = sys.argv[2:] or list(SCENARIOS)
    session = Session(build)
    try:
        for key in keys:
            result = session.run(key)
            print(json.dumps(result, ensure_ascii=False), flush=True)
            print(f"# {result['what']}: UI latency {result['ui_latency_ms']} ms, RSS {result['rss_mb_before']} → "
                  f"peak {result['rss_mb_peak']} → after {result['rss_mb_after']} MB, "
                  f"shell {'running' if result['shell_running'] else 'ended with ' + str(result['exit_status'])}, "
                  f"item {'answers' if result['item_answers'] else 'gone'}", file=sys.stderr, flush=True)
    finally:
        session.close()


if __name__ == "__main__":
    main()
