// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// One equalizer setting: a name, two flags and 64 gains in dB.
// values[0] / values[1]: left / right preamp; values[2..32]: left bands 0..30;
// values[33..63]: right bands 0..30. Copying, resetting and comparing always cover all 64 gains.
struct TL_PRESET_DATA
{
    static constexpr int kValueCount = 64;
    static constexpr int kLeftPreamp = 0;
    static constexpr int kRightPreamp = 1;
    static constexpr int kLeftBand0 = 2;   // index of the left channel's band b: b + 2
    static constexpr int kRightBand0 = 33; // index of the right channel's band b: b + 33

    // A default record: named "Reset", both flags false, all gains 0 dB.
    TL_PRESET_DATA();

    // Name back to "Reset" and every gain to 0; the flags stay.
    void resetDefaultValues();
    // Copies name, both flags and the 64 gains of source (nothing when source is null).
    void setValues(const TL_PRESET_DATA* source);
    // Equal names and 64 gains comparing equal (a NaN never compares equal).
    bool isEqual(const TL_PRESET_DATA* other) const;
    bool isNotEqual(const TL_PRESET_DATA* other) const;
    // The 64 gains as "%0.2f " each, then the name.
    QString stringForDebug() const;

    QString name;
    bool isDefault; // built-in preset: cannot be modified or deleted
    bool visible;   // shown in the panel's preset list
    double values[kValueCount];
};
