// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Holds no state and does nothing; kept as a named place beside the time-stretch engine.
class KtsProcessing
{
public:
    KtsProcessing();
    ~KtsProcessing();
};
