#!/usr/bin/env bash
# The installed package as a host sees it: installs the build into a
# temporary prefix, moves the tree elsewhere (the package is relocatable),
# then builds and runs a small host against it twice, once through
# find_package(kelvor) and once through pkg-config on a plain compiler
# command line.
#
#   package_test.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

cache() { sed -n "s/^$1:[^=]*=//p" "$build/CMakeCache.txt"; }
version=$(cache CMAKE_PROJECT_VERSION)
major=$(cache CMAKE_PROJECT_VERSION_MAJOR)
libdir=$(cache CMAKE_INSTALL_LIBDIR)
includedir=$(cache CMAKE_INSTALL_INCLUDEDIR)
source_dir=$(cache kelvor_SOURCE_DIR)
cxx=$(cache CMAKE_CXX_COMPILER)
cc=$(cache CMAKE_C_COMPILER)
generator=$(cache CMAKE_GENERATOR)
# A sanitized library needs the sanitizer runtime in the host too.
flags=()
if [ "$(cache KELVOR_SANITIZE)" = ON ]; then flags=("-fsanitize=address,undefined"); fi

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
step() { echo "-- $*"; }

rm -rf "$work"
mkdir -p "$work"
step "install into $work/staging, then move it to $work/prefix"
cmake --install "$build" --prefix "$work/staging" >"$work/install.log"
mv "$work/staging" "$work/prefix"
prefix=$work/prefix

step "installed files"
lib=$prefix/$libdir
[ "$(readlink "$lib/libkelvor.so")" = "libkelvor.so.$major" ] || fail "libkelvor.so does not point to libkelvor.so.$major"
[ "$(readlink "$lib/libkelvor.so.$major")" = "libkelvor.so.$version" ] ||
  fail "libkelvor.so.$major does not point to libkelvor.so.$version"
[ -f "$lib/libkelvor.so.$version" ] || fail "libkelvor.so.$version is missing"
if command -v readelf >/dev/null; then
  readelf -d "$lib/libkelvor.so.$version" | grep "Library soname: \[libkelvor.so.$major\]" >/dev/null ||
    fail "the library's SONAME is not libkelvor.so.$major"
fi
for header in kelvor.h kelvor_c.h kelvor_constants.h; do
  cmp -s "$prefix/$includedir/$header" "$source_dir/include/$header" || fail "$header is not the public header"
done
if command -v nm >/dev/null; then
  step "exported symbols"
  exported=$(nm -D --defined-only "$lib/libkelvor.so.$version" | awk '{print $3}')
  # Every call of the C header, and nothing of the internal classes.
  for call in $(sed -n 's/^KELVOR_C_API .*[ *]\(kelvor_[a-z0-9_]*\)(.*/\1/p' "$source_dir/include/kelvor_c.h"); do
    grep -qx "$call" <<<"$exported" || fail "$call is not exported"
  done
  demangled=$(c++filt <<<"$exported")
  # Song's play states, exact seek and own noise are part of the C++ interface.
  for member in 'Song::SaveState(kelvor::PlayState&) const' 'Song::RestoreState(kelvor::PlayState const&)' \
    'Song::SeekExact(unsigned long)' 'Song::SetOwnNoise(bool)' 'Song::OwnNoise() const'; do
    grep -qxF "$member" <<<"$demangled" || fail "$member is not exported"
  done
  # Of the kelvor namespace only SetLog; no internal class or the noise generator.
  internal=$(grep -E '^(Player|InsPly|Wave|txt|kelvor_song|NoiseScope)::|^kelvor::|^(noise_rand|NoiseGenerator)\(|^noise_seed$' <<<"$demangled" |
    grep -vF 'kelvor::SetLog(' || true)
  [ -z "$internal" ] || fail "internal symbols are exported: $internal"
fi
for file in kelvorConfig.cmake kelvorConfigVersion.cmake kelvorTargets.cmake; do
  [ -f "$lib/cmake/kelvor/$file" ] || fail "$libdir/cmake/kelvor/$file is missing"
done

step "find_package(kelvor $version)"
consumer=$work/cmake-consumer
if cmake -S "$here" -B "$consumer" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="${flags[*]}" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${flags[*]}" \
  -DKELVOR_WANTED_VERSION="$version" >"$work/cmake-configure.log" 2>&1 &&
  cmake --build "$consumer" >"$work/cmake-build.log" 2>&1; then
  grep -q -- "-- kelvor $version from $lib/cmake/kelvor$" "$work/cmake-configure.log" ||
    fail "find_package did not find version $version under $lib/cmake/kelvor"
  "$consumer/consumer" || fail "the find_package host failed"
  "$consumer/c_consumer" || fail "the find_package C host failed"
  if command -v ldd >/dev/null; then
    ldd "$consumer/consumer" | grep "libkelvor.so.$major => $lib/" >/dev/null ||
      fail "the find_package host does not load the installed library"
  fi
else
  cat "$work"/cmake-*.log >&2
  fail "the find_package host did not build"
fi

step "find_package(kelvor $((major + 1)).0) is refused"
if cmake -S "$here" -B "$work/cmake-next-major" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" -DKELVOR_WANTED_VERSION="$((major + 1)).0" \
  >"$work/cmake-next-major.log" 2>&1; then
  fail "find_package accepted version $version for $((major + 1)).0"
elif ! tr -s " \n" " " <"$work/cmake-next-major.log" | grep "compatible with requested version" >/dev/null; then
  cat "$work/cmake-next-major.log" >&2
  fail "find_package of $((major + 1)).0 failed for another reason than the version"
fi

step "pkg-config --cflags --libs kelvor"
export PKG_CONFIG_LIBDIR=$lib/pkgconfig  # this prefix only
[ "$(pkg-config --modversion kelvor)" = "$version" ] || fail "pkg-config gives version $(pkg-config --modversion kelvor)"
pc_libdir=$(pkg-config --variable=libdir kelvor)
[ "$(cd "$pc_libdir" && pwd)" = "$lib" ] || fail "pkg-config's libdir $pc_libdir is not $lib"
# shellcheck disable=SC2046  # the flags are words by design
if "$cxx" "${flags[@]}" "$here/consumer.cpp" -o "$work/pc-consumer" $(pkg-config --cflags --libs kelvor) \
  -Wl,-rpath,"$pc_libdir" 2>"$work/pc-build.log"; then
  "$work/pc-consumer" || fail "the pkg-config host failed"
else
  cat "$work/pc-build.log" >&2
  fail "the pkg-config host did not build"
fi

# shellcheck disable=SC2046
if "$cc" -std=c99 -pedantic "${flags[@]}" "$here/consumer.c" -o "$work/pc-c-consumer" \
  $(pkg-config --cflags --libs kelvor) -lm -Wl,-rpath,"$pc_libdir" 2>"$work/pc-c-build.log"; then
  "$work/pc-c-consumer" || fail "the pkg-config C host failed"
else
  cat "$work/pc-c-build.log" >&2
  fail "the pkg-config C host did not build"
fi

python_dir=$(cache KELVOR_PYTHON_INSTALL_DIR)
if [ -n "$python_dir" ]; then
  step "import kelvor from $python_dir"
  # The installed extension finds the installed library through its RPATH,
  # after the move as before it.
  check='import kelvor, sys
song = kelvor.Song()
assert song.render(100).dtype.name == "float32"
loaded = [line.split()[-1] for line in open("/proc/self/maps") if "libkelvor.so" in line]
assert loaded and all(path.startswith(sys.argv[1]) for path in loaded), loaded'
  PYTHONPATH=$prefix/$python_dir PYTHONDONTWRITEBYTECODE=1 "$(cache KELVOR_PYTHON_EXECUTABLE)" \
    -c "$check" "$prefix/" || fail "the installed Python module does not import with the installed library"
fi

if [ "$failures" -ne 0 ]; then
  echo "package: $failures check(s) failed" >&2
  exit 1
fi
echo "package: all checks passed"
