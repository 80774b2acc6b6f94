# What the browser benchmarks share: sourced by bench/web/*.sh after they
# set `root` to the repository.

# The native renderer in BUILD that the benchmarks time against, or exit.
native_renderer() {
  renderer=$1/bench/render_timed
  if [ ! -x "$renderer" ]; then
    echo "no $renderer: configure with -DKELVOR_BUILD_BENCHMARKS=ON and build first" >&2
    exit 1
  fi
}

# Builds the site into DIR with the cmake arguments after it, quietly: the
# build's output is shown only when it fails.
build_site() {
  local dir=$1 log
  shift
  log=$(mktemp)
  if ! KELVOR_WEB_BUILD_DIR=$dir bash "$root/tools/build-web.sh" "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
}

# The tests' npm packages (playwright-core), with Debian's browser rather
# than one npm would fetch.
node_packages() {
  (cd "$root/tests/web" && { npm ls --depth=0 >/dev/null 2>&1 ||
    PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error; })
}
