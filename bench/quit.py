#!/usr/bin/python3
"""How long the real program goes on after a person closes it, its window already gone, with
four tabs of a 150 MB body reopened from the saved session and one of them edited, as a person
without the privilege to raise a thread's priority again (an ordinary user) meets it.

  quit.py PROGRAM PROBE SEEDER

SEEDER (bench_seed_big_body) writes a data folder whose collection "Bodies" holds four Text
requests of 150 MB (lines of about 100 characters), none of them open. The program runs as the
user nobody without capabilities (also when this script runs as root) under a private Xvfb
with PROBE (frame_gap_probe.c) preloaded, and a person:

  open      opens each request from the sidebar (clicks the collection, then each request
            row) and waits until the program is idle,
  first quit  closes the program, which writes the session of the four tabs as it quits,
  reopen    starts it again and waits until the four tabs are reopened and it is idle,
  type      clicks the active tab's Body tab, clicks into its editor, waits 1 s and types three
            letters (the tab is now unsaved, and its session save is due 0.9 s later),
  close     as soon as the session's saving thread works on the save after the letters, asks
            the program to close (SIGTERM, the close request) and waits until the process is
            gone.

Prints the time of each step and last "quit: <ms from the close request until the process is
gone> ms (target < 10000)". TF_BENCH_BODY_MB sets the body size (150), TF_BENCH_TABS the number
of tabs (4); TF_BENCH_LOG names a file to keep the program's log in (of the second run).
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from big_body import BODY_TAB, COLLECTION_ROW, EDITOR, LIMIT, REQUEST_ROWS, Person  # noqa: E402,E501
from window_bench import start_xvfb  # noqa: E402

SAVER = "session saver"  # the name of the session's saving thread


def thread_ticks(pid, name):
    """The processor time (ticks) of the program's threads called `name`."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                if f.read().strip() != name:
                    continue
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except FileNotFoundError:
            pass
    return total


def wait_for_save(p, before):
    """Waits until the session's saving thread works on the save after the edit (ms)."""
    t0 = time.monotonic()
    while thread_ticks(p.proc.pid, SAVER) == before:
        if p.proc.poll() is not None or time.monotonic() - t0 > 30:
            sys.exit("the session's save after the edit did not begin")
        time.sleep(0.01)
    return (time.monotonic() - t0) * 1e3


def reopen(p):
    log = os.path.join(p.work, "tallowfern.log")
    t0 = time.monotonic()
    deadline = t0 + LIMIT
    while True:
        with open(log) as f:
            if "Saved tabs opened at" in f.read():
                break
        if p.proc.poll() is not None or time.monotonic() > deadline:
            sys.exit("the restored tabs did not open")
        time.sleep(0.05)
    p.settle(whole=True)
    return (time.monotonic() - t0) * 1e3


def open_from_sidebar(p, tabs):
    """Opens the first `tabs` requests of the collection from the sidebar (ms until idle)."""
    t0 = time.monotonic()
    p.click(COLLECTION_ROW)
    time.sleep(0.5)
    first = REQUEST_ROWS["text"]
    row_height = REQUEST_ROWS["json"][1] - first[1]
    for i in range(tabs):
        p.click((first[0], first[1] + i * row_height))
        p.settle(whole=True)
    return (time.monotonic() - t0) * 1e3


def type_letters(p):
    """Types three letters; returns the time until its tab shows its body (ms) and the saving
    thread's processor time at the first letter."""
    t0 = time.monotonic()
    p.click(BODY_TAB)
    p.settle()
    p.click(EDITOR)
    time.sleep(1.0)
    shown = (time.monotonic() - t0) * 1e3
    before = thread_ticks(p.proc.pid, SAVER)
    p.key("x", "y", "z")
    return shown, before


def close(p):
    """The close request and the wait until the process is gone (ms)."""
    t0 = time.monotonic_ns()
    p.proc.send_signal(signal.SIGTERM)
    try:
        p.proc.wait(LIMIT)
    except subprocess.TimeoutExpired:
        p.proc.kill()
        p.proc.wait()
        sys.exit(f"the program still ran {LIMIT} s after the close request")
    return (time.monotonic_ns() - t0) / 1e6


def main():
    program, probe, seeder = (os.path.abspath(a) for a in sys.argv[1:4])
    scratch = tempfile.mkdtemp(prefix="tf-quit-")
    xvfb, display = start_xvfb()
    try:
        seed = os.path.join(scratch, "seed")
        megabytes = os.environ.get("TF_BENCH_BODY_MB", "150")
        tabs = os.environ.get("TF_BENCH_TABS", "4")
        subprocess.run([seeder, seed, megabytes, tabs, "closed"], capture_output=True,
                       text=True, check=True)
        work = os.path.join(scratch, "work")
        os.makedirs(work)
        shutil.move(seed, os.path.join(work, "data"))
        p = Person(program, probe, display, work, start_limit=300, ordinary=True)
        try:
            p.settle(whole=True)
            print(f"open: {open_from_sidebar(p, int(tabs)):.0f} ms until {tabs} tabs of "
                  f"{megabytes} MB are open from the sidebar and the program is idle", flush=True)
            print(f"first quit: {close(p):.0f} ms (the session written by the program)",
                  flush=True)
        finally:
            p.stop()
        again = os.path.join(scratch, "again")
        os.makedirs(again)
        shutil.move(os.path.join(work, "data"), os.path.join(again, "data"))
        work = again
        p = Person(program, probe, display, work, start_limit=300, ordinary=True)
        load = []
        try:
            print(f"reopen: {reopen(p):.0f} ms until {tabs} tabs of {megabytes} MB are open "
                  "and the program is idle", flush=True)
            # Busy processes beside the program, in its own scheduling group: a machine
            # loaded by the same user's other work.
            load += [subprocess.Popen(["/bin/sh", "-c", "while :; do :; done"])
                     for _ in range(int(os.environ.get("TF_BENCH_LOAD", "0")))]
            shown, before = type_letters(p)
            print(f"body: shown after {shown:.0f} ms", flush=True)
            print(f"save: under way {wait_for_save(p, before):.0f} ms after the letters",
                  flush=True)
            took = close(p)
        finally:
            p.stop()
            for b in load:
                b.kill()
                b.wait()
        if os.environ.get("TF_BENCH_LOG"):
            shutil.copy(os.path.join(work, "tallowfern.log"), os.environ["TF_BENCH_LOG"])
        with open(os.path.join(work, "tallowfern.log")) as f:
            failed = [line.strip() for line in f if "Failed to" in line]
        for line in failed:
            print(f"logged: {line}")
        print(f"load: {open('/proc/loadavg').read().split()[0]}")
        print(f"quit: {took:.0f} ms (target < 10000)")
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
