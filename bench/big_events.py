#!/usr/bin/python3
"""A huge event stream ending, and a huge event of it opened, in the real program.

  big_events.py PROGRAM PROBE [EVENTS] [EVENT_MIB]

A loopback server answers with an event stream of EVENTS (12,000,000) one-byte events
("data: x", 9 bytes each), then two events of EVENT_MIB (100) MiB of data each: the older
one in lines of 100 bytes ("data: " lines, joined by line feeds), the newest on one line; then
it closes the stream. The program runs under a private Xvfb with PROBE (frame_gap_probe.c)
preloaded, at the priority a user's would. In a new tab a person types the server's address
and sends (Ctrl+Return); the event list shows the events as they arrive.

- The end: the longest stretch of the frame loop without a look at the input from the moment
  the server wrote the stream's last byte until the program is idle again and a settling
  second after (a stretch still open then is waited for).
- Opening: a click on the event below the newest (the one of many lines) expands it into its
  viewer, which opens below the window's edge, and three wheel steps over the list bring it
  into view; then, back at the top, a click on the newest event (the one-line one). For each,
  the longest stretch from the click until the program is idle and a second after, and what
  the program's own memory (RssAnon + RssShmem) grew by.

First, as a control, the same measurement for 10 s of a request tab waiting for a server that
never answers (its spinner turning): what the machine and the display server alone cost.
Prints one line for each and last "big_events: <ms> ms (target < 100)" for the longest of the
stretches of the end and of the two clicks. TF_BENCH_VERBOSE=1 keeps screenshots in /tmp (tf_big_events_*.png) and prints every
stretch over 50 ms.
"""
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from import_gap import Program  # noqa: E402
from window_bench import cpu_ticks, start_xvfb, status_kib  # noqa: E402

SETTLE = 1.0
VERBOSE = os.environ.get("TF_BENCH_VERBOSE") == "1"
CHUNK_EVENTS = 1 << 16
LINE_BYTES = 100
# In the 1000x600 window, with the response area's event list under the request editor: the
# newest event (below "Connection closed."), the event below it, and a place in the list's
# left margin (off every event's own viewer) where the wheel scrolls the list.
NEWEST = (600, 470)
SECOND = (600, 548)
LIST_MARGIN = (357, 500)


class StreamServer:
    """One huge stream per request; `finished` is the monotonic time of its last byte."""

    def __init__(self, events, event_mib):
        server = self
        self.finished = 0
        self.lock = threading.Lock()
        big = event_mib << 20

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/event-stream")
                self.send_header("Cache-Control", "no-cache")
                self.end_headers()
                try:
                    chunk = b"data: x\n\n" * CHUNK_EVENTS
                    left = events
                    while left > 0:
                        n = min(left, CHUNK_EVENTS)
                        self.wfile.write(chunk if n == CHUNK_EVENTS else chunk[:9 * n])
                        left -= n
                    # The event of many lines: "data: " and 93 bytes, a line feed (100 bytes of
                    # data with the joining line feed).
                    line = b"data: " + b"l" * (LINE_BYTES - 7) + b"\n"
                    lines = big // LINE_BYTES
                    block = line * 4096
                    for _ in range(lines // 4096):
                        self.wfile.write(block)
                    self.wfile.write(line * (lines % 4096) + b"\n")
                    # The event on one line.
                    self.wfile.write(b"data: ")
                    piece = b"o" * (1 << 20)
                    for _ in range(big >> 20):
                        self.wfile.write(piece)
                    self.wfile.write(b"\n\n")
                    self.wfile.flush()
                except (BrokenPipeError, ConnectionResetError):
                    pass
                with server.lock:
                    server.finished = time.monotonic_ns()

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def finished_at(self):
        with self.lock:
            return self.finished

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Viewer(Program):
    def key(self, *keys):
        self.xdotool("key", "--window", self.window, *keys)

    def shot(self, name):
        if VERBOSE:
            subprocess.run(["import", "-window", self.window, f"/tmp/tf_big_events_{name}.png"],
                           env=dict(os.environ, DISPLAY=self.display), check=False)

    def memory_mb(self):
        kib = status_kib(self.proc.pid)
        return (kib.get("RssAnon", 0) + kib.get("RssShmem", 0)) / 1024

    def wait_idle(self, limit=900):
        """Until the program used under 3 % of a core over half a second."""
        hz = os.sysconf("SC_CLK_TCK")
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                sys.exit("the program ended")
            c0 = cpu_ticks(self.proc.pid)
            time.sleep(0.5)
            if (cpu_ticks(self.proc.pid) - c0) / hz < 0.015:
                return
        sys.exit("the program did not come to rest")

    def wheel(self, xy, button, notches):
        """Turns the wheel over `xy`: button 4 up (towards the start), 5 down."""
        self.xdotool("mousemove", "--window", self.window, str(xy[0]), str(xy[1]))
        time.sleep(0.2)
        for _ in range(notches):
            self.xdotool("click", "--window", self.window, str(button))
            time.sleep(0.1)

    def stretch_from(self, t0):
        """The longest stretch from `t0` until the program is idle and a second after."""
        self.wait_idle()
        t1 = time.monotonic_ns()
        time.sleep(SETTLE)
        end = t1 + int(SETTLE * 1e9)
        self.wait_for_look_after(end, time.monotonic() + 120)
        return self.worst_between(t0, end, t1)


def main():
    program, probe = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    events = int(sys.argv[3]) if len(sys.argv) > 3 else 12_000_000
    event_mib = int(sys.argv[4]) if len(sys.argv) > 4 else 100
    server = StreamServer(events, event_mib)
    xvfb, display = start_xvfb()
    work = tempfile.mkdtemp(prefix="tf-big-events-")
    p = None
    try:
        p = Viewer(program, probe, display, work)
        # What the machine and the display server alone cost: a request tab's spinner turning.
        _, control_gap, control_cpu = p.control(10)
        p.key("ctrl+t")
        time.sleep(0.5)
        p.xdotool("type", "--window", p.window, "http://127.0.0.1:%d/events" % server.port)
        time.sleep(0.3)
        sent = time.monotonic_ns()
        p.key("ctrl+Return")
        deadline = time.monotonic() + 900
        while server.finished_at() == 0:
            if p.proc.poll() is not None or time.monotonic() > deadline:
                sys.exit("the server did not finish the stream")
            time.sleep(0.05)
        finished = server.finished_at()
        arrival_gap, arrival_cpu = p.worst_between(sent, finished, finished)
        end_gap, end_cpu = p.stretch_from(finished)
        shown_mb = p.memory_mb()
        p.shot("ended")

        opened = []
        for name, place, wheel in (("many lines", SECOND, 3), ("one line", NEWEST, 0)):
            before = p.memory_mb()
            t0 = time.monotonic_ns()
            p.click(place)
            if wheel:
                # Its viewer opens below the window's edge: the list is scrolled to show it.
                time.sleep(0.3)
                p.wheel(LIST_MARGIN, 5, wheel)
            gap, cpu = p.stretch_from(t0)
            opened.append((name, gap, cpu, p.memory_mb() - before))
            p.shot("opened_" + name.replace(" ", "_"))
            if wheel:
                p.wheel(LIST_MARGIN, 4, 3 * wheel)
                p.wait_idle()

        mib = event_mib
        print(f"control (no stream, a request waiting 10 s): longest frame gap {control_gap:.1f} "
              f"ms (longest processor time in one {control_cpu:.1f} ms)")
        print(f"{events:,} events and two of {mib} MiB arrived in "
              f"{(finished - sent) / 1e9:.1f} s (longest frame gap meanwhile {arrival_gap:.1f} ms);"
              f" the program's memory then {shown_mb:.0f} MB")
        print(f"the stream ends: longest frame gap {end_gap:.1f} ms (longest processor time in "
              f"one {end_cpu:.1f} ms)")
        for name, gap, cpu, grown in opened:
            print(f"click opens the {mib} MiB event on {name}: longest frame gap {gap:.1f} ms "
                  f"(longest processor time in one {cpu:.1f} ms), memory {grown:+.0f} MB")
        worst = max([end_gap] + [gap for _, gap, _, _ in opened])
        print(f"big_events: {worst:.1f} ms (target < 100)")
    finally:
        if p:
            p.stop()
        server.close()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
