#!/usr/bin/env bash
# Plain WebAssembly against WebAssembly SIMD: builds the site both ways and
# prints, for a few songs, each build's render cost in headless Chromium,
# measured in one run with the repetitions interleaved.
#   bench/web/simd.sh [REPETITIONS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$root/build-web-bench
KELVOR_WEB_BUILD_DIR=$out/plain bash "$root/tools/build-web.sh" -DKELVOR_WEB_SIMD=OFF >/dev/null
KELVOR_WEB_BUILD_DIR=$out/simd bash "$root/tools/build-web.sh" -DKELVOR_WEB_SIMD=ON >/dev/null
source "$root/bench/web/common.sh"
node_packages
NODE_PATH=$root/tests/web/node_modules node "$root/bench/web/simd.mjs" "$out" "${1:-9}"
