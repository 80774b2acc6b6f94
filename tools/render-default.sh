#!/usr/bin/env bash
# Fresh machine to a rendered song: installs what is missing, builds the
# tool (Release, into build/ unless KELVOR_BUILD_DIR says otherwise) and
# renders the built-in song to autosong.wav in the current folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tools/deps.sh"
kelvor_install_missing

build=${KELVOR_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$jobs" --target kelvor_tool
"$build/tools/kelvor" render -o autosong.wav
echo "wrote $(pwd)/autosong.wav" >&2
