"""What the benchmark scripts (scripts/bench-*.sh) share in Python."""
import os
import signal
import statistics
import subprocess
import time


def median(values):
    return statistics.median(values)


def spread(values, fmt="{:.2f}"):
    """'median [min-max]' in the given format."""
    return f"{fmt.format(median(values))} [{fmt.format(min(values))}-{fmt.format(max(values))}]"


def run_seconds(pid, others_only=False):
    """CPU time of a process's threads from the scheduler (exact, in s);
    others_only: all but the main thread."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        if others_only and int(tid) == pid:
            continue
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total / 1e9


def stop(proc, timeout=30):
    """SIGTERM, then SIGKILL after timeout seconds."""
    if proc and proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def xvfb(display, size="1600x1200x24"):
    """An Xvfb server on display, with a second to come up, and the
    environment that puts a program on it."""
    proc = subprocess.Popen(["Xvfb", display, "-screen", "0", size, "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    env = dict(os.environ, DISPLAY=display)
    env.pop("QT_QPA_PLATFORM", None)
    return proc, env


def timed_rows(path):
    """The lines bench_timed wrote: (label words, elapsed, cpu, rss KB, bytes)."""
    rows = []
    for line in open(path):
        f = line.split()
        rows.append((tuple(f[:-5]), float(f[-5]), float(f[-4]) + float(f[-3]), float(f[-2]), int(f[-1])))
    return rows
