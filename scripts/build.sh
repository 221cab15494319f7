#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the Glent VST3 bundle in Release, installs it for the
# user's VST3 hosts (~/.vst3/Glent.vst3) and renders a demo through the installed bundle with the
# command-line host (build/glent-demo.wav).
#
# Who it works for:
#   as a user                 everything as that user; sudo is asked only to install packages
#   through sudo              packages as root, then the build and the install as the user who ran
#                             sudo, into that user's ~/.vst3: no file of the checkout or the bundle
#                             belongs to root (files an earlier run as root left in build/ are
#                             handed back to the user first)
#   as root (CI, a fresh machine without users)   everything as root, into root's ~/.vst3
set -euo pipefail
cd "$(dirname "$0")/.."

# What the plug-in needs at run time besides the libraries the build links: the program that shows
# the editor's file dialogs, and the one that opens its web links in the browser.
runtime_packages=(zenity xdg-utils)

user="${SUDO_USER:-}"
if [ "$(id -u)" -eq 0 ] && [ -n "$user" ] && [ "$user" != root ]; then
  bash scripts/deps.sh "${runtime_packages[@]}"
  home="$(getent passwd "$user" | cut -d: -f6)"
  if [ -z "$home" ] || [ ! -d "$home" ]; then
    echo "build.sh: $user, who ran sudo, has no home folder to install into (\"$home\")" >&2
    exit 1
  fi
  if [ -d build ]; then
    find build -user 0 -exec chown -h "$user:" {} +
  fi
  as_user=(setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups --
    env HOME="$home" USER="$user" LOGNAME="$user")
  if ! "${as_user[@]}" test -w . -a \( ! -e build -o -w build \); then
    echo "build.sh: $user, who ran sudo, cannot write to $(pwd): run it as root itself, or as $user" \
      "in a checkout of their own" >&2
    exit 1
  fi
  exec "${as_user[@]}" bash scripts/build.sh
fi

bash scripts/deps.sh "${runtime_packages[@]}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLENT_BUILD_TESTS=OFF -DGLENT_BUILD_BENCHMARKS=OFF
cmake --build build --parallel "$(nproc)"
mkdir -p "$HOME/.vst3"
cmake --install build --prefix "$HOME/.vst3"
echo "Installed $HOME/.vst3/Glent.vst3 for $(id -un)"
build/tools/vst3host/glent-vst3host render "$HOME/.vst3/Glent.vst3" --signal demo --tail 3 --output build/glent-demo.wav
