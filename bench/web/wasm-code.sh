#!/usr/bin/env bash
# The instructions of the module's sample loops as headless Chromium
# optimizes them, against the native portable build's one-channel loops.
# Builds the site with function names (--profiling-funcs, the same code)
# into build-web-bench/names.
#   bench/web/wasm-code.sh [NATIVE_BUILD_DIR [DISASSEMBLY_DIR]]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
if [ ! -f "$build/libkelvor.so" ]; then
  echo "no $build/libkelvor.so: build the native library first" >&2
  exit 1
fi
web=$root/build-web-bench/names
log=$(mktemp)
trap 'rm -f "$log"' EXIT
KELVOR_WEB_BUILD_DIR=$web bash "$root/tools/build-web.sh" -DCMAKE_EXE_LINKER_FLAGS=--profiling-funcs >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
(cd "$root/tests/web" && { npm ls --depth=0 >/dev/null 2>&1 || PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error; })
node "$root/bench/web/wasm-code.mjs" "$build/libkelvor.so" "$web" ${2:+"$2"}
