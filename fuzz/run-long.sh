#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs harnesses for a given number of executions each, on several processes, with their seeds,
# dictionaries and options (dictionaries.txt, options.txt); new inputs gather in
# <build>/fuzz-work/<harness>/corpus, faults in <build>/fuzz-work/<harness>/ (crash-*, timeout-*,
# leak-*, oom-*).
#   fuzz/run-long.sh [-b build] [-n executions] [-t seconds] [-j processes] [harness ...]
# Defaults: build-fuzz, 1000000 executions, no time limit, 8 processes, every harness one after
# the other. With -t a harness stops after that many seconds even short of its executions.
#
# A process stops at its first fault, so the executions run in rounds until the total is reached.
# A timeout is tried again on its own: on a machine busy with other work an input can pass one
# second of wall time without being slow. One that passes then is kept in load-timeouts/; one
# that times out again is a fault. Harnesses run without per-input leak checks (options.txt) get
# one leak check over their whole corpus at the end.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../build-fuzz
runs=1000000
jobs=8
seconds=0
while getopts "b:n:t:j:" o; do
  case $o in
    b) build=$OPTARG ;;
    n) runs=$OPTARG ;;
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=$(cd "$build" && pwd)
harnesses=("$@")
[ ${#harnesses[@]} -gt 0 ] || harnesses=($(cd "$here/corpus" && ls))
status=0
for h in "${harnesses[@]}"; do
  work=$build/fuzz-work/$h
  mkdir -p "$work/corpus" "$work/logs" "$work/load-timeouts"
  args=(-timeout=1 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/")
  dict=$(sed -n "s/^$h=//p" "$here/dictionaries.txt")
  [ -n "$dict" ] && args+=(-dict="$here/dict/$dict")
  opts=$(sed -n "s/^$h=//p" "$here/options.txt")
  [ -n "$opts" ] && args+=($opts)
  # A copy of the harness: a rebuild during the run would otherwise swap the binary under it.
  bin=$work/$h.bin
  cp "$build/fuzz/$h" "$bin"
  start=$(date +%s)
  total=0
  round=0
  while [ "$total" -lt "$runs" ]; do
    left=$((runs - total))
    per=$(( (left + jobs - 1) / jobs ))
    targs=("${args[@]}")
    if [ "$seconds" -gt 0 ]; then
      remain=$((seconds - ($(date +%s) - start)))
      [ "$remain" -gt 5 ] || break
      targs+=(-max_total_time="$remain")
    fi
    round=$((round + 1))
    ( cd "$work" && rm -f fuzz-*.log && \
      "$bin" "${targs[@]}" -runs=$per -jobs=$jobs -workers=$jobs "$work/corpus" "$here/corpus/$h" \
        >"$work/logs/run-$round.log" 2>&1 )
    done_now=$(cat "$work"/fuzz-*.log | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{s+=$1} END {print s+0}')
    for f in "$work"/fuzz-*.log; do mv "$f" "$work/logs/round-$round-$(basename "$f")"; done
    total=$((total + done_now))
    for t in "$work"/timeout-*; do
      [ -e "$t" ] || continue
      if "$bin" -timeout=1 -rss_limit_mb=2048 "$t" >"$t.retry.log" 2>&1; then
        mv "$t" "$t.retry.log" "$work/load-timeouts/"
      else
        mv "$t" "$work/fault-$(basename "$t")"
      fi
    done
    [ "$done_now" -gt 0 ] || break
    ls "$work" | grep -qE '^(crash|leak|oom|fault)-' && break
  done
  ( cd "$work" && "$bin" -timeout=10 -rss_limit_mb=2048 -detect_leaks=1 -artifact_prefix="$work/" -runs=0 \
      "$work/corpus" "$here/corpus/$h" >"$work/leakcheck.log" 2>&1 ) || echo "$h: the leak check over the corpus failed, see $work/leakcheck.log"
  edges=$(cat "$work"/logs/round-*.log 2>/dev/null | grep -o 'cov: [0-9]*' | awk '{if ($2>m) m=$2} END {print m+0}')
  faults=$(ls "$work" | grep -cE '^(crash|leak|oom|fault)-')
  slow=$(ls "$work/load-timeouts" | grep -vc 'retry.log$')
  echo "$h: executions $total, coverage edges $edges, faults $faults, timeouts that passed on a retry $slow"
  [ "$faults" -eq 0 ] || status=1
done
exit $status
