#!/usr/bin/python3
"""The longest frozen stretch of the real program's window while it imports large files.

  import_gap.py PROGRAM PROBE

Runs the program under a private Xvfb with PROBE (frame_gap_probe.c) preloaded, a stub
chooser on its PATH that answers with the file to import, and clicks Import as a person
would. The probe logs every stretch of the frame loop's thread without a look at the input;
the longest one that overlaps the time from the click to a settling time after the import
reached the store is the import's frame gap (a stretch still open then is waited for).

Cases (files written into a scratch folder first):
  requests   a Postman collection of 200,000 requests in 2,000 folders
  name       a Postman collection whose name is 300 MB long
  variables  a Postman environment of 1,000,000 variables
  small      a collection of one request, imported while the store holds a 100 MB environment
and first a control: the same measurement for 20 s without an import, while a request tab's
spinner turns (what the machine and the display server alone cost on a loaded machine).
Prints one line per case and last "import_gap: <ms> ms (target < 100)" for the worst case.
"""
import json
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_bench import start_xvfb, FIRST_FRAME  # noqa: E402

SCHEMA = "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"
# Where a person clicks in the 1000x600 window: the sidebar's two tabs, and the Import button
# of an empty list (every case imports into an empty list).
COLLECTIONS_TAB = (36, 97)
ENVIRONMENTS_TAB = (36, 147)
EMPTY_IMPORT = (205, 405)
SETTLE = 1.0  # seconds after the import reached the store that still count
VERBOSE = os.environ.get("TF_BENCH_VERBOSE") == "1"  # every stretch over 50 ms


def write_requests(path):
    with open(path, "w") as f:
        f.write('{"info":{"name":"Requests","schema":"%s"},"item":[' % SCHEMA)
        for folder in range(2000):
            f.write("," if folder else "")
            f.write('{"name":"Folder %d","item":[' % folder)
            f.write(",".join(
                '{"name":"Request %d","request":{"method":"GET","url":"http://127.0.0.1/%d/%d"}}'
                % (i, folder, i) for i in range(100)))
            f.write("]}")
        f.write("]}")


def write_name(path):
    with open(path, "w") as f:
        f.write('{"info":{"name":"')
        chunk = "n" * (1 << 20)
        for _ in range(300):
            f.write(chunk)
        f.write('","schema":"%s"},"item":[{"name":"one","request":{"method":"GET","url":"h"}}]}'
                % SCHEMA)


def write_environment(path, count, value="v"):
    with open(path, "w") as f:
        f.write('{"id":"x","name":"Big","values":[')
        f.write(",".join('{"key":"k%d","value":"%s","enabled":true}' % (i, value)
                         for i in range(count)))
        f.write('],"_postman_variable_scope":"environment","_postman_exported_using":"b"}')


def write_small(path):
    with open(path, "w") as f:
        json.dump({"info": {"name": "Small", "schema": SCHEMA},
                   "item": [{"name": "one", "request": {"method": "GET", "url": "h"}}]}, f)


# The user nobody with no capabilities at all (setpriv execs the program: same process).
ORDINARY_USER = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                 "--inh-caps=-all", "--bounding-set=-all", "--"]


def make_ordinary_users(folder):
    """Hands `folder` (and what it holds) to the user nobody, and lets it reach the folder."""
    for dirpath, dirs, files in os.walk(folder):
        for name in [dirpath] + [os.path.join(dirpath, n) for n in dirs + files]:
            os.chown(name, 65534, 65534)
    parent = os.path.dirname(os.path.abspath(folder))
    os.chmod(parent, os.stat(parent).st_mode | 0o111)


class Program:
    # The program and the display server run at the priority a user's would, also as root:
    # a real-time priority would hide the stretches a loaded machine gives a person.
    def __init__(self, program, probe, display, work, start_limit=60, ordinary=False):
        """`ordinary`: the program runs as an ordinary user (nobody, without capabilities,
        so that the system refuses to raise a thread's priority again), also when this script
        runs as root; `work` is then made that user's."""
        self.work = work
        self.gaps = os.path.join(work, "gaps.txt")
        self.look = os.path.join(work, "look.txt")
        self.answer = os.path.join(work, "answer")
        bin_dir = os.path.join(work, "bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "zenity"), "w") as f:
            f.write("#!/bin/sh\n[ -f '%s' ] || exit 1\ncat '%s'\n" % (self.answer, self.answer))
        os.chmod(os.path.join(bin_dir, "zenity"), 0o755)
        self.data = os.path.join(work, "data")
        env = dict(os.environ, DISPLAY=display, XDG_DATA_HOME=self.data, SDL_VIDEODRIVER="x11",
                   LD_PRELOAD=probe, FRAME_GAP_LOG=self.gaps, FRAME_GAP_LOOK=self.look,
                   PATH=bin_dir + ":/usr/bin:/bin")
        env.pop("WAYLAND_DISPLAY", None)
        command = [program]
        if ordinary and os.geteuid() == 0:
            command = ORDINARY_USER + command
            env["HOME"] = work
            make_ordinary_users(work)
        self.proc = subprocess.Popen(command, cwd=work, env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + start_limit
        while not self.first_frame():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                sys.exit("the program showed no frame")
            time.sleep(0.05)
        out = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                              str(self.proc.pid)], env=dict(os.environ, DISPLAY=display),
                             capture_output=True, text=True, check=True).stdout.split()
        self.window = out[0]
        self.display = display
        time.sleep(1.0)  # the start-up's own stretches end before anything is clicked

    def first_frame(self):
        try:
            with open(os.path.join(self.work, "quarn.log")) as f:
                return FIRST_FRAME.search(f.read()) is not None
        except FileNotFoundError:
            return False

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, DISPLAY=self.display))

    def click(self, xy):
        self.xdotool("mousemove", "--window", self.window, str(xy[0]), str(xy[1]))
        time.sleep(0.2)
        self.xdotool("click", "--window", self.window, "1")

    def count(self, sql):
        db = os.path.join(self.data, "tallowfern", "tallowfern.db")
        try:
            con = sqlite3.connect("file:%s?mode=ro" % db, uri=True, timeout=30)
            try:
                return con.execute(sql).fetchone()[0]
            finally:
                con.close()
        except sqlite3.Error:
            return -1

    def import_file(self, path, place, sql, want, limit=600):
        """Clicks Import at `place` with the chooser answering `path`; returns the click's
        time, the time `sql` counted `want` rows, and the longest stretch between them."""
        with open(self.answer, "w") as f:
            f.write(path + "\n")
        t0 = time.monotonic_ns()
        self.click(place)
        deadline = time.monotonic() + limit
        while self.count(sql) < want:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                sys.exit("the import did not reach the store")
            time.sleep(0.05)
        t1 = time.monotonic_ns()
        time.sleep(SETTLE)
        os.remove(self.answer)
        end = t1 + int(SETTLE * 1e9)
        self.wait_for_look_after(end, deadline)
        return (t1 - t0) / 1e6, *self.worst_between(t0, end, t1)

    def control(self, seconds):
        """The same measurement with no import: a request tab waits for a loopback server
        that never answers, its spinner turning for `seconds`. The stretches here come from
        the machine and the display server alone."""
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(4)
        try:
            port = server.getsockname()[1]
            self.xdotool("key", "--window", self.window, "ctrl+t")
            time.sleep(0.5)
            self.xdotool("type", "--window", self.window, "http://127.0.0.1:%d/" % port)
            time.sleep(0.3)
            self.xdotool("key", "--window", self.window, "ctrl+Return")
            time.sleep(1.0)
            if VERBOSE:
                subprocess.run(["import", "-window", self.window, "/tmp/tf_import_gap_control.png"],
                               env=dict(os.environ, DISPLAY=self.display), check=False)
            t0 = time.monotonic_ns()
            time.sleep(seconds)
            end = time.monotonic_ns()
            self.wait_for_look_after(end, time.monotonic() + 60)
            return (end - t0) / 1e6, *self.worst_between(t0, end, end)
        finally:
            server.close()

    def wait_for_look_after(self, end, deadline):
        """Waits until the frame loop looked at its input after `end`: a stretch still open
        then is logged when it ends. An idle loop is woken by a small pointer move."""
        step = 0
        while self.last_look() <= end:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                sys.exit("the frame loop did not come back")
            step += 1
            self.xdotool("mousemove", "--window", self.window, str(500 + step % 2), "500")
            time.sleep(0.1)

    def worst_between(self, t0, end, t1, after_start=False):
        """The longest stretch that ends after `t0` and begins before `end` (with
        `after_start`, only those that also begin after `t0`)."""
        worst, worst_cpu = 0, 0
        with open(self.gaps) as f:
            for line in f:
                at, busy, cpu = (int(v) for v in line.split())
                if after_start and at - busy < t0:
                    continue
                if at > t0 and at - busy < end:
                    worst = max(worst, busy)
                    worst_cpu = max(worst_cpu, cpu)
                    if VERBOSE and busy > 50e6:
                        print(f"  stretch of {busy / 1e6:.1f} ms ({cpu / 1e6:.1f} ms on a core) "
                              f"from {(at - busy - t0) / 1e6:.0f} ms after the start (the end "
                              f"at {(t1 - t0) / 1e6:.0f} ms)")
        return worst / 1e6, worst_cpu / 1e6

    def last_look(self):
        try:
            with open(self.look) as f:
                return int(f.read().strip() or 0)
        except (FileNotFoundError, ValueError):
            return 0

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(120)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


TOP = "SELECT count(*) FROM collections WHERE parent_id='00000000000000000000000000'"
ENVS = "SELECT count(*) FROM environments"


def run_case(name, program, probe, display, files):
    work = tempfile.mkdtemp(prefix="tf-import-gap-")
    p = Program(program, probe, display, work)
    try:
        if name == "control":
            return p.control(20)
        if name == "requests":
            return p.import_file(files["requests"], EMPTY_IMPORT, TOP, 1)
        if name == "name":
            return p.import_file(files["name"], EMPTY_IMPORT, TOP, 1)
        if name == "variables":
            p.click(ENVIRONMENTS_TAB)
            time.sleep(0.5)
            return p.import_file(files["variables"], EMPTY_IMPORT, ENVS, 1)
        # small: a 100 MB environment in the store first, then a one-request collection.
        p.click(ENVIRONMENTS_TAB)
        time.sleep(0.5)
        p.import_file(files["big_environment"], EMPTY_IMPORT, ENVS, 1)
        p.click(COLLECTIONS_TAB)
        time.sleep(0.5)
        return p.import_file(files["small"], EMPTY_IMPORT, TOP, 1)
    finally:
        p.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    program, probe = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    cases = sys.argv[3:] or ["control", "requests", "name", "variables", "small"]
    files_dir = tempfile.mkdtemp(prefix="tf-import-files-")
    xvfb, display = start_xvfb()
    try:
        files = {k: os.path.join(files_dir, k + ".json")
                 for k in ("requests", "name", "variables", "big_environment", "small")}
        if "requests" in cases:
            write_requests(files["requests"])
        if "name" in cases:
            write_name(files["name"])
        if "variables" in cases:
            write_environment(files["variables"], 1_000_000)
        if "small" in cases:
            write_environment(files["big_environment"], 1, "v" * (100 << 20))
            write_small(files["small"])
        worst = 0.0
        for case in cases:
            took, gap, cpu = run_case(case, program, probe, display, files)
            if case == "control":
                print(f"control (no import, a request waiting {took / 1000:.0f} s): longest frame "
                      f"gap {gap:.1f} ms (longest processor time in one: {cpu:.1f} ms)")
                continue
            size = os.path.getsize(files[case]) / 1e6
            print(f"{case} ({size:.1f} MB file): in the store after {took:.0f} ms, "
                  f"longest frame gap {gap:.1f} ms (longest processor time in one: {cpu:.1f} ms)")
            worst = max(worst, gap)
        print(f"import_gap: {worst:.1f} ms (target < 100)")
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(files_dir, ignore_errors=True)


if __name__ == "__main__":
    main()
