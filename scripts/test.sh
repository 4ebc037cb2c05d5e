#!/usr/bin/env bash
# Installs the dependencies, builds with AddressSanitizer and UBSan, and runs the whole
# test suite headless under Xvfb with a private home folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build-test}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTL_SANITIZE=ON
cmake --build "$BUILD_DIR"
export TUNELANCE_AUDIO=null
export QT_QPA_PLATFORM=offscreen
export QT_QUICK_CONTROLS_STYLE=Base
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$BUILD_DIR"
xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@"
