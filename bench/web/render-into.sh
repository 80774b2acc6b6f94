#!/usr/bin/env bash
# The package's renderInto and renderChannelsInto against the raw C calls,
# 128 samples a call, in Node and in headless Chromium, measured in one run
# with the repetitions interleaved.
#   bench/web/render-into.sh [REPETITIONS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bash "$root/tools/build-web.sh" >/dev/null
source "$root/bench/web/common.sh"
node_packages
NODE_PATH=$root/tests/web/node_modules node "$root/bench/web/render-into.mjs" "$root/build-web/npm/package" "${1:-9}"
