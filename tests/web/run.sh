#!/usr/bin/env bash
# The web player's and the npm package's tests: builds the site, the package
# and the native reference host (in the given build folder, build/ by
# default), installs chromium and the tests' npm packages when missing, and
# runs the browser tests and the package's tests under Node (tests/js/).
#   tests/web/run.sh [NATIVE_BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tools/deps.sh"
packages=(chromium)
command -v npm >/dev/null || packages+=(nodejs npm)  # node may come with an npm of its own
kelvor_install_missing "${packages[@]}"

# Paths the caller gives are taken from where the command was run.
for name in KELVOR_WEB_SCREENSHOT KELVOR_WEB_BUILD_DIR; do
  [ -z "${!name:-}" ] || export "$name=$(realpath -m -- "${!name}")"
done
build=${1:-$root/build}
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target kelvor_reference_host -j 2 >/dev/null
build=$(cd "$build" && pwd)
bash "$root/tools/build-web.sh"
web_build=${KELVOR_WEB_BUILD_DIR:-$root/build-web}
site=$web_build/site
cd "$root/tests/web"
# The browser is Debian's; npm must not fetch one of its own.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
if ! npm ls --depth=0 >/dev/null 2>&1; then
  npm ci --no-audit --no-fund --loglevel=error
fi
KELVOR_REFERENCE_HOST="$build/tests/reference/kelvor_reference_host" KELVOR_WEB_SITE="$site" \
  KELVOR_WEB_BUILD_DIR="$web_build" \
  node --test --test-reporter=tap player.test.mjs editor.test.mjs arrange.test.mjs compose.test.mjs ../js/render.test.mjs ../js/api.test.mjs ../js/exact.test.mjs
