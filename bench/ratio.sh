#!/usr/bin/env bash
# The cost of the rich 4-channel song against its 1-channel variant (the same
# work per channel), from one benchmark run: Play's time per sample for each
# buffer size, as the fastest and as the median of interleaved repetitions,
# and their ratios.
#
# On a machine shared with other work the repetitions are slowed by varying
# amounts, and the 4-channel render, which keeps every execution unit busy,
# more than the 1-channel one, which waits on the filter's chain of
# operations; the fastest repetitions are the ones least disturbed. The run
# is kept to one processor when taskset is there.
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

pin=()
if command -v taskset >/dev/null; then
  cpus=$(nproc)
  pin=(taskset -c $((cpus > 1 ? cpus - 1 : 0)))
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${pin[@]}" "$bench" --benchmark_filter='BM_Play/song:[12]/' \
  --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.1 \
  --benchmark_format=json >"$work/run.json"

python3 - "$work/run.json" <<'EOF'
import json
import re
import sys

ns = {}  # (song, buffer, statistic) -> ns per sample
for run in json.load(open(sys.argv[1]))["benchmarks"]:
    match = re.match(r"BM_Play/song:(\d)/buffer:(\d+)_(min|median)$", run["name"])
    if match:
        song, buffer, statistic = match.groups()
        ns[(song, int(buffer), statistic)] = run["ns_per_sample"]

print(f"{'buffer':>6} {'rich1 min':>10} {'rich4 min':>10} {'ratio':>6}"
      f" {'rich1 med':>10} {'rich4 med':>10} {'ratio':>6}")
for buffer in sorted({key[1] for key in ns}):
    row = [ns[("2", buffer, "min")], ns[("1", buffer, "min")],
           ns[("2", buffer, "median")], ns[("1", buffer, "median")]]
    print(f"{buffer:>6} {row[0]:>10.2f} {row[1]:>10.2f} {row[1] / row[0]:>6.2f}"
          f" {row[2]:>10.2f} {row[3]:>10.2f} {row[3] / row[2]:>6.2f}")
EOF
