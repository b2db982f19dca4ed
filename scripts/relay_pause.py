#!/usr/bin/python3
"""Runs a test program while the socat relays that it starts get no processor
for a part of every period: each period, every socat process below the
program is stopped (SIGSTOP) for the pause, also one that starts during it, and
continued (SIGCONT) at its end.

  scripts/relay_pause.py [--pause-ms 500] [--period-ms 800] [--first-ms 0] [--name socat] \
      -- build/tests/serial/serial_rtu_tests --gtest_repeat=3

The exit status is the program's. It shows how the serial tests hold when a
relay or a peer is not run for a while, as on a loaded machine. Not part of
the test run.
"""
import argparse
import os
import signal
import subprocess
import sys
import time

SCAN_S = 0.02  # how often a pause looks for relays that started

def children(pid):
    """The children of pid (of any of its threads)."""
    kids = []
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return kids
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/children") as f:
                kids += [int(k) for k in f.read().split()]
        except OSError:
            pass
    return kids


def relays(root, name):
    """The processes called name among the descendants of root."""
    found, todo = [], [root]
    while todo:
        for pid in children(todo.pop()):
            todo.append(pid)
            try:
                with open(f"/proc/{pid}/comm") as f:
                    if f.read().strip() == name:
                        found.append(pid)
            except OSError:
                pass
    return found


def signal_all(pids, sig):
    for pid in pids:
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            pass


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--pause-ms", type=int, default=500)
    parser.add_argument("--period-ms", type=int, default=800)
    parser.add_argument("--name", default="socat")
    parser.add_argument("--first-ms", type=int, default=0, help="run this long before the first pause")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command or args.pause_ms >= args.period_ms:
        parser.error("a command, and a pause shorter than the period, are needed")

    child = subprocess.Popen(command)
    stopped, pauses, seen = set(), 0, set()
    try:
        period = time.monotonic() + args.first_ms / 1000
        time.sleep(args.first_ms / 1000)
        while child.poll() is None:
            # The pause: relays that start during it are stopped as they come.
            end = period + args.pause_ms / 1000
            while child.poll() is None and time.monotonic() < end:
                new = set(relays(child.pid, args.name)) - stopped
                signal_all(new, signal.SIGSTOP)
                stopped |= new
                time.sleep(min(SCAN_S, max(0.0, end - time.monotonic())))
            signal_all(stopped, signal.SIGCONT)
            if stopped:
                pauses += 1
                seen |= stopped
            stopped = set()
            period += args.period_ms / 1000
            time.sleep(max(0.0, period - time.monotonic()))
    finally:
        signal_all(stopped, signal.SIGCONT)
        rc = child.wait()
    print(f"relay_pause: {pauses} pauses of {args.pause_ms} ms every {args.period_ms} ms, "
          f"{len(seen)} {args.name} processes, exit {rc}", file=sys.stderr)
    return rc


if __name__ == "__main__":
    sys.exit(main())
