#!/usr/bin/env bash
# Instructions per output sample: callgrind counts what one second of each
# benchmark song costs (44100 samples in buffers of 882, the song built
# beforehand is not counted). Unlike a time, the count does not depend on how
# busy the machine is.
#
# Usage: bench/instructions.sh [BUILD_DIR]
#   BUILD_DIR holds a build with the benchmarks on (default: build). The
#   valgrind of Debian 12 does not decode AVX-512, so a -DKELVOR_NATIVE=ON
#   build on such a processor cannot be counted here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
driver=$build/bench/render_fixed
if [ ! -x "$driver" ]; then
  echo "no $driver: configure with -DKELVOR_BUILD_BENCHMARKS=ON and build first" >&2
  exit 1
fi
if ! command -v valgrind >/dev/null; then
  source "$root/tools/deps.sh"
  kelvor_install_missing valgrind
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-8s %8s %12s %10s\n' song samples instructions per_sample
for song in default rich1 rich4 noise4; do
  valgrind --tool=callgrind --callgrind-out-file="$work/$song.out" \
    --toggle-collect='*RenderFixed*' "$driver" "$song" 1 >"$work/$song.txt" 2>"$work/$song.log" || {
    cat "$work/$song.log" >&2
    exit 1
  }
  samples=$(cat "$work/$song.txt")
  total=$(awk '/^(summary|totals):/ { print $2; exit }' "$work/$song.out")
  awk -v song="$song" -v n="$samples" -v ir="$total" \
    'BEGIN { printf "%-8s %8d %12d %10.1f\n", song, n, ir, ir / n }'
done
