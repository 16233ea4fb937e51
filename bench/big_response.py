#!/usr/bin/python3
"""A 1 GiB JSON response in the real program: memory, time to shown, scrolling.

  big_response.py PROGRAM HELPER [--minified] [BIG_MIB] [SMALL_MIB]

HELPER is bench_big_response. It serves on 127.0.0.1 a JSON body of BIG_MIB (1024) and one
of SMALL_MIB (1) MiB, formatted as the program formats JSON, and times a plain libcurl
download of the large one (the download time). With --minified the same is measured first
for both bodies minified (one line, no white space), in a program of its own, and printed
above the figures of the formatted bodies, whose last line stays as it is. The program starts
under a private Xvfb on a data folder with one tab per body (the time-out off) and sends the
small one, then the large one, from the URL field (Ctrl+Return). Its own log says when a large text first shows
and when its index and colours are complete ("Response viewer shows ...", "... done for
..."), and how long each frame that a wheel step or a scrollbar click moved worked from its
build to its swap, leaving out the wait before the swap that keeps frames to the display's pace
("Frame timed for response viewer wheel|scrollbar"). The scroll figures compare the two
bodies scrolled in turn once both are there (eight rounds of six wheel steps and six
scrollbar jumps on each, each body first in every other round, each round's jumps to new
places of the track, the same places for both bodies); those of the small body alone, before the large one came, are printed too. Memory is
the process's RssAnon + RssShmem, sampled every 20 ms while the large body arrives; peak and
settled (after the index and colours are done) are given above what the program held
before the send, as multiples of the body.
"""
import os
import re
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_bench  # noqa: E402

SHOWS = re.compile(r"Response viewer shows a text of (\d+) bytes")
READY = re.compile(r"Response viewer index and colours done for (\d+) bytes")
TIMED = re.compile(r"Frame timed for response viewer (wheel|scrollbar): (\d+) us")

# The 1000 x 600 window: the URL field, the middle of the response viewer, and its vertical
# scrollbar's track (x, top, bottom).
URL_FIELD = (590, 152)
# Where the n-th scrollbar click lands on the track (0 top, 1 bottom): a new place each time,
# spread evenly (steps of the golden ratio). The large body repeats the small one, so a click
# at a given place shows rows from another part of a record in each body (ten rows of long
# lines in one, of short lines in the other); many places show rows of every kind in both.
def jump_place(n):
    return 0.03 + 0.94 * ((0.5 + n * 0.6180339887) % 1.0)


# Rounds of scrolling on both bodies in turn once both are there, and the wheel steps and
# scrollbar jumps of each body in a round.
ROUNDS = 8
ROUND_STEPS = 6
VIEWER = (675, 470)
BAR = (995, 390, 560)


class Program:
    def __init__(self, program, display, seed):
        self.proc, self.work, _ = window_bench.launch(program, display, seed)
        self.env = dict(os.environ, DISPLAY=display)
        self.log_path = os.path.join(self.work, "tallowfern.log")
        self.quarn_path = os.path.join(self.work, "quarn.log")

    def log(self):
        text = ""
        for path in (self.log_path, self.quarn_path):
            try:
                with open(path, errors="replace") as f:
                    text += f.read()
            except FileNotFoundError:
                pass
        return text

    def xdo(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, stdout=subprocess.DEVNULL)

    def memory_kib(self):
        kib = window_bench.status_kib(self.proc.pid)
        return kib.get("RssAnon", 0) + kib.get("RssShmem", 0)

    def wait_log(self, pattern, count, deadline_s, sample=None):
        """Waits until `pattern` matched `count` times; calls `sample` every 20 ms."""
        end = time.monotonic() + deadline_s
        while time.monotonic() < end:
            found = pattern.findall(self.log())
            if len(found) >= count:
                return found
            if self.proc.poll() is not None:
                sys.exit("the program ended")
            if sample:
                sample()
            time.sleep(0.02)
        sys.exit(f"no {pattern.pattern!r} (x{count}) within {deadline_s} s")

    def send_from_url_field(self):
        self.xdo("search", "--sync", "--name", "Tallowfern", "windowfocus", "--sync",
                 "mousemove", "--window", "%1", str(URL_FIELD[0]), str(URL_FIELD[1]),
                 "click", "1", "key", "ctrl+Return")

    def scroll_times(self, steps, first_jump=0):
        """Frame times (ms) of `steps` wheel steps down and `steps` scrollbar clicks that jump
        from place to place on the track (places `first_jump` on)."""
        times = {"wheel": [], "scrollbar": []}
        seen = len(TIMED.findall(self.log()))
        self.xdo("search", "--sync", "--name", "Tallowfern", "mousemove", "--window", "%1",
                 str(VIEWER[0]), str(VIEWER[1]))
        for i in range(steps):
            self.xdo("click", "5")
            seen += 1
            self.wait_log(TIMED, seen, 30)
            time.sleep(0.05)
        for i in range(steps):
            y = BAR[1] + (BAR[2] - BAR[1]) * jump_place(first_jump + i)
            self.xdo("search", "--sync", "--name", "Tallowfern", "mousemove", "--window", "%1",
                     str(BAR[0]), str(int(y)), "click", "1")
            seen += 1
            self.wait_log(TIMED, seen, 30)
            time.sleep(0.05)
        for kind, us in TIMED.findall(self.log())[-2 * steps:]:
            times[kind].append(int(us) / 1000)
        return times

    def next_tab(self):
        self.xdo("key", "ctrl+Tab")
        time.sleep(0.5)


def measure(program, helper, display, base, body, big, small, suffix, label):
    """Runs the program on a data folder with a tab for each of /SMALL and /BIG (with
    `suffix`), prints the figures, each line starting with `label`; returns the settled
    memory as a multiple of the body."""
    seed = subprocess.run(["mktemp", "-d"], capture_output=True, text=True).stdout.strip()
    app = None
    try:
        big_url = f"{base}/{big}{suffix}"
        subprocess.run([helper, "seed", seed, f"{base}/{small}{suffix}", big_url], check=True,
                       stdout=subprocess.DEVNULL)
        downloads = []
        for _ in range(2):
            out = subprocess.run([helper, "fetch", big_url], check=True,
                                 capture_output=True, text=True).stdout.split()
            downloads.append(float(out[0]))
        download = min(downloads)
        print(f"{label}plain libcurl download of {body / 2**20:.0f} MiB: "
              + " ".join(f"{d:.2f}" for d in downloads) + " s")

        app = Program(program, display, seed)
        time.sleep(2.0)
        # The small body first, and its scrolling.
        app.send_from_url_field()
        app.wait_log(READY, 1, 60)
        steps = 12
        alone = app.scroll_times(steps)
        # The large body, in the next tab.
        app.next_tab()
        before = app.memory_kib()
        peak = [before]

        def sample():
            peak[0] = max(peak[0], app.memory_kib())

        t0 = time.monotonic()
        app.send_from_url_field()
        app.wait_log(SHOWS, 2, 600, sample)
        shown = time.monotonic() - t0
        app.wait_log(READY, 2, 900, sample)
        ready = time.monotonic() - t0
        for _ in range(100):  # two seconds at rest
            sample()
            time.sleep(0.02)
        settled = app.memory_kib()
        # Both bodies scrolled in turn, in short rounds, so that a drift of the machine's
        # speed over the run weighs on both alike; the tab shown stays over from one round to
        # the next, so each body goes first in every other round.
        small_times = {"wheel": [], "scrollbar": []}
        big_times = {"wheel": [], "scrollbar": []}
        order = (big_times, small_times)
        for round_ in range(ROUNDS):
            for times in order:
                first_jump = steps + ROUND_STEPS * round_
                for kind, t in app.scroll_times(ROUND_STEPS, first_jump).items():
                    times[kind] += t
                if times is order[0]:
                    app.next_tab()
            order = order[::-1]
        sample()

        gib = body / 2**30
        print(f"{label}body {body} bytes; before the send {before / 2**20:.2f} GiB held")
        print(f"{label}time to shown {shown:.1f} s ({shown / download:.2f} x the download time), "
              f"index and colours done after {ready:.1f} s")
        print(f"{label}peak {(peak[0] - before) / 2**20:.2f} GiB above before "
              f"({(peak[0] - before) * 1024 / body:.2f} x body), settled "
              f"{(settled - before) / 2**20:.2f} GiB ({(settled - before) * 1024 / body:.2f} x body)")
        for kind in ("wheel", "scrollbar"):
            print(f"{label}{kind} on {small} MiB before the large body came: "
                  f"{statistics.median(alone[kind]):.1f} ms")
        for kind in ("wheel", "scrollbar"):
            s, b = statistics.median(small_times[kind]), statistics.median(big_times[kind])
            n = len(big_times[kind])
            print(f"{label}{kind}: {b:.1f} ms on {gib:.2f} GiB against {s:.1f} ms on {small} MiB "
                  f"({b / s:.2f} x; medians of {n} each, the tabs in turn; frame build to swap, "
                  f"less the pace wait)")
        return (settled - before) * 1024 / body
    finally:
        if app:
            window_bench.stop(app.proc, app.work)
        subprocess.run(["rm", "-rf", seed])


def main():
    program, helper = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    args = sys.argv[3:]
    minified = "--minified" in args
    args = [a for a in args if a != "--minified"]
    big = int(args[0]) if len(args) > 0 else 1024
    small = int(args[1]) if len(args) > 1 else 1
    server = subprocess.Popen([helper, "serve", str(big), str(small)], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    port = int(server.stdout.readline())
    sizes = dict(server.stdout.readline().split() for _ in range(4))
    base = f"http://127.0.0.1:{port}"
    xvfb, display = window_bench.start_xvfb()
    try:
        if minified:
            measure(program, helper, display, base, int(sizes[f"/{big}m"]), big, small, "m",
                    "minified: ")
        settled = measure(program, helper, display, base, int(sizes[f"/{big}"]), big, small, "",
                          "")
        print(f"big_response: {settled:.2f} x body settled memory (target <= 3)")
    finally:
        server.stdin.close()
        server.wait(30)
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
