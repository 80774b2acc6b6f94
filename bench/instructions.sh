#!/usr/bin/env bash
# Instructions per output sample: callgrind counts what one second of each
# benchmark song costs (44100 samples in buffers of BUFFER, the song built
# beforehand is not counted), through Play and through the per-sample
# reference path. Unlike a time, the count does not depend on how busy the
# machine is.
#
# Usage: bench/instructions.sh [BUILD_DIR [BUFFER]]
#   BUILD_DIR holds a build with the benchmarks on (default: build); BUFFER
#   is the samples a call (default 882). The
#   valgrind of Debian 12 does not decode AVX-512, so a -DKELVOR_NATIVE=ON
#   build on such a processor cannot be counted here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
buffer=${2:-882}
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

# Instructions a sample of one second of SONG through PATH (play or reference).
count() {
  local song=$1 path=$2 out=$work/$1.$2
  valgrind --tool=callgrind --callgrind-out-file="$out.out" --toggle-collect='*RenderFixed*' \
    "$driver" "$song" 1 "$buffer" "$path" >"$out.txt" 2>"$out.log" || {
    cat "$out.log" >&2
    exit 1
  }
  awk -v n="$(cat "$out.txt")" '/^(summary|totals):/ { printf "%.1f", $2 / n; exit }' "$out.out"
}

printf '%-8s %8s %10s %10s\n' song buffer play reference
for song in default rich1 rich4 noise4; do
  printf '%-8s %8d %10s %10s\n' "$song" "$buffer" "$(count "$song" play)" "$(count "$song" reference)"
done
