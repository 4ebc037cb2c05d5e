// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "equalizer/base/eqprobanddata.h"

#include <array>

// The built-in presets of the 31-band equalizer, as the default configuration file lists them
// under keys 0 to kEqBuiltInPresetCount - 1.

struct EqBuiltInPreset
{
    const char* name;
    double preamp; // the same for both channels
};

// The stored gains of bands 0..30, in dB.
using EqBandCurve = std::array<double, kEqBandCount>;

// Name and preamp of preset key (clamped to the presets there are).
const EqBuiltInPreset& eqBuiltInPreset(int key);

// Left and right band curves of preset key; flat for a key that is no preset.
void eqBuiltInPresetCurves(int key, EqBandCurve& left, EqBandCurve& right);
