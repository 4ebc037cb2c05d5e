// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// KTS_HOT marks the per-frame spectral and resampling loops. With GCC on x86-64 each such
// function is built twice, for AVX2/FMA processors (x86-64-v3) and for the baseline, and the
// loader picks the one the processor runs: the loops (rounding, square roots, selects) only
// vectorise fully with the newer instructions. Sanitiser builds keep one plain version (their
// run-time start-up does not mix with the loader's early resolver calls).

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)                  \
    && !defined(__SANITIZE_THREAD__)
#define KTS_HOT __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define KTS_HOT
#endif

// For helpers of a KTS_HOT function: inlined into each of its clones.
#if defined(__GNUC__)
#define KTS_INLINE inline __attribute__((always_inline))
#else
#define KTS_INLINE inline
#endif
