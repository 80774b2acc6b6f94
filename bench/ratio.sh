#!/usr/bin/env bash
# Render costs as ratios, from one benchmark run: Play's time per sample
# against the floor of the filter's chain (bench/floor.h) and against each
# other, as the fastest and as the median of interleaved repetitions.
#   - the rich 4-channel song against its 1-channel variant (the same work
#     per channel), for each buffer size;
#   - for each buffer size, the rich songs' block path against the
#     per-sample reference path (goal: at most 1), and against the block
#     path's own cost at 882 (goal at 128: at most 1.05);
#   - at buffers of 882: each waveform's 1-channel song and the rich 1-channel
#     song against the one-chain floor, the rich 4-channel song against the
#     four-chain floor, and the all-noise 4-channel song against the rich one.
#
# On a machine shared with other work the repetitions are slowed by varying
# amounts, and the 4-channel render, which keeps every execution unit busy,
# more than the 1-channel one, which waits on the filter's chain of
# operations; the fastest repetitions are the ones least disturbed. The run
# is kept to one processor when taskset is there: KELVOR_BENCH_CPU when set
# (set and empty: not pinned), else the one that was most idle over a
# quarter of a second and that no other run of this script holds, so that
# two runs at once do not share a processor.
#
# Usage: bench/ratio.sh [BUILD_DIR [REPETITIONS]]
#   BUILD_DIR holds a build with the benchmarks on (default: build);
#   REPETITIONS defaults to 20.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
repetitions=${2:-20}
bench=$build/bench/kelvor_bench
if [ ! -x "$bench" ]; then
  echo "no $bench: configure with -DKELVOR_BUILD_BENCHMARKS=ON and build first" >&2
  exit 1
fi

# The processors this process may run on, most idle first: by the idle and
# I/O-wait time each gained over a quarter of a second (/proc/stat).
processors_by_idleness() {
  python3 - <<'PICK'
import os
import time

def idle():
    ticks = {}
    for line in open("/proc/stat"):
        name, *fields = line.split()
        if name.startswith("cpu") and name[3:].isdigit():
            ticks[int(name[3:])] = int(fields[3]) + int(fields[4])
    return ticks

before = idle()
time.sleep(0.25)
after = idle()
allowed = sorted(os.sched_getaffinity(0) & before.keys())
print(*sorted(allowed, key=lambda c: before[c] - after[c]))
PICK
}

pin=()
if [ -n "${KELVOR_BENCH_CPU+set}" ]; then
  if [ -n "$KELVOR_BENCH_CPU" ]; then pin=(taskset -c "$KELVOR_BENCH_CPU"); fi
elif command -v taskset >/dev/null; then
  # A run holds a lock on its processor until it ends.
  for cpu in $(processors_by_idleness); do
    exec {held}>"${TMPDIR:-/tmp}/kelvor-bench-cpu$cpu.lock"
    if ! command -v flock >/dev/null || flock -n "$held"; then
      pin=(taskset -c "$cpu")
      break
    fi
    exec {held}>&-
  done
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${pin[@]}" "$bench" --benchmark_filter='BM_Play/song:[123]/|BM_PlayReference/|BM_PlayForm/|BM_Floor/' \
  --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.1 \
  --benchmark_format=json >"$work/run.json"

python3 - "$work/run.json" <<'EOF'
import json
import re
import sys

ns = {}  # (benchmark, statistic) -> ns per sample
for run in json.load(open(sys.argv[1]))["benchmarks"]:
    match = re.match(r"(.*)_(min|median)$", run["name"])
    if match and "ns_per_sample" in run:
        ns[match.groups()] = run["ns_per_sample"]

def play(song, buffer):
    return f"BM_Play/song:{song}/buffer:{buffer}"

def reference(song, buffer):
    return f"BM_PlayReference/song:{song}/buffer:{buffer}"

buffers = (1, 16, 64, 128, 882, 4096, 65536)

def goal(ratio, limit):
    return f"{ratio:>6.2f} (goal <= {limit:.2f}{'' if ratio <= limit else ', missed'})"

print(f"{'buffer':>6} {'rich1 min':>10} {'rich4 min':>10} {'ratio':>6}"
      f" {'rich1 med':>10} {'rich4 med':>10} {'ratio':>6}")
for buffer in buffers:
    row = [ns[(play(2, buffer), "min")], ns[(play(1, buffer), "min")],
           ns[(play(2, buffer), "median")], ns[(play(1, buffer), "median")]]
    print(f"{buffer:>6} {row[0]:>10.2f} {row[1]:>10.2f} {row[1] / row[0]:>6.2f}"
          f" {row[2]:>10.2f} {row[3]:>10.2f} {row[3] / row[2]:>6.2f}")

for song, label in ((1, "rich4"), (2, "rich1")):
    print()
    print(f"{label:>6} {'block min':>10} {'ref min':>10} {'block / reference':>26}"
          f" {'block / block at 882':>26}")
    for buffer in buffers:
        block, ref = ns[(play(song, buffer), "min")], ns[(reference(song, buffer), "min")]
        at882 = ns[(play(song, 882), "min")]
        print(f"{buffer:>6} {block:>10.2f} {ref:>10.2f} {goal(block / ref, 1.0):>26}"
              f" {goal(block / at882, 1.05) if buffer == 128 else f'{block / at882:>6.2f}':>26}")

one, four = "BM_Floor/chains:1", "BM_Floor/chains:4"
rows = [(f"form{f}", f"BM_PlayForm/form:{f}", "1 chain", one) for f in range(1, 9)]
rows += [("rich1", play(2, 882), "1 chain", one), ("rich4", play(1, 882), "4 chains", four),
         ("noise4", play(3, 882), "rich4", play(1, 882))]
print()
print(f"{'at 882':>6} {'against':>8} {'ns min':>8} {'base min':>8} {'ratio':>6}"
      f" {'ns med':>8} {'base med':>8} {'ratio':>6}")
for name, render, against, base in rows:
    values = [ns[(render, "min")], ns[(base, "min")], ns[(render, "median")], ns[(base, "median")]]
    print(f"{name:>6} {against:>8} {values[0]:>8.2f} {values[1]:>8.2f} {values[0] / values[1]:>6.2f}"
          f" {values[2]:>8.2f} {values[3]:>8.2f} {values[2] / values[3]:>6.2f}")
EOF
