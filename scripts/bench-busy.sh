#!/usr/bin/env bash
# Many busy machines: virtual duplicators with many ports, all copying (runs
# of their own panel with a long copy phase), in their own kt42r-sim
# process behind UNIX sockets, so their work is not the monitor's. The
# monitor's own CPU time over the measured seconds is given as a share of
# one core, two ways: the scheduler's run time of all its threads
# (/proc/PID/task/*/schedstat, exact) and utime + stime (/proc/PID/stat,
# sampled at the kernel's tick, which overcharges a process that wakes on
# timers); the virtual machines' share beside it for context, and the part
# of the monitor's threads besides its main one (the search index's). Beside them,
# over the same seconds, runs kt42r-bench-tick, a program that only wakes
# every 10 ms as the monitor's link timer does: its share is the floor that
# sleeping and waking alone cost on this machine, and the ratio is given.
#
#   scripts/bench-busy.sh [--window] [--keep-cores-busy] [--machines N] [--ports P]
#                         [--seconds S] [--warmup S] [--runs R] [--monitor PATH]
#                         [--scratch DIR] [--copytime S] [--compare PATH]
# --window runs the desktop program on its own Xvfb display instead of
# --headless. --machines 0 measures the monitor idle on an empty socket
# folder. --keep-cores-busy runs one SCHED_IDLE spinner per core: they
# give way to any other task at once, but keep the cores from idling, so a
# virtual machine's cost of halting and waking a core is not charged to
# the process that wakes (docs/performance.md). --copytime S ends each copy
# run's copy phase after S seconds, so that runs end and their log records
# are fetched and stored (and indexed) while the monitor is measured;
# without it the copy phase outlasts the measurement. --monitor measures another
# kt42r (an older build). --compare PATH measures that kt42r and the monitor
# turn about, R runs each, in one invocation (the same load on the machine
# for both), and gives both medians and the ratio of each pair.
# Uses ${KT42R_BUILD_DIR:-build}/apps/{kt42r,kt42r-sim}.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/bench-lib.sh"
window=0
keep_cores_busy=0
monitor=""
machines=10
ports=64
seconds=60
warmup=20
runs=1
copytime=0
compare=""
scratch="${TMPDIR:-/tmp}/kt42r-bench-busy"
bench_parse window! keep-cores-busy! machines ports seconds warmup runs monitor scratch copytime compare -- "$@"
monitor="${monitor:-$build/apps/kt42r}"
sim="$build/apps/kt42r-sim"
tick="$build/bench/kt42r-bench-tick"
bench_need "$monitor" "$sim" "$tick" ${compare:+"$compare"}

python3 - "$monitor" "$sim" "$scratch" "$window" "$machines" "$ports" "$seconds" "$warmup" "$runs" \
  "$keep_cores_busy" "$tick" "$copytime" "$compare" <<'PY'
import atexit, os, shutil, subprocess, sys, time
from bench_common import run_seconds, spread, stop, xvfb
monitor, sim, scratch = sys.argv[1:4]
window, machines, ports, seconds, warmup, runs, spin = map(int, sys.argv[4:11])
tick = sys.argv[11]
copytime = int(sys.argv[12])
# Turn about: the build compared against first, then the monitor.
monitors = [sys.argv[13], monitor] if sys.argv[13] else [monitor]
runs *= len(monitors)
tck = os.sysconf("SC_CLK_TCK")

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tck  # utime, stime

def stored_records(work):
    folder = os.path.join(work, "DATABASE")
    return sum((os.path.getsize(os.path.join(folder, n)) - 512) // 256
               for n in os.listdir(folder) if n.endswith(".KT42R.LOGDATA")) if os.path.isdir(folder) else 0

shares = []
floors = []
cpus = []  # utime + stime shares
spinners = []
if spin:
    spinners = [subprocess.Popen(["chrt", "--idle", "0", "sh", "-c", "while :; do :; done"])
                for _ in range(os.cpu_count() or 1)]
    atexit.register(lambda: [stop(p) for p in spinners])
for run in range(runs):
    monitor = monitors[run % len(monitors)]
    base = os.path.join(scratch, f"run{run}")
    shutil.rmtree(base, ignore_errors=True)
    bus, work = os.path.join(base, "bus"), os.path.join(base, "work")
    os.makedirs(bus)
    os.makedirs(work)
    # Copy runs that outlast the measurement: the copy phase alone lasts
    # warmup + seconds + a minute.
    copy = copytime or warmup + seconds + 60
    run_count = 10 if not copytime else (warmup + seconds) // copytime + 2
    descriptions = [f"duplicator,id=BUSY{i + 1:02d},ports={ports},runs={run_count},job=copy,copytime={copy}"
                    for i in range(machines)]
    display = sim_proc = mon = floor = None
    env = dict(os.environ)
    try:
        # --machines 0: the monitor idle on an empty socket folder.
        if descriptions:
            sim_proc = subprocess.Popen([sim, "--socket-dir", bus] + descriptions,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        args = [monitor, "--workdir", work, "--virtual-dir", bus]
        if window:
            display, env = xvfb(f":{90 + run}")
        else:
            args.insert(1, "--headless")
        out = open(os.path.join(base, "monitor.out"), "w")
        mon = subprocess.Popen(args, stdout=out, stderr=subprocess.STDOUT, env=env)
        floor = subprocess.Popen([tick, "10"])
        time.sleep(warmup)
        stored0 = stored_records(work)
        sim_seconds = lambda: run_seconds(sim_proc.pid) if sim_proc else 0.0
        r0, m0, s0, t0 = run_seconds(mon.pid), cpu_seconds(mon.pid), sim_seconds(), time.monotonic()
        o0 = run_seconds(mon.pid, others_only=True)
        f0 = run_seconds(floor.pid)
        time.sleep(seconds)
        r1, m1, s1, t1 = run_seconds(mon.pid), cpu_seconds(mon.pid), sim_seconds(), time.monotonic()
        o1 = run_seconds(mon.pid, others_only=True)
        f1 = run_seconds(floor.pid)
        stored = stored_records(work) - stored0
    finally:
        stop(floor)
        stop(mon)
        stop(sim_proc)
        stop(display)
    wall = t1 - t0
    share, tick_share, sim_share = (r1 - r0) / wall, (m1 - m0) / wall, (s1 - s0) / wall
    floor_share = (f1 - f0) / wall
    shares.append(share)
    cpus.append(tick_share)
    floors.append(floor_share)
    attached = sum(1 for l in open(os.path.join(base, "monitor.out")) if "] attached" in l)
    copying = 0
    if not window:
        # The last job each page showed.
        last = {}
        for l in open(os.path.join(base, "monitor.out")):
            if " job: " in l:
                last[l.split("]")[0]] = l.rstrip("\n").partition(" job: ")[2]
        copying = sum(1 for j in last.values() if j == "COPY")
    what = ("windowed (Xvfb)" if window else "headless") + (", cores kept busy" if spin else "")
    extra = ("" if window else f", {attached} attached, {copying} showing COPY") + f"; {stored} log records stored"
    # Threads besides the main one (the search index's, Qt's): their part.
    extra += f"; threads besides the main one {(o1 - o0) / wall:.3%}"
    if len(monitors) > 1:
        what += ", " + monitor
    print(f"run {run + 1}, {what}: monitor {r1 - r0:.2f} s on the CPU in {wall:.1f} s = {share:.2%} of one core "
          f"(utime+stime: {tick_share:.2%}); 10 ms wake-up floor {floor_share:.2%} "
          f"(monitor / floor {share / floor_share:.2f}); virtual machines {sim_share:.2%}{extra}")
def summary(shares, floors, cpus):
    ratios = [a / b for a, b in zip(shares, floors)]
    print(f"median {spread(shares, '{:.2%}')}; floor {spread(floors, '{:.2%}')}; "
          f"monitor / floor {spread(ratios)}; utime+stime {spread(cpus, '{:.2%}')}")
if len(monitors) > 1:
    for i, m in enumerate(monitors):
        print(m + ":")
        summary(shares[i::2], floors[i::2], cpus[i::2])
    pairs = [b / a for a, b in zip(shares[0::2], shares[1::2])]
    print(f"monitor / compared, pair by pair: median {spread(pairs)}")
elif runs > 1:
    summary(shares, floors, cpus)
PY
