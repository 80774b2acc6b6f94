#!/usr/bin/env bash
# WebAssembly (the package's module, SIMD as the site ships it) under Node
# and in headless Chromium against the native build, in one run with the
# repetitions interleaved; the native build should be the portable one (no
# KELVOR_NATIVE). Builds the site into KELVOR_WEB_BUILD_DIR (build-web/).
#   bench/web/wasm.sh [NATIVE_BUILD_DIR [REPETITIONS [SECONDS [WARMUP [PIECES]]]]]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
source "$root/bench/web/common.sh"
native_renderer "$build"
web=${KELVOR_WEB_BUILD_DIR:-$root/build-web}
build_site "$web"
node_packages
NODE_PATH=$root/tests/web/node_modules node "$root/bench/web/wasm.mjs" "$renderer" "$web" "${2:-30}" "${3:-10}" "${4:-2}" "${5:-4}"
