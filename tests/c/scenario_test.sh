#!/usr/bin/env bash
# Plays the scenario on the built-in song and every song under the data
# folder through both interfaces, each run in a process of its own, and wants
# the same bytes and the same exit status (1 for a song that does not load,
# whose output is then the failure's message).
#
#   scenario_test.sh REFERENCE_HOST RENDER DATA_DIR WORK_DIR
set -euo pipefail
reference=$1 render=$2 data=$3 work=$4
mkdir -p "$work"

# Breakpoints set, then renders of every channel in odd sizes that cross tick
# starts (a render of 0 only reports a breakpoint) and seeks, then the
# commands received and the final position.
steps=(breakpoint 2 0xA1 breakpoint 7 0xB2 breakpoint 40 0xC3 breakpoint 6 0xD4
  channels 1000 channels 4410 channels 777 seek 30 channels 2000 channels 0
  seek 5 channels 3000 channels 1 commands position)

failures=0
songs=(-)
while IFS= read -r -d '' song; do songs+=("$song"); done \
  < <(find "$data" -type f \( -name '*.klt' -o -name '*.klv' \) -print0 | sort -z)
for song in "${songs[@]}"; do
  want=0 got=0
  "$reference" -o "$work/want" "$song" "${steps[@]}" 2>"$work/want.log" || want=$?
  "$render" -o "$work/got" "$song" "${steps[@]}" 2>"$work/got.log" || got=$?
  if [ "$want" -gt 1 ]; then
    echo "FAIL: $song: the C++ run failed ($want)"; cat "$work/want.log"
  elif [ "$got" -gt 1 ]; then
    echo "FAIL: $song: the C run failed ($got)"; cat "$work/got.log"
  elif [ "$want" -ne "$got" ]; then
    echo "FAIL: $song: exit status $want through C++, $got through C"
  elif ! cmp -s "$work/want" "$work/got"; then
    echo "FAIL: $song: the C interface gives other bytes"
  elif [ "$got" -eq 1 ]; then
    echo "same: $song ($(cat "$work/got"))"
    continue
  else
    echo "same: $song ($(stat -c %s "$work/got") bytes)"
    continue
  fi
  failures=$((failures + 1))
done
[ "$failures" -eq 0 ]
