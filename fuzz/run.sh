#!/usr/bin/env bash
# Builds one fuzz target with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs it for a bounded time on a copy of its
# seed corpus. Exits non-zero on any finding (crash, sanitizer report, leak,
# failed check, a run of more than 10 s on one input, more than 2 GiB).
#
#   fuzz/run.sh TARGET SECONDS     TARGET: load or api
#
# FUZZ_WORKERS=N runs N processes in parallel (libFuzzer's fork mode);
# KELVOR_FUZZ_BUILD names the build folder (default build-fuzz); FUZZ_CXXFLAGS
# adds compiler flags.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: fuzz/run.sh load|api SECONDS"
target=${1:?$usage}
seconds=${2:?$usage}
case "$target" in
  load | api) ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "$usage" >&2; exit 2; }
workers=${FUZZ_WORKERS:-1}

source "$root/tools/deps.sh"
kelvor_install_missing clang libclang-rt-14-dev

build=${KELVOR_FUZZ_BUILD:-$root/build-fuzz}
mkdir -p "$build/obj"
cxx=${FUZZ_CXX:-clang++}
flags=(-std=c++17 -O1 -g -fno-omit-frame-pointer -ffp-contract=off -fno-fast-math
  -Wall -Wextra -Werror -I"$root/include" -I"$root/src"
  -fsanitize=address,undefined -fno-sanitize-recover=all ${FUZZ_CXXFLAGS:-})

# The library's sources, all but the exported main (libFuzzer brings its own),
# compiled once for both targets, in parallel.
started=$SECONDS
objects=()
pids=()
for source in "$root"/src/*.cpp; do
  name=$(basename "$source" .cpp)
  [ "$name" = main ] && continue
  objects+=("$build/obj/$name.o")
  "$cxx" "${flags[@]}" -fsanitize=fuzzer-no-link -c "$source" -o "$build/obj/$name.o" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
"$cxx" "${flags[@]}" -fsanitize=fuzzer "$root/fuzz/${target}_fuzz.cpp" "${objects[@]}" \
  -o "$build/${target}_fuzz"
echo "== fuzz $target: built in $((SECONDS - started)) s"

# A fresh copy of the committed seeds, so that the run never grows them.
# The loader also starts from every song file the tests keep, the api target
# from the programs kept for its findings (tests/data/fuzz/api/).
corpus="$build/corpus-$target"
artifacts="$build/artifacts-$target"
rm -rf "$corpus" "$artifacts" "$build/tmp-$target"
mkdir -p "$corpus" "$artifacts" "$build/tmp-$target"
cp "$root/fuzz/corpus/$target"/* "$corpus"/
if [ "$target" = load ]; then
  find "$root/tests/data" -type f -size -64k -not -path '*/fuzz/api/*' -exec cp -t "$corpus" {} +
elif [ -d "$root/tests/data/fuzz/api" ]; then
  find "$root/tests/data/fuzz/api" -type f -exec cp -t "$corpus" {} +
fi

options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192
  -print_final_stats=1 -artifact_prefix="$artifacts/")
if [ "$workers" -gt 1 ]; then
  # Fork mode goes on past timeouts and out-of-memory inputs unless told not to.
  options+=(-fork="$workers" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
fi

# The library's one-line load errors on standard error would flood the log;
# libFuzzer keeps its own reports and the sanitizers' on a copy of the stream.
status=0
(cd "$build/tmp-$target" && TMPDIR="$build/tmp-$target" \
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-} \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-} \
  "$build/${target}_fuzz" "${options[@]}" -close_fd_mask=2 "$corpus") || status=$?
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$artifacts")" ]; then
  echo "== fuzz $target: FINDING (exit $status); inputs kept in $artifacts:" >&2
  ls -l "$artifacts" >&2
  # The run hid the target's own standard error; a replay shows its report.
  first=$(find "$artifacts" -type f | head -n 1)
  if [ -n "$first" ]; then
    echo "== replay of $first:" >&2
    (cd "$build/tmp-$target" && TMPDIR="$build/tmp-$target" "$build/${target}_fuzz" "$first" 2>&1 |
      grep -v '^INFO:' | head -n 80) >&2 || true
  fi
  echo "replay one with: $build/${target}_fuzz $artifacts/<file>" >&2
  exit 1
fi
rm -rf "$build/tmp-$target"
echo "== fuzz $target: no finding in $seconds s"
