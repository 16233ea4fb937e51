#!/usr/bin/python3
"""The frozen stretch and the memory left when the real program lets go of a huge event stream.

  response_free.py PROGRAM PROBE [EVENTS]

A loopback server answers its first, third, ... request with an event stream of EVENTS
(12,000,000) one-byte events ("data: x", 9 bytes each) and then closes it, and the others
with a stream of one event. The program runs under a private Xvfb with PROBE
(frame_gap_probe.c) preloaded, at the priority a user's would. In a new tab a person types
the server's address and sends (Ctrl+Return); once the events are all shown, sends again
from the URL field (the old stream is let go for the one-event answer), sends once more (the
huge stream again) and closes the tab (Ctrl+W, then "Discard Changes" in the dialog).

For the send and the close: the longest stretch of the frame loop without a look at the input
from the key or click until the program is idle again and a settling second after (a stretch
still open then is waited for), and the program's own memory (RssAnon + RssShmem) once it is
idle after it. Prints one line for each, and last "response_free: <ms> ms (target < 100)"
for the longer of the two stretches.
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
# The unsaved-changes dialog's "Discard Changes" in the 1000x600 window.
DISCARD = (535, 277)
CHUNK_EVENTS = 1 << 16


class StreamServer:
    """Odd requests get the huge stream, even ones a stream of one event; `done` counts the
    answers written whole."""

    def __init__(self, events):
        server = self
        self.events = events
        self.count = 0
        self.done = 0
        self.lock = threading.Lock()

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def do_GET(self):
                with server.lock:
                    server.count += 1
                    big = server.count % 2 == 1
                self.send_response(200)
                self.send_header("Content-Type", "text/event-stream")
                self.send_header("Cache-Control", "no-cache")
                self.end_headers()
                try:
                    if big:
                        chunk = b"data: x\n\n" * CHUNK_EVENTS
                        left = server.events
                        while left > 0:
                            n = min(left, CHUNK_EVENTS)
                            self.wfile.write(chunk if n == CHUNK_EVENTS else chunk[:9 * n])
                            left -= n
                    else:
                        self.wfile.write(b"data: small\n\n")
                    self.wfile.flush()
                except (BrokenPipeError, ConnectionResetError):
                    pass
                with server.lock:
                    server.done += 1

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def answered(self):
        with self.lock:
            return self.done

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Freer(Program):
    def key(self, *keys):
        self.xdotool("key", "--window", self.window, *keys)

    def shot(self, path):
        subprocess.run(["import", "-window", self.window, path],
                       env=dict(os.environ, DISPLAY=self.display), check=False)

    def memory_mb(self):
        kib = status_kib(self.proc.pid)
        return (kib.get("RssAnon", 0) + kib.get("RssShmem", 0)) / 1024

    def wait_idle(self, limit=600):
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

    def wait_answers(self, server, want, limit=600):
        deadline = time.monotonic() + limit
        while server.answered() < want:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                sys.exit("the server did not answer")
            time.sleep(0.05)

    def timed(self, act, server=None, answers=0):
        """The longest stretch from `act` until the program is idle, and the memory then."""
        t0 = time.monotonic_ns()
        act()
        if server:
            self.wait_answers(server, answers)
        self.wait_idle()
        t1 = time.monotonic_ns()
        time.sleep(SETTLE)
        end = t1 + int(SETTLE * 1e9)
        self.wait_for_look_after(end, time.monotonic() + 120)
        gap, cpu = self.worst_between(t0, end, t1)
        self.wait_idle()
        return gap, cpu, self.memory_mb()


def main():
    program, probe = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    events = int(sys.argv[3]) if len(sys.argv) > 3 else 12_000_000
    server = StreamServer(events)
    xvfb, display = start_xvfb()
    work = tempfile.mkdtemp(prefix="tf-response-free-")
    p = None
    try:
        p = Freer(program, probe, display, work)
        start_mb = p.memory_mb()
        p.key("ctrl+t")
        time.sleep(0.5)
        p.xdotool("type", "--window", p.window, "http://127.0.0.1:%d/events" % server.port)
        time.sleep(0.3)
        _, _, shown_mb = p.timed(lambda: p.key("ctrl+Return"), server, 1)
        send_gap, send_cpu, sent_mb = p.timed(lambda: p.key("ctrl+Return"), server, 2)
        _, _, shown_again_mb = p.timed(lambda: p.key("ctrl+Return"), server, 3)

        def close():
            p.key("ctrl+w")
            time.sleep(1.0)  # the unsaved-changes dialog opens
            if VERBOSE:
                p.shot("/tmp/tf_response_free_dialog.png")
            p.click(DISCARD)

        close_gap, close_cpu, closed_mb = p.timed(close)
        if VERBOSE:
            p.shot("/tmp/tf_response_free_closed.png")
        print(f"program's memory: {start_mb:.0f} MB at start, {shown_mb:.0f} MB showing "
              f"{events:,} events")
        print(f"send again over them: longest frame gap {send_gap:.1f} ms (longest processor "
              f"time in one {send_cpu:.1f} ms), memory after {sent_mb:.0f} MB")
        print(f"the huge stream again: memory {shown_again_mb:.0f} MB")
        print(f"close its tab: longest frame gap {close_gap:.1f} ms (longest processor time in "
              f"one {close_cpu:.1f} ms), memory after {closed_mb:.0f} MB")
        print(f"response_free: {max(send_gap, close_gap):.1f} ms (target < 100)")
    finally:
        if p:
            p.stop()
        server.close()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
