#!/usr/bin/python3
"""Start-up and idle measurements of the real program under a private Xvfb.

  window_bench.py startup PROGRAM FLOOR         median time from exec to the first swapped frame,
                                                 the program alternated with the floor program
                                                 FLOOR; the ratio of the two medians
  window_bench.py startup_store PROGRAM FLOOR SEED   the same with a copy of the data folder SEED
  window_bench.py startup_pair NAME PROGRAM BASE SEED   median time to the first frame with a copy
                                                 of SEED against one of BASE, the two alternated;
                                                 the ratio of the two medians, printed as NAME
  window_bench.py rss PROGRAM SEED               the program's own resident memory at idle after
                                                 that start (RssAnon + RssShmem)
  window_bench.py idle PROGRAM                   processor use over 10 s of an idle window

The program writes "First frame swapped at <ns>" (monotonic clock) into quarn.log when its
first frame reaches the screen; both measurements wait for that line.
"""
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

FIRST_FRAME = re.compile(r"First frame swapped at (\d+) ns")
STEPS = re.compile(r"Start-up steps from main at (\d+) ns \(ms\): (.*?) = ")
STEP = re.compile(r"(.+) \+([\d.]+)$")


def start_xvfb():
    r, w = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    data = b""
    while not data.endswith(b"\n"):
        chunk = os.read(r, 64)
        if not chunk:
            sys.exit("Xvfb did not start")
        data += chunk
    os.close(r)
    return xvfb, ":" + data.decode().strip()


def steps_of(log_text, t0):
    """The start-up steps the program logged with its first frame, as (name, ms) pairs; the
    first is the time from exec to main."""
    m = STEPS.search(log_text)
    if not m:
        return []
    out = [("exec to main", (int(m.group(1)) - t0) / 1e6)]
    for part in m.group(2).split(", "):
        sm = STEP.match(part)
        if sm:
            out.append((sm.group(1), float(sm.group(2))))
    return out


def flush_folder(folder):
    """Writes the files of a fresh copy to disk before the clock starts: otherwise the
    kernel writes the copy back while the program starts (and the store's first sync waits
    for all of it), which times the copy of a large seed, not the program."""
    for dirpath, _, files in os.walk(folder):
        for name in files:
            fd = os.open(os.path.join(dirpath, name), os.O_RDONLY)
            try:
                os.fsync(fd)
            finally:
                os.close(fd)


def launch(program, display, seed=None, steps=None):
    """Starts the program in a fresh working folder with an empty data folder (or a copy of
    `seed`); returns the process, the folder and the first frame's delay in ms. The delay is
    the program's own timestamp of its first swap, so the polling here adds nothing to it;
    the start-up steps go to `steps` (a list) when given."""
    work = tempfile.mkdtemp(prefix="tf-bench-")
    if seed:
        shutil.copytree(seed, os.path.join(work, "data"))
        flush_folder(os.path.join(work, "data"))
    env = dict(os.environ, DISPLAY=display, XDG_DATA_HOME=os.path.join(work, "data"),
               SDL_VIDEODRIVER="x11")
    env.pop("WAYLAND_DISPLAY", None)
    log = os.path.join(work, "quarn.log")
    t0 = time.monotonic_ns()
    proc = subprocess.Popen([program], cwd=work, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            with open(log) as f:
                text = f.read()
        except FileNotFoundError:
            text = ""
        m = FIRST_FRAME.search(text)
        if m:
            if steps is not None:
                steps.append(steps_of(text, t0))
            return proc, work, (int(m.group(1)) - t0) / 1e6
        if proc.poll() is not None:
            break
        # Seldom enough not to take a core from the program it waits for.
        time.sleep(0.01)
    stop(proc, work)
    sys.exit("the program showed no frame")


def stop(proc, work):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    shutil.rmtree(work, ignore_errors=True)


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def status_kib(pid):
    """The fields of /proc/PID/status that end in kB, as numbers."""
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            parts = value.split()
            if len(parts) == 2 and parts[1] == "kB":
                out[key] = int(parts[0])
    return out


def print_steps(runs):
    """The median of each start-up step over the runs."""
    names = [name for name, _ in runs[0]] if runs else []
    parts = []
    for i, name in enumerate(names):
        values = [run[i][1] for run in runs if len(run) > i and run[i][0] == name]
        if values:
            parts.append(f"{name} {statistics.median(values):.1f}")
    if parts:
        print("median steps (ms):", ", ".join(parts))


def measure(mode, program, floor, display, seed, runs):
    """The program and the floor program started in turn, one warm-up run of each first, so
    that a busy machine slows both alike; prints both medians and their ratio."""
    for exe, data in ((floor, None), (program, seed)):
        proc, work, _ = launch(exe, display, data)  # warm the caches once
        stop(proc, work)
    times, floor_times, steps = [], [], []
    for _ in range(runs):
        proc, work, ms = launch(floor, display)
        floor_times.append(ms)
        stop(proc, work)
        proc, work, ms = launch(program, display, seed, steps)
        times.append(ms)
        stop(proc, work)
    print_steps(steps)
    print("floor runs (ms):", " ".join(f"{t:.1f}" for t in floor_times))
    print("program runs (ms):", " ".join(f"{t:.1f}" for t in times))
    floor_ms, program_ms = statistics.median(floor_times), statistics.median(times)
    print(f"median exec to first frame: floor {floor_ms:.1f} ms, program {program_ms:.1f} ms")
    print(f"{mode}: {program_ms / floor_ms:.2f} x floor (target <= 1.25)")


def measure_pair(name, program, display, base, seed, runs):
    """The program started in turn on a copy of BASE and on one of SEED, one warm-up run of
    each first; prints both medians, the steps of each, and the ratio SEED / BASE."""
    for data in (base, seed):
        proc, work, _ = launch(program, display, data)
        stop(proc, work)
    base_times, seed_times, base_steps, seed_steps = [], [], [], []
    for _ in range(runs):
        for data, times, steps in ((base, base_times, base_steps), (seed, seed_times, seed_steps)):
            proc, work, ms = launch(program, display, data, steps)
            times.append(ms)
            stop(proc, work)
    for label, steps, times in (("base", base_steps, base_times), ("seed", seed_steps, seed_times)):
        print(f"{label}:", end=" ")
        print_steps(steps)
        print(f"{label} runs (ms):", " ".join(f"{t:.1f}" for t in times))
    base_ms, seed_ms = statistics.median(base_times), statistics.median(seed_times)
    print(f"median exec to first frame: base {base_ms:.1f} ms, seed {seed_ms:.1f} ms")
    print(f"{name}: {seed_ms / base_ms:.2f} x base (target <= 1.5)")


def main():
    if sys.argv[1] == "startup_pair":
        name, program = sys.argv[2], os.path.abspath(sys.argv[3])
        base, seed = os.path.abspath(sys.argv[4]), os.path.abspath(sys.argv[5])
        runs = int(os.environ.get("TF_BENCH_RUNS", "9"))
        xvfb, display = start_xvfb()
        try:
            measure_pair(name, program, display, base, seed, max(runs, 7))
        finally:
            xvfb.terminate()
            xvfb.wait()
        return
    mode, program = sys.argv[1], os.path.abspath(sys.argv[2])
    if mode in ("startup", "startup_store"):
        floor = os.path.abspath(sys.argv[3])
        seed = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
    else:
        seed = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    runs = int(os.environ.get("TF_BENCH_RUNS", "9"))
    xvfb, display = start_xvfb()
    try:
        if mode in ("startup", "startup_store"):
            measure(mode, program, floor, display, seed, max(runs, 7))
        elif mode == "rss":
            proc, work, _ = launch(program, display, seed)
            time.sleep(2.0)  # idle
            kib = status_kib(proc.pid)
            stop(proc, work)
            own = kib.get("RssAnon", 0) + kib.get("RssShmem", 0)
            print(f"VmRSS {kib.get('VmRSS', 0) / 1024:.1f} MB in all: RssAnon "
                  f"{kib.get('RssAnon', 0) / 1024:.1f} MB, RssShmem {kib.get('RssShmem', 0) / 1024:.1f}"
                  f" MB, RssFile {kib.get('RssFile', 0) / 1024:.1f} MB (shared libraries)")
            print(f"rss: {own / 1024:.1f} MB (target < 100)")
        elif mode == "idle":
            proc, work, _ = launch(program, display)
            time.sleep(1.0)
            hz = os.sysconf("SC_CLK_TCK")
            t0, c0 = time.monotonic(), cpu_ticks(proc.pid)
            time.sleep(10.0)
            t1, c1 = time.monotonic(), cpu_ticks(proc.pid)
            stop(proc, work)
            percent = (c1 - c0) / hz / (t1 - t0) * 100
            print(f"cpu ticks over {t1 - t0:.1f} s: {c1 - c0} (at {hz} per second)")
            print(f"idle: {percent:.2f} % cpu (target < 1)")
        else:
            sys.exit(f"unknown mode {mode}")
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
