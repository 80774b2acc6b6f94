#!/usr/bin/env bash
# The song editor's speed in headless Chromium: how soon an edit reaches the
# playing worklet, and what redrawing the pattern and scopes costs a frame
# with four channels playing.
#   bench/web/editor.sh [EDITS] [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$root/build-web-bench/editor
KELVOR_WEB_BUILD_DIR=$out bash "$root/tools/build-web.sh" >/dev/null
source "$root/bench/web/common.sh"
node_packages
NODE_PATH=$root/tests/web/node_modules node "$root/bench/web/editor.mjs" "$out/site" "${1:-200}" "${2:-5}"
