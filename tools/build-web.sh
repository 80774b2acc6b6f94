#!/usr/bin/env bash
# Builds the web player: the library as a WebAssembly module (emscripten) and
# the static site around it, in build-web/site/. Installs emscripten when the
# machine lacks it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/deps.sh"
kelvor_install_missing emscripten

# Debian's emscripten finds its JavaScript packages only through NODE_PATH.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
build=${KELVOR_WEB_BUILD_DIR:-$root/build-web}
site=$build/site
jobs=$(( $(nproc 2>/dev/null || echo 2) < 6 ? $(nproc 2>/dev/null || echo 2) : 6 ))

# Options given here apply to this run only: the cache entries that the
# previous run's -D options set are dropped first, so they take their
# defaults again unless given again.
given=$build/lib/build-web-options
dropped=()
if [ -f "$given" ]; then
  while IFS= read -r name; do dropped+=("-U$name"); done <"$given"
fi
emcmake cmake -S "$root" -B "$build/lib" "${dropped[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DKELVOR_WERROR=ON "$@" >/dev/null
for option in "$@"; do
  case $option in -D?*) name=${option#-D}; echo "${name%%[:=]*}" ;; esac
done >"$given"

cmake --build "$build/lib" -j "$jobs" --target kelvor_web

# The package: the wrapper and the module, versioned as the library.
version=$(sed -n 's/^#define KELVOR_VERSION "\(.*\)"$/\1/p' "$root/include/kelvor_c.h")
package=$build/npm/package
rm -rf "$build/npm"
mkdir -p "$package"
cp "$root"/js/*.js "$root"/js/*.d.ts "$root"/js/package.json "$root"/js/README.md "$package/"
cp "$build"/lib/web/kelvor.{mjs,wasm} "$package/"
(cd "$package" && npm pkg set version="$version" && npm pack --pack-destination .. --loglevel=error >/dev/null)

# The site imports the package's wrapper from kelvor/.
rm -rf "$site"
mkdir -p "$site/songs"
cp "$root"/web/*.html "$root"/web/*.css "$root"/web/*.js "$site/"
mkdir -p "$site/editor"
cp "$root"/web/editor/*.js "$root"/web/editor/*.css "$site/editor/"
cp -r "$package" "$site/kelvor"

# The example songs, and their names for the page's list.
shopt -s nullglob
songs=("$root"/examples/songs/*.kl[tv])
names=()
for song in "${songs[@]}"; do
  cp "$song" "$site/songs/"
  names+=("\"$(basename "$song")\"")
done
(IFS=,; echo "[${names[*]}]") >"$site/songs/index.json"
echo "site: $site"
echo "package: $build/npm/kelvor-$version.tgz"
