#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the dependencies, then builds and runs the whole test suite headless under Xvfb, with
# a private home folder per test, in three builds:
#   sanitize  Debug with AddressSanitizer and UBSan            (folder build-test)
#   release   optimised, as scripts/run.sh builds the program  (folder build)
#   package   the Debian package made from the release build, checked and started as installed
#   tsan      ThreadSanitizer, the tests whose code runs on several threads (folder build-tsan)
#   fuzz      every libFuzzer harness, a fixed number of runs on its corpus (clang, folder build-fuzz)
# A test that only holds when the code is slow (or only when it is fast) fails one of the two.
#
#   bash scripts/test.sh                 both builds
#   TL_BUILDS=release bash scripts/test.sh -R rip    one build; further arguments go to ctest
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

export TUNELANCE_AUDIO=null
export QT_QPA_PLATFORM=offscreen
export QT_QUICK_CONTROLS_STYLE=Base
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:halt_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_build() {
  local name=$1 dir=$2; shift 2
  echo "== $name build in $dir"
  cmake -S . -B "$dir" -G Ninja "$@"
  cmake --build "$dir"
}

# Tests whose product code hands data between threads through our own locks: the audio
# callback and its effects, the capture, the decode thread's command queue and frame cache, the
# equalizer's export snapshot, the CD reader. Qt's own queued signals are invisible to the
# sanitizer (Qt is not built with it), so tests that hand over only through them are not here.
tsan_tests=(tst_bass tst_wavcapture tst_audiorecorderinput tst_playbackengine tst_eqsound tst_rip_reader)

run_tests() {
  local name=$1 dir=$2; shift 2
  echo "== $name tests"
  ( cd "$dir" && xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
      ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@" )
}

builds=${TL_BUILDS:-sanitize release package tsan fuzz}
status=0
for b in $builds; do
  case $b in
    sanitize)
      run_build sanitize "${BUILD_DIR:-build-test}" -DCMAKE_BUILD_TYPE=Debug -DTL_SANITIZE=ON -DTL_WERROR=ON
      # The sound server's real-time test runs in the optimised build only: the sanitizers slow
      # the audio thread, not what it checks.
      run_tests sanitize "${BUILD_DIR:-build-test}" -LE soundserver "$@" || status=1 ;;
    release)
      run_build release "${RELEASE_BUILD_DIR:-build}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTL_SANITIZE=OFF -DTL_WERROR=ON
      run_tests release "${RELEASE_BUILD_DIR:-build}" "$@" || status=1 ;;
    package)
      echo "== package from ${RELEASE_BUILD_DIR:-build}"
      bash scripts/ci-package.sh "${RELEASE_BUILD_DIR:-build}" || status=1 ;;
    tsan)
      dir=${TSAN_BUILD_DIR:-build-tsan}
      echo "== tsan build in $dir"
      cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTL_TSAN=ON -DTL_BUILD_BENCH=OFF -DTL_WERROR=ON
      cmake --build "$dir" --target "${tsan_tests[@]}"
      pattern="^($(IFS='|'; echo "${tsan_tests[*]}"))\$"
      TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
        run_tests tsan "$dir" -R "$pattern" "$@" || status=1 ;;
    fuzz)
      echo "== fuzz harnesses in ${TL_FUZZ_BUILD:-build-fuzz}"
      bash scripts/ci-fuzz.sh || status=1 ;;
    *) echo "unknown build '$b' (sanitize, release, package, tsan, fuzz)" >&2; exit 2 ;;
  esac
done
exit $status
