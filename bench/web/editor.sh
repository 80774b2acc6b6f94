#!/usr/bin/env bash
# The song editor's speed in headless Chromium: how soon an edit reaches the
# playing worklet, and what redrawing the pattern and scopes costs a frame
# with four channels playing.
#   bench/web/editor.sh [EDITS] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$root/build-web-bench/editor
KELVOR_WEB_BUILD_DIR=$out bash "$root/tools/build-web.sh" >/dev/null
(cd "$root/tests/web" && { npm ls --depth=0 >/dev/null 2>&1 || PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error; })
NODE_PATH=$root/tests/web/node_modules node "$root/bench/web/editor.mjs" "$out/site" "${1:-200}" "${2:-5}"
