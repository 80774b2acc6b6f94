#!/usr/bin/env bash
# Renders the built-in song and every song under the data folder through
# both interfaces, each run in a process of its own, and wants the same bytes.
#
#   scenario_test.sh REFERENCE RENDER DATA_DIR WORK_DIR
set -euo pipefail
reference=$1 render=$2 data=$3 work=$4
mkdir -p "$work"
failures=0
songs=(-)
while IFS= read -r -d '' song; do songs+=("$song"); done \
  < <(find "$data" -type f \( -name '*.klt' -o -name '*.klv' \) -print0 | sort -z)
for song in "${songs[@]}"; do
  "$reference" "$song" "$work/want" || { echo "FAIL: $song: the C++ run failed"; failures=$((failures + 1)); continue; }
  "$render" "$song" "$work/got" || { echo "FAIL: $song: the C run failed"; failures=$((failures + 1)); continue; }
  if cmp -s "$work/want" "$work/got"; then
    echo "same: $song ($(stat -c %s "$work/got") bytes)"
  else
    echo "FAIL: $song: the C interface renders other bytes"
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ]
