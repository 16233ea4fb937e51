#!/usr/bin/python3
"""Typing steadily with many large tabs open: the longest gap between frames on the screen.

  session_typing.py PROGRAM SEED [SECONDS] [KEYS_PER_SECOND]

Starts the program under a private Xvfb on a copy of the data folder SEED (bench_seed_store:
20 open tabs of 1 MB bodies), clicks into the active tab's URL field and types there for
SECONDS (20) at KEYS_PER_SECOND (20), each key pressed and released half a period apart,
so that every half period brings a change to draw and the session-save schedule runs as it
does for a person typing. The frames are seen from outside: the X server's damage
notifications for the screen, read through libXdamage, one frame per burst of damage. The
gaps between frames while typing are printed; the last line is the longest.
"""
import ctypes
import os
import select
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_bench  # noqa: E402


class Screen:
    """Damage notifications of the whole screen of `display`."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.damage = ctypes.CDLL("libXdamage.so.1")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XPending.argtypes = [ctypes.c_void_p]
        self.x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.damage.XDamageQueryExtension.argtypes = [
            ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
        self.damage.XDamageCreate.restype = ctypes.c_ulong
        self.damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        self.dpy = self.x11.XOpenDisplay(display.encode())
        if not self.dpy:
            sys.exit(f"cannot open display {display}")
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not self.damage.XDamageQueryExtension(self.dpy, ctypes.byref(event_base),
                                                 ctypes.byref(error_base)):
            sys.exit("the X server has no DAMAGE extension")
        self.notify = event_base.value  # DamageNotify
        raw_rectangles = 0
        self.damage.XDamageCreate(self.dpy, self.x11.XDefaultRootWindow(self.dpy),
                                  raw_rectangles)
        self.x11.XFlush(self.dpy)
        self.fd = self.x11.XConnectionNumber(self.dpy)
        self.event = ctypes.create_string_buffer(256)  # an XEvent is 192 bytes

    def drain(self, times):
        """Appends the arrival time of every damage notification waiting."""
        while self.x11.XPending(self.dpy):
            self.x11.XNextEvent(self.dpy, self.event)
            if ctypes.c_int.from_buffer(self.event).value == self.notify:
                times.append(time.monotonic_ns())

    def wait(self, until_ns, times):
        while True:
            self.drain(times)
            left = (until_ns - time.monotonic_ns()) / 1e9
            if left <= 0:
                return
            select.select([self.fd], [], [], left)


def frames_of(times, merge_ns=3_000_000):
    """Damage notifications closer than `merge_ns` belong to one frame: its first one."""
    frames = []
    for t in sorted(times):
        if not frames or t - last > merge_ns:
            frames.append(t)
        last = t
    return frames


def main():
    program, seed = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 20.0
    rate = float(sys.argv[4]) if len(sys.argv) > 4 else 20.0
    xvfb, display = window_bench.start_xvfb()
    proc = work = None
    try:
        proc, work, first = window_bench.launch(program, display, seed)
        print(f"first frame after {first:.0f} ms")
        env = dict(os.environ, DISPLAY=display)
        screen = Screen(display)
        times = []
        # Settle (the logo, the restored tabs' first layout), then focus the URL field.
        screen.wait(time.monotonic_ns() + 3_000_000_000, times)
        # The URL field of the 1000 x 600 window, at the end of its text.
        subprocess.run(["xdotool", "search", "--sync", "--name", "Tallowfern", "windowfocus",
                        "--sync", "mousemove", "--window", "%1", "590", "152", "click", "1",
                        "key", "End"],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        screen.wait(time.monotonic_ns() + 1_000_000_000, times)
        times.clear()
        # One xdotool reads every key from its standard input; this loop paces them.
        typist = subprocess.Popen(["xdotool", "-"], stdin=subprocess.PIPE, env=env,
                                  stdout=subprocess.DEVNULL, text=True)
        half = int(1e9 / rate / 2)
        start = time.monotonic_ns()
        keys = int(seconds * rate)
        for i in range(keys):
            for action in ("keydown", "keyup"):
                typist.stdin.write(f"{action} x\n")
                typist.stdin.flush()
                screen.wait(start + (2 * i + (action == "keyup") + 1) * half, times)
        end = time.monotonic_ns()
        typist.stdin.close()
        typist.wait(10)
        frames = [t for t in frames_of(times) if start <= t <= end]
        gaps = [(b - a) / 1e6 for a, b in zip(frames, frames[1:])]
        if not gaps:
            sys.exit("no frames were seen while typing")
        at = sorted(((b - a) / 1e6, (a - start) / 1e9) for a, b in zip(frames, frames[1:]))
        print("longest gaps (ms at s into typing):",
              ", ".join(f"{g:.0f} at {t:.1f}" for g, t in at[-5:]))
        gaps.sort()
        print(f"{keys} keys in {(end - start) / 1e9:.1f} s, {len(frames)} frames; gaps (ms): "
              f"median {statistics.median(gaps):.1f}, 99th {gaps[int(len(gaps) * 0.99)]:.1f}, "
              f"longest five {' '.join(f'{g:.0f}' for g in gaps[-5:])}")
        print(f"session_typing: {gaps[-1]:.0f} ms (target < 50)")
    finally:
        if proc:
            window_bench.stop(proc, work)
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
