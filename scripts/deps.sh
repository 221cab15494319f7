#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages: the X11 client libraries of the
# editor's back-end with XTest and Xvfb for its tests; clang with its sanitizer and
# libFuzzer runtimes (and llvm-symbolizer for readable reports) for CI's sanitizer build, ccache
# to keep compiled objects across checkouts, lld to link.
# Further packages named as arguments are installed with them (scripts/build.sh adds what the
# plug-in needs at run time). Idempotent: apt runs only when a package is missing; as a user it
# asks sudo for apt.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config ccache lld
  clang libclang-rt-dev llvm
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libexpat1-dev
  libx11-dev libxext-dev libxfixes-dev libxrandr-dev libxi-dev libxtst-dev xvfb xauth
  libfreetype-dev fonts-dejavu-core fonts-dejavu-extra
  binutils
  "$@"
)

# One query for all: a package that is not known at all is left out of its answer.
declare -A installed=()
while IFS=$'\t' read -r name status; do
  if [ "$status" = "install ok installed" ]; then installed["$name"]=1; fi
done < <(dpkg-query -W -f='${Package}\t${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then missing+=("$p"); fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
