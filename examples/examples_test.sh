#!/usr/bin/env bash
# The example hosts end to end: the editor builds a song and saves it in both
# forms, and the player (and the C host) loads each file back and reports the
# breakpoints the editor placed, at the ticks it placed them.
#
#   examples_test.sh EDITOR PLAYER RENDER_RAW WORK_DIR
set -euo pipefail
editor=$(readlink -f "$1")
player=$(readlink -f "$2")
render_raw=$(readlink -f "$3")
work=$4
rm -rf "$work"
mkdir -p "$work"
cd "$work"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# expect_lines FILE LINE...: FILE holds exactly these lines among those that
# match the first line's prefix (up to its first space), in this order.
expect_lines() {
  local file=$1
  shift
  local prefix=${1%% *}
  local want got
  want=$(printf '%s\n' "$@")
  got=$(grep -E "^${prefix}( |$)" "$file" || true)
  if [ "$got" != "$want" ]; then
    fail "$file: expected lines:"$'\n'"$want"$'\n'"got:"$'\n'"$got"
  fi
}

# expect_sound FILE: the player's level line shows a peak above 0 and at
# most 1, and an RMS above 0.
expect_sound() {
  local file=$1
  local line
  line=$(grep -E '^peak ' "$file" || true)
  if ! awk '{ exit !($2 > 0 && $2 <= 1 && $6 > 0) }' <<<"$line"; then
    fail "$file: no sound within -1 to 1 (level line: '$line')"
  fi
}

# run_player STATUS OUT ERR ARGS...: runs the player and checks its status.
run_player() {
  local want=$1 out=$2 err=$3
  shift 3
  local status=0
  "$player" "$@" >"$out" 2>"$err" || status=$?
  [ "$status" -eq "$want" ] || fail "player $*: exit status $status, expected $want"
}

# The editor.
status=0
"$editor" song.klt song.klv >editor.out 2>editor.err || status=$?
[ "$status" -eq 0 ] || fail "editor: exit status $status"
# NewBreakPoint's trace: three appends ("case 1"), an insertion between two
# entries (no case line) and a replace ("case 0").
got=$(grep -E '^(NewBP|case [01])$' editor.out | tr '\n' ' ' || true)
[ "$got" = "NewBP case 1 NewBP case 1 NewBP case 1 NewBP NewBP case 0 " ] ||
  fail "editor: NewBreakPoint trace is '$got'"
expect_lines editor.out \
  "breakpoint: command 0x10 at tick 0" \
  "breakpoint: command 0x20 at tick 48" \
  "breakpoint: command 0x28 at tick 72" \
  "breakpoint: command 0x40 at tick 96"
[ "$(head -c 4 song.klt 2>/dev/null)" = "KLVT" ] || fail "song.klt does not begin with KLVT"
[ "$(head -c 4 song.klv 2>/dev/null)" = "KLVD" ] || fail "song.klv does not begin with KLVD"

# Both files from tick 0 for 3 s: 132300 samples, 150 ticks of 882. In
# buffers of 512 samples at most one tick begins per call, so the breakpoint
# of tick k is reported at the end of the call in which tick k began, when
# k + 1 ticks have begun.
for file in song.klt song.klv; do
  run_player 0 "$file.out" "$file.err" "$file"
  expect_lines "$file.out" "song \"Editor Demo\": 3 channels, 3 parts, 3 instruments, 4 breakpoints, 882 samples/tick"
  expect_lines "$file.out" \
    'channel 1 "Lead": 2 order entries' \
    'channel 2 "Bass": 2 order entries' \
    'channel 3 "Hats": 1 order entry'
  expect_lines "$file.out" \
    "break: command 0x10 at tick 0 (song at tick 1)" \
    "break: command 0x20 at tick 48 (song at tick 49)" \
    "break: command 0x28 at tick 72 (song at tick 73)" \
    "break: command 0x40 at tick 96 (song at tick 97)"
  expect_lines "$file.out" "rendered 132300 samples (3.000 s), now at tick 150"
  expect_sound "$file.out"
  [ ! -s "$file.err" ] || fail "player $file wrote on standard error: $(cat "$file.err")"
done
# The two forms hold the same song, so they render the same.
cmp -s song.klt.out song.klv.out || fail "the text and binary forms play differently"

# Seeking to tick 60 skips the breakpoints before it; the rest come at the
# same ticks as in playback from 0.
run_player 0 seek.out seek.err -s 60 -t 1 song.klv
expect_lines seek.out \
  "break: command 0x28 at tick 72 (song at tick 73)" \
  "break: command 0x40 at tick 96 (song at tick 97)"
expect_lines seek.out "rendered 44100 samples (1.000 s), now at tick 110"
expect_sound seek.out

# No file: the built-in song, which has no breakpoints.
run_player 0 default.out default.err
expect_lines default.out "song \"AutoSong\": 1 channel, 1 part, 1 instrument, 0 breakpoints, 882 samples/tick"
grep -q '^break' default.out && fail "the built-in song reported a breakpoint"
expect_sound default.out

# A missing file and a usage error.
run_player 1 missing.out missing.err no-such-song.klv
grep -q 'no-such-song.klv: no such file' missing.err || fail "missing file: stderr is '$(cat missing.err)'"
run_player 2 usage.out usage.err -t 0 song.klv

# The C host: the same breakpoints at the same ticks, 3 s of raw floats.
for file in song.klt song.klv; do
  status=0
  "$render_raw" "$file.raw" "$file" >"$file.c.out" 2>"$file.c.err" || status=$?
  [ "$status" -eq 0 ] || fail "render_raw $file: exit status $status"
  expect_lines "$file.c.out" 'song "Editor Demo": 3 channels, 96 ticks a pass, 882 samples/tick'
  expect_lines "$file.c.out" \
    "break: command 0x10 (song at tick 1)" \
    "break: command 0x20 (song at tick 49)" \
    "break: command 0x28 (song at tick 73)" \
    "break: command 0x40 (song at tick 97)"
  expect_lines "$file.c.out" "rendered 132300 samples to $file.raw, now at tick 150"
  [ "$(stat -c %s "$file.raw" 2>/dev/null)" = $((132300 * 4)) ] || fail "$file.raw is not 132300 floats"
  [ ! -s "$file.c.err" ] || fail "render_raw $file wrote on standard error: $(cat "$file.c.err")"
done
cmp -s song.klt.raw song.klv.raw || fail "the C host renders the two forms differently"
"$render_raw" -t 1 default.raw >default.c.out 2>default.c.err || fail "render_raw of the built-in song failed"
expect_lines default.c.out 'song "AutoSong": 1 channel, 48 ticks a pass, 882 samples/tick'
status=0
"$render_raw" missing.raw no-such-song.klv >missing.c.out 2>missing.c.err || status=$?
[ "$status" -eq 1 ] || fail "render_raw of a missing file: exit status $status"
grep -q '^kelvor: no-such-song.klv: no such file$' missing.c.err &&
  grep -q '^render_raw: no-such-song.klv: no such file$' missing.c.err ||
  fail "render_raw of a missing file: stderr is '$(cat missing.c.err)'"
# A song named as OUT (two songs given): refused, the song kept.
cp song.klt kept.klt
status=0
"$render_raw" song.klt song.klv >swapped.out 2>swapped.err || status=$?
[ "$status" -eq 2 ] || fail "render_raw SONG OUT: exit status $status"
grep -q '^render_raw: song.klt is a song file; OUT comes first, then SONG$' swapped.err ||
  fail "render_raw SONG OUT: stderr is '$(cat swapped.err)'"
cmp -s song.klt kept.klt || fail "render_raw SONG OUT wrote over the song"
# The extension in capitals names a song file all the same.
cp song.klt SHOUTED.KLT
status=0
"$render_raw" SHOUTED.KLT song.klv >shouted.out 2>shouted.err || status=$?
[ "$status" -eq 2 ] || fail "render_raw SONG.KLT OUT: exit status $status"
cmp -s SHOUTED.KLT kept.klt || fail "render_raw SONG.KLT OUT wrote over the song"
status=0
"$render_raw" -t 0 x.raw >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "render_raw -t 0: exit status $status"

if [ "$failures" -ne 0 ]; then
  echo "examples: $failures check(s) failed" >&2
  exit 1
fi
echo "examples: all checks passed"
