#!/usr/bin/env python3
"""Runs a command on a virtual X display of its own.

    with_display.py [--size 1920x1080] -- COMMAND [ARGS...]

Xvfb picks a free display number itself (-displayfd) and says which, so any
number of tests can start displays at the same time without racing for one.
The server runs with -noreset: otherwise it starts afresh whenever its last
client has gone (each xdotool call is a client), and an application that
connects just then is refused. The command's exit status is passed through;
the server ends with it."""

import argparse
import os
import signal
import subprocess
import sys

# How long a loaded machine may take to bring a server up.
START_SECONDS = 60


def start_server(size):
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{size}x24", "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as announcements:
        # The server writes the number and a newline once it accepts clients;
        # a server that dies first closes the pipe.
        signal.signal(signal.SIGALRM, lambda *_: server.kill())
        signal.alarm(START_SECONDS)
        while not number.endswith(b"\n"):
            chunk = announcements.read(1)
            if not chunk:
                break
            number += chunk
        signal.alarm(0)
    if not number.strip().isdigit():
        server.kill()
        server.wait()
        sys.exit(f"with_display: Xvfb did not start (exit status {server.poll()})")
    return server, ":" + number.decode().strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", default="1920x1080")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")

    server, display = start_server(args.size)
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    child = subprocess.Popen(command, env=env)
    # ctest ends a test that runs too long with SIGTERM (or SIGKILL): pass it on.
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, lambda s, _f: child.send_signal(s))
    try:
        status = child.wait()
    finally:
        server.terminate()
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
