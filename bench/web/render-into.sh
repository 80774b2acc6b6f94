#!/usr/bin/env bash
# The package's renderInto and renderChannelsInto against the raw C calls,
# 128 samples a call, in Node and in headless Chromium, measured in one run
# with the repetitions interleaved.
#   bench/web/render-into.sh [REPETITIONS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bash "$root/tools/build-web.sh" >/dev/null
(cd "$root/tests/web" && { npm ls --depth=0 >/dev/null 2>&1 || PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error; })
NODE_PATH=$root/tests/web/node_modules node "$root/bench/web/render-into.mjs" "$root/build-web/npm/package" "${1:-9}"
