"""Opens one page with pywebview's GTK backend, as a user picking that library would.

    pywebview_page.py URL [--hidden]

Prints "loaded <CLOCK_MONOTONIC ns>" on the window's loaded event and stays up until it
is terminated, so its memory can be sampled. Run it with Debian's /usr/bin/python3.
"""
import sys
import time

import webview


def main():
    if len(sys.argv) < 2:
        print("usage: pywebview_page.py URL [--hidden]", file=sys.stderr)
        return 2
    hidden = len(sys.argv) > 2 and sys.argv[2] == "--hidden"
    window = webview.create_window("pywebview", sys.argv[1], width=1150, height=790,
                                   frameless=True, hidden=hidden)

    def on_loaded():
        print("loaded", time.monotonic_ns(), flush=True)

    window.loaded += on_loaded
    webview.start(gui="gtk")
    return 0


if __name__ == "__main__":
    sys.exit(main())
