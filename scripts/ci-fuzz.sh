#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer harnesses (clang, folder build-fuzz) and runs each one for a fixed number
# of executions from its corpus in fuzz/corpus, which holds the seeds and every input that once
# found a fault. Any crash, sanitizer report, leak or input slower than the time limit fails the
# run. New inputs go to a temporary folder; the source tree is not written.
#
#   bash scripts/ci-fuzz.sh                  every harness
#   bash scripts/ci-fuzz.sh fuzz_spl ...     the named ones
# TL_FUZZ_RUNS scales the executions (default 1 = the counts below), TL_FUZZ_JOBS runs that many
# harnesses at once (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TL_FUZZ_BUILD:-build-fuzz}
scale=${TL_FUZZ_RUNS:-1}
parallel=${TL_FUZZ_JOBS:-$(nproc)}

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DTL_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target fuzz_all

# Executions per harness: the slow ones (a converter, a disc image, a widget message box per
# input, an INI file through QSettings, a stretcher set up and run per input) run fewer.
declare -A runs=(
  [fuzz_cdg_render]=150 [fuzz_disc_image]=600 [fuzz_preset_lines]=600 [fuzz_updater_version]=600
  [fuzz_karaoke_zip]=2000 [fuzz_cddb]=1500 [fuzz_kts_stream]=150
)
# Seconds one input may take. The stretcher's harness makes a handle per input (its transforms
# and buffers at up to 96 kHz, slow under the address sanitizer), so it gets more.
declare -A timeouts=([fuzz_kts_stream]=15)
default_timeout=3
default_runs=4000

harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=($(ls fuzz/corpus))
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

run_one() {
  local h=$1
  local n=$(( ${runs[$h]:-$default_runs} * scale ))
  local args=(-runs="$n" -seed=1 -timeout="${timeouts[$h]:-$default_timeout}" -rss_limit_mb=2048 -artifact_prefix="$scratch/$h-")
  local dict opts
  dict=$(sed -n "s/^$h=//p" fuzz/dictionaries.txt)
  [ -n "$dict" ] && args+=(-dict="fuzz/dict/$dict")
  # Only the length limit carries over from the long runs: CI checks leaks on every input.
  opts=$(sed -n "s/^$h=//p" fuzz/options.txt | grep -o -- '-max_len=[0-9]*' || true)
  [ -n "$opts" ] && args+=($opts)
  mkdir -p "$scratch/$h"
  local start=$SECONDS
  if "$build/fuzz/$h" "${args[@]}" "$scratch/$h" "fuzz/corpus/$h" >"$scratch/$h.log" 2>&1; then
    echo "ok    $h ($n executions, $((SECONDS - start)) s)"
  else
    echo "FAIL  $h"
    grep -E "ERROR|runtime error|SUMMARY|Test unit written|#[0-9]+ 0x" "$scratch/$h.log" | head -40
    return 1
  fi
}

status=0
for h in "${harnesses[@]}"; do
  if [ ! -x "$build/fuzz/$h" ]; then
    echo "FAIL  $h: no harness $build/fuzz/$h"
    status=1
    continue
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    sleep 0.2
  done
  ( run_one "$h" || touch "$scratch/$h.failed" ) &
done
wait
ls "$scratch"/*.failed >/dev/null 2>&1 && status=1
if [ "$status" -eq 0 ]; then
  echo "fuzz: every harness passed"
else
  echo "fuzz: a harness failed"
fi
exit "$status"
