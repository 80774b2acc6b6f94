#!/usr/bin/env bash
# Installs the Debian packages that building and testing kelvor needs, when
# they are missing. Sourced by the other scripts; needs root (or sudo) only
# when something is missing.
set -euo pipefail

kelvor_packages=(g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev libcli11-dev libsoxr-dev
  portaudio19-dev alsa-utils tmux python3 python3-dev python3-pybind11 pybind11-dev python3-numpy python3-pytest
  python3-pip python3-venv python3-build)

kelvor_install_missing() {
  local missing=()
  local package
  for package in "${kelvor_packages[@]}" "$@"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}" >&2
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "run as root to install: ${missing[*]}" >&2; return 1; }
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
