#!/usr/bin/env bash
# Installs the dependencies, builds Tunelance and starts it with the generated demo song.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
demo=build/demo/demo.mp3
if [ -f "$demo" ]; then exec build/Tunelance "$PWD/$demo"; fi
exec build/Tunelance
