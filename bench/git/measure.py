#!/usr/bin/env python3
"""Runs one command with its output in a file and prints, on one line:
wall seconds, CPU seconds (user + system), peak resident KiB, peak anonymous
KiB and the size of the output in bytes.

Peak resident memory counts the pages of the pack files the command maps, which
belong to the page cache rather than to the command; the anonymous peak (sampled
from /proc every few milliseconds) is the memory the command allocated itself.

With --runs N the command runs N times and the line of the fastest run (by wall
time) is printed.

usage: measure.py [--runs N] <output-file> <command> [args...]
"""
import os
import sys
import time


def rss_anon_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("RssAnon:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def measure(out_path, command):
    """One run: (wall seconds, the printed line)."""
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        fd = os.open(out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.dup2(fd, 1)
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, 2)
        try:
            os.execvp(command[0], command)
        finally:
            os._exit(127)
    peak_anon = 0
    while True:
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done:
            break
        peak_anon = max(peak_anon, rss_anon_kib(pid))
        time.sleep(0.002)
    wall = time.monotonic() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        print(f"failed ({code}): {' '.join(command)}", file=sys.stderr)
    return wall, f"{wall:.3f} {usage.ru_utime + usage.ru_stime:.3f} {usage.ru_maxrss} {peak_anon} {os.path.getsize(out_path)}"


def main():
    args = sys.argv[1:]
    runs = 1
    if args[:1] == ["--runs"]:
        runs, args = int(args[1]), args[2:]
    out_path, command = args[0], args[1:]
    print(min((measure(out_path, command) for _ in range(runs)), key=lambda run: run[0])[1])


main()
