#!/usr/bin/env bash
# Fresh machine to green tests: installs what is missing, builds with
# warnings as errors, runs the whole suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/deps.sh"
kelvor_install_missing

build=${KELVOR_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVOR_WERROR=ON
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"

# The web player, built with emscripten and tested in a headless browser
# against the native build above.
bash "$root/tests/web/run.sh" "$build"
