// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace tltest {

// The upper bound of a wait for work a test started (a conversion, a program, a network reply,
// a window): long enough for the sanitizer build on a busy two-core machine. A wait ends as soon
// as its condition holds, so the bound costs nothing when all is well; it only keeps a broken
// run from hanging.
constexpr int kLongWaitMs = 120000;

} // namespace tltest
