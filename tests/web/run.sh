#!/usr/bin/env bash
# The web player's tests: builds the site, installs chromium and the test's
# npm packages when missing, and runs the browser tests against the native
# host built in the given build folder.
#   tests/web/run.sh [NATIVE_BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
source "$root/tools/deps.sh"
# Node may come with its own npm, outside Debian's packages.
if command -v npm >/dev/null; then kelvor_install_missing chromium; else kelvor_install_missing chromium nodejs npm; fi

bash "$root/tools/build-web.sh"
cd "$root/tests/web"
# The browser is Debian's; npm must not fetch one of its own.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
if ! npm ls --depth=0 >/dev/null 2>&1; then
  npm ci --no-audit --no-fund --loglevel=error
fi
KELVOR_WEB_NATIVE="$build/tests/web/web_render_native" KELVOR_WEB_SITE="$root/build-web/site" \
  node --test --test-reporter=spec player.test.mjs
