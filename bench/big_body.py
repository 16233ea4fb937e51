#!/usr/bin/python3
"""The longest frozen stretch of the real program's window while a person opens and edits a
request whose body is 50 MB.

  big_body.py PROGRAM PROBE SEEDER [PASS...]   (passes: text, json, form, imported; all
                                               when none is named)

SEEDER (bench_seed_big_body) writes a data folder whose collection "Bodies" holds the request
"text" (a Text body of 50 MB in lines of about 100 characters) and the request "json" (a JSON
body of the same size and line length). The program starts on a copy of it under a private
Xvfb with PROBE (frame_gap_probe.c) preloaded, and for each pass a person:

  open      clicks the request in the sidebar (its tab opens, read from the store),
  body      clicks the tab's Body tab and waits until the editor is laid out (and, for JSON,
            coloured): the frame loop's thread falls idle,
  type      clicks into the editor, waits 1 s and types a letter,
  undo      presses Ctrl+Z,
and then, in the text pass,
  send      clicks the tab's Send button: the body goes to a loopback server of the benchmark's
            (until the server has received it whole and the whole program is idle),
  duplicate right-clicks the tab and chooses Duplicate (the copy's tab opens with the body),
  copy type clicks into the copy's editor, waits 1 s and types a letter,
  cURL dialog  clicks the tab's "Show cURL command" button and waits until the dialog shows the
            command (the whole program is idle: it is built on a thread), then closes it;
in the json pass,
  format    clicks into the editor and presses Ctrl+Shift+I (Format),
  format type  waits 1 s and types a letter into the formatted body.
The form pass runs with the environment "Huge" of 1,000,000 variables selected, on the request
"form" (a URL-encoded body of one row whose value is {{k1}}, 40 MB of text and {{k2}}) and then
the request "multipart" (the same value as a multipart text part); for each
  open      clicks the request in the sidebar,
  body      clicks the tab's Body tab (the row's value is laid out),
  type      (URL-encoded) clicks into the row's value cell, waits 1 s and types a letter (the
            focused cell lays out its text around the caret),
  send      clicks Send (as in the text pass).
Last the program is closed (its session saved) and started again:
  restart   from its first frame until the restored tabs (the two requests, the duplicate,
            all 50 MB or more) are open and the active one is shown,
  restored body  clicks the active tab's Body tab and waits until it is laid out,
  restored type  clicks into its editor, waits 1 s and types a letter,
  restored send  clicks its Send button (as "send").
In the imported pass the program starts on a data folder holding only the collections.json of
an older release, whose request "imported" has the Text body; the program imports it at its
start (the body stays in memory), and a person
  imported open  clicks that request in the sidebar (its tab opens),
  imported body  clicks the tab's Body tab and waits until the editor is laid out.

Each step runs until the frame loop's thread has been idle for a while (its processor time
does not grow); the longest stretch of the frame loop without a look at the input within a
step is the step's frame gap. Prints one line per step and last
"big_body: <longest frame gap> ms (target < 100)".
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
from window_bench import start_xvfb, FIRST_FRAME  # noqa: E402

# Where a person clicks in the 1000x600 window (the sidebar shows the collections).
COLLECTION_ROW = (150, 171)
REQUEST_ROWS = {"text": (150, 199), "json": (150, 227), "form": (150, 255),
                "multipart": (150, 283)}
FIRST_TAB = (420, 66)  # the first tab of the tab strip
DUPLICATE_ITEM = (470, 118)  # "Duplicate" in the tab's context menu (right-click FIRST_TAB)
BODY_TAB = (500, 204)  # the request tab's options strip: Parameters, Body, ...
EDITOR = (700, 330)  # inside the body editor, once it is shown
FORM_VALUE = (800, 323)  # the value cell of the URL-encoded body's row, once it is shown
CURL_BUTTON = (953, 152)  # the request tab's "Show cURL command" button
SEND_BUTTON = (888, 152)  # the request tab's "Send" button
IDLE = 0.6  # seconds without processor time of the frame loop's thread: settled
LIMIT = 300  # seconds a step may take to settle


class BodySink:
    """A loopback server that reads every body sent to it whole and answers "ok"; it keeps
    the size of each body received."""

    def __init__(self):
        sink = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                left = int(self.headers.get("Content-Length", "0"))
                size = 0
                while left > 0:
                    chunk = self.rfile.read(min(left, 1 << 20))
                    if not chunk:
                        break
                    size += len(chunk)
                    left -= len(chunk)
                with sink.lock:
                    sink.sizes.append(size)
                self.send_response(200)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", "2")
                self.end_headers()
                self.wfile.write(b"ok")

            def log_message(self, *args):
                pass

        self.lock = threading.Lock()
        self.sizes = []
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def received(self):
        with self.lock:
            return list(self.sizes)

    def wait_for(self, count):
        """Waits until `count` bodies came; the size of the last one."""
        deadline = time.monotonic() + LIMIT
        while len(self.received()) < count:
            if time.monotonic() > deadline:
                sys.exit("the server received no body")
            time.sleep(0.05)
        return self.received()[count - 1]

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def main_thread_ticks(pid, whole=False):
    path = f"/proc/{pid}/stat" if whole else f"/proc/{pid}/task/{pid}/stat"
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


class Person(Program):
    def settle(self, whole=False):
        """Waits until the frame loop's thread (`whole`: the program) used no processor time
        for IDLE seconds."""
        deadline = time.monotonic() + LIMIT
        seen, since = main_thread_ticks(self.proc.pid, whole), time.monotonic()
        while time.monotonic() - since < IDLE:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                sys.exit("the program did not settle")
            time.sleep(0.05)
            now = main_thread_ticks(self.proc.pid, whole)
            if now != seen:
                seen, since = now, time.monotonic()
        return time.monotonic_ns()

    def step(self, act, whole=False):
        """Makes the step; returns its time to settle (ms) and its longest stretch (ms).
        `whole`: the step's work is done by other threads too (Format re-indents on one), and
        it settles when the whole program is idle and then the frame loop."""
        t0 = time.monotonic_ns()
        act()
        if whole:
            self.settle(whole=True)
        t1 = self.settle()
        self.wait_for_look_after(t1, time.monotonic() + LIMIT)
        gap, cpu = self.worst_between(t0, t1, t1)
        return (t1 - t0) / 1e6, gap, cpu

    def key(self, *keys):
        self.xdotool("key", "--window", self.window, *keys)


def report(p, steps, name, label, took, gap, cpu):
    steps.append(gap)
    print(f"{name} {label}: settled after {took:.0f} ms, longest frame gap {gap:.1f} ms "
          f"(longest processor time in one: {cpu:.1f} ms)", flush=True)
    if os.environ.get("TF_BENCH_SHOTS"):
        label = label.replace(" ", "_")
        shot = os.path.join(os.environ["TF_BENCH_SHOTS"], f"big_body_{name}_{label}.png")
        subprocess.run(["import", "-window", p.window, shot],
                       env=dict(os.environ, DISPLAY=p.display), check=False)


def send_by_button(p, sink, label):
    """The act of a send step: clicks Send and waits until the server has the body."""
    def act():
        count = len(sink.received()) + 1
        p.click(SEND_BUTTON)
        size = sink.wait_for(count)
        print(f"{label}: the server received {size} bytes", flush=True)
    return act


def run_pass(p, name, opened_collection, sink):
    steps = []

    def open_request():
        if not opened_collection:
            p.click(COLLECTION_ROW)
            time.sleep(0.5)
        p.click(REQUEST_ROWS[name])

    def show_body():
        p.click(BODY_TAB)

    def type_letter():
        p.click(EDITOR)
        time.sleep(1.0)
        p.key("x")

    def undo():
        p.key("ctrl+z")

    def duplicate():
        p.xdotool("mousemove", "--window", p.window, str(FIRST_TAB[0]), str(FIRST_TAB[1]))
        time.sleep(0.2)
        p.xdotool("click", "--window", p.window, "3")
        time.sleep(0.5)
        p.click(DUPLICATE_ITEM)

    def format_body():
        p.click(EDITOR)
        time.sleep(0.5)
        p.key("ctrl+shift+i")

    def curl_dialog():
        p.click(CURL_BUTTON)

    def close_dialog():
        p.key("Escape")

    def type_later():
        time.sleep(1.0)
        p.key("x")

    actions = [("open", open_request), ("body", show_body), ("type", type_letter),
               ("undo", undo)]
    if name == "text":
        actions += [("send", send_by_button(p, sink, "text send")), ("duplicate", duplicate), ("copy type", type_letter),
                    ("cURL dialog", curl_dialog), ("cURL dialog close", close_dialog)]
    else:
        actions += [("format", format_body), ("format type", type_later)]
    for label, act in actions:
        whole = label in ("format", "cURL dialog", "send")
        report(p, steps, name, label, *p.step(act, whole=whole))
    return max(steps)


def form_pass(p, opened_collection, sink):
    """The form pass: the URL-encoded request, then the multipart one."""
    steps = []
    for i, name in enumerate(("form", "multipart")):
        def open_request(name=name, first=(i == 0)):
            if first and not opened_collection:
                p.click(COLLECTION_ROW)
                time.sleep(0.5)
            p.click(REQUEST_ROWS[name])

        report(p, steps, name, "open", *p.step(open_request))
        report(p, steps, name, "body", *p.step(lambda: p.click(BODY_TAB)))

        def type_value():
            p.click(FORM_VALUE)
            time.sleep(1.0)
            p.key("x")

        if name == "form":
            report(p, steps, name, "type", *p.step(type_value))
        report(p, steps, name, "send",
               *p.step(send_by_button(p, sink, name + " send"), whole=True))
    return max(steps)


def restart(program, probe, display, scratch, old, sink):
    """Closes `old` (its session is saved) and starts the program again on its data; returns
    the new program and the longest frame gap from its first frame until it settled."""
    old.stop()
    work = os.path.join(scratch, "work2")
    os.makedirs(work)
    shutil.move(old.data, os.path.join(work, "data"))
    p = Person(program, probe, display, work, start_limit=300)
    steps = []
    with open(os.path.join(work, "quarn.log")) as f:
        first = int(FIRST_FRAME.search(f.read()).group(1))
    log = os.path.join(work, "tallowfern.log")
    # The main thread is idle while the session is read: settled is after the tabs opened.
    deadline = time.monotonic() + LIMIT
    while True:
        with open(log) as f:
            if "Saved tabs opened at" in f.read():
                break
        if p.proc.poll() is not None or time.monotonic() > deadline:
            sys.exit("the restored tabs did not open")
        time.sleep(0.05)
    t1 = p.settle()
    p.wait_for_look_after(t1, time.monotonic() + LIMIT)
    gap, cpu = p.worst_between(first, t1, t1, after_start=True)
    report(p, steps, "restart", "reopen", (t1 - first) / 1e6, gap, cpu)

    def type_letter():
        p.click(EDITOR)
        time.sleep(1.0)
        p.key("x")

    report(p, steps, "restart", "restored body", *p.step(lambda: p.click(BODY_TAB)))
    report(p, steps, "restart", "restored type", *p.step(type_letter))
    report(p, steps, "restart", "restored send",
           *p.step(send_by_button(p, sink, "restored send"), whole=True))
    return p, max(steps)


def imported(program, probe, display, scratch, seeder, megabytes):
    """Starts the program on a data folder with a legacy collections.json, which it imports
    at its start, and opens the imported request; the longest frame gap of its steps."""
    work = os.path.join(scratch, "work3")
    os.makedirs(work)
    subprocess.run([seeder, os.path.join(work, "data"), megabytes, "legacy"],
                   capture_output=True, text=True, check=True)
    p = Person(program, probe, display, work, start_limit=300)
    steps = []
    try:
        p.settle(whole=True)  # the import's contents are in the store

        def open_request():
            p.click(COLLECTION_ROW)
            time.sleep(0.5)
            p.click(REQUEST_ROWS["text"])  # the first request under the collection

        report(p, steps, "imported", "open", *p.step(open_request))
        report(p, steps, "imported", "body", *p.step(lambda: p.click(BODY_TAB)))
    finally:
        p.stop()
    return max(steps)


def main():
    program, probe, seeder = (os.path.abspath(a) for a in sys.argv[1:4])
    passes = sys.argv[4:] or ["text", "json", "form", "imported"]
    scratch = tempfile.mkdtemp(prefix="tf-big-body-")
    xvfb, display = start_xvfb()
    sink = BodySink()
    try:
        seed = os.path.join(scratch, "seed")
        megabytes = os.environ.get("TF_BENCH_BODY_MB", "50")
        subprocess.run([seeder, seed, megabytes], capture_output=True, text=True, check=True,
                       env=dict(os.environ, TF_BENCH_SEND_URL=sink.url,
                                TF_BENCH_FORMS="1" if "form" in passes else "0"))
        work = os.path.join(scratch, "work")
        os.makedirs(work)
        shutil.copytree(seed, os.path.join(work, "data"))
        worst = 0.0
        store_passes = [name for name in passes if name != "imported"]
        if store_passes:
            p = Person(program, probe, display, work, start_limit=300)
            try:
                p.settle()
                for i, name in enumerate(store_passes):
                    if name == "form":
                        worst = max(worst, form_pass(p, i > 0, sink))
                    else:
                        worst = max(worst, run_pass(p, name, i > 0, sink))
                p, gap = restart(program, probe, display, scratch, p, sink)
                worst = max(worst, gap)
            finally:
                p.stop()
        if "imported" in passes:
            worst = max(worst, imported(program, probe, display, scratch, seeder, megabytes))
        print(f"big_body: {worst:.1f} ms (target < 100)")
    finally:
        sink.close()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
