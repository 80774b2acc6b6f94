#!/usr/bin/env bash
# What a call of 128 samples costs in headless Chromium, piece by piece
# (the crossing into the module, the copy out of its memory, the raw call,
# renderInto), against the native portable build in calls of 128 and 4096.
# Builds the site into KELVOR_WEB_BUILD_DIR (build-web/).
#   bench/web/call-costs.sh [NATIVE_BUILD_DIR [SONG [ROUNDS]]]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
source "$root/bench/web/common.sh"
native_renderer "$build"
web=${KELVOR_WEB_BUILD_DIR:-$root/build-web}
build_site "$web"
node_packages
NODE_PATH=$root/tests/web/node_modules node "$root/bench/web/call-costs.mjs" "$renderer" "$web" "${2:-default}" "${3:-9}"
