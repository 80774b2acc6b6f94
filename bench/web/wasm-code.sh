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
source "$root/bench/web/common.sh"
build_site "$web" -DCMAKE_EXE_LINKER_FLAGS=--profiling-funcs
node_packages
node "$root/bench/web/wasm-code.mjs" "$build/libkelvor.so" "$web" ${2:+"$2"}
