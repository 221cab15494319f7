#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages: the X11 client libraries of the
# editor's back-end with XTest and Xvfb for its tests; clang with its sanitizer and
# libFuzzer runtimes (and llvm-symbolizer for readable reports) for CI's sanitizer build, ccache
# to keep compiled objects across checkouts, lld to link.
# Idempotent: apt runs only when a package is missing.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config ccache lld
  clang libclang-rt-dev llvm
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libexpat1-dev
  libx11-dev libxext-dev libxfixes-dev libxrandr-dev libxtst-dev xvfb xauth
  libfreetype-dev fonts-dejavu-core fonts-dejavu-extra
  binutils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
