#!/usr/bin/env bash
# WebAssembly (the package's module, SIMD as the site ships it) under Node
# and in headless Chromium against the native build, in one run with the
# repetitions interleaved; the native build should be the portable one (no
# KELVOR_NATIVE). Builds the site into KELVOR_WEB_BUILD_DIR (build-web/).
#   bench/web/wasm.sh [NATIVE_BUILD_DIR [REPETITIONS [SECONDS [WARMUP [PIECES]]]]]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
renderer=$build/bench/render_timed
if [ ! -x "$renderer" ]; then
  echo "no $renderer: configure with -DKELVOR_BUILD_BENCHMARKS=ON and build first" >&2
  exit 1
fi
web=${KELVOR_WEB_BUILD_DIR:-$root/build-web}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
KELVOR_WEB_BUILD_DIR=$web bash "$root/tools/build-web.sh" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
(cd "$root/tests/web" && { npm ls --depth=0 >/dev/null 2>&1 || PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error; })
NODE_PATH=$root/tests/web/node_modules node "$root/bench/web/wasm.mjs" "$renderer" "$web" "${2:-30}" "${3:-10}" "${4:-2}" "${5:-4}"
