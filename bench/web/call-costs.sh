#!/usr/bin/env bash
# What a call of 128 samples costs in headless Chromium, piece by piece
# (the crossing into the module, the copy out of its memory, the raw call,
# renderInto), against the native portable build in calls of 128 and 4096.
# Builds the site into KELVOR_WEB_BUILD_DIR (build-web/).
#   bench/web/call-costs.sh [NATIVE_BUILD_DIR [SONG [ROUNDS]]]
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
NODE_PATH=$root/tests/web/node_modules node "$root/bench/web/call-costs.mjs" "$renderer" "$web" "${2:-default}" "${3:-9}"
