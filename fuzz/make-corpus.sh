#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the seed corpus of every harness into fuzz/corpus/<harness>/seed-* with the program's
# own writers (the fuzz_make_corpus target of a TL_FUZZ build). Regression inputs (crash-*,
# timeout-*, leak-*) in the same folders are left as they are.
#   fuzz/make-corpus.sh [build folder, default build-fuzz]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build-fuzz}
cmake --build "$build" --target fuzz_make_corpus
ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/fuzz_make_corpus" "$here/corpus"
echo "seeds written to $here/corpus"
