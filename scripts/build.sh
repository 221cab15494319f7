#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the Glent VST3 bundle in Release, installs it for the
# user's VST3 hosts (~/.vst3/Glent.vst3) and renders a demo through the installed bundle with the
# command-line host (build/glent-demo.wav).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DGLENT_BUILD_TESTS=OFF -DGLENT_BUILD_BENCHMARKS=OFF
cmake --build build --parallel "$(nproc)"
mkdir -p "$HOME/.vst3"
cmake --install build --prefix "$HOME/.vst3"
echo "Installed $HOME/.vst3/Glent.vst3"
build/tools/vst3host/glent-vst3host render "$HOME/.vst3/Glent.vst3" --signal demo --tail 3 --output build/glent-demo.wav
