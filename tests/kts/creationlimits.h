// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>

// The sample rates and channel counts every stretching unit (the engine, Fx, iKts) accepts at
// creation: 8000 to 96000 Hz, both ends included, and one or two channels. Refusals print
// one of the two messages below and give no unit.
namespace ktslimits {

inline const char* const kRateMessage = "!!! KTS ERROR: Sample rate outside supported range\n";
inline const char* const kChannelsMessage = "!!! KTS ERROR: Number of channels outside supported range\n";

struct CreationCase
{
    const char* name;
    float rate;
    long channels;
    const char* message; // empty: accepted
};

inline const CreationCase kCreationCases[] = {
    {"8 kHz mono", 8000.0f, 1, ""},
    {"8 kHz stereo", 8000.0f, 2, ""},
    {"96 kHz mono", 96000.0f, 1, ""},
    {"96 kHz stereo", 96000.0f, 2, ""},
    {"7999.9 Hz mono", 7999.9f, 1, kRateMessage},
    {"7999.9 Hz stereo", 7999.9f, 2, kRateMessage},
    {"96000.5 Hz mono", 96000.5f, 1, kRateMessage},
    {"96000.5 Hz stereo", 96000.5f, 2, kRateMessage},
    {"NaN rate mono", NAN, 1, kRateMessage},
    {"NaN rate stereo", NAN, 2, kRateMessage},
    {"3 channels", 44100.0f, 3, kChannelsMessage},
    {"0 channels", 44100.0f, 0, kChannelsMessage},
    {"-1 channels", 44100.0f, -1, kChannelsMessage},
};

} // namespace ktslimits
