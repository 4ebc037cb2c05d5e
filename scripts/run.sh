#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the dependencies, builds Tunelance and starts it with the generated demo song.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Called through sudo: the packages are in, the rest runs as the user who called it, so the
# program never runs as root and the build folder stays theirs.
as_user=()
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  as_user=(runuser -u "$SUDO_USER" --)
fi
"${as_user[@]}" cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
"${as_user[@]}" cmake --build build
demo=build/demo/demo.mp3
if [ -f "$demo" ]; then exec "${as_user[@]}" build/Tunelance "$PWD/$demo"; fi
exec "${as_user[@]}" build/Tunelance
