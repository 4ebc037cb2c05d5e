#pragma once

#include <QString>

// One equalizer setting: a name, two flags and 64 gains in dB.
// values[0] / values[1]: left / right preamp; values[2..32]: left bands 0..30;
// values[33..63]: right bands 0..30.
struct TL_PRESET_DATA
{
    static constexpr int kValueCount = 64;

    TL_PRESET_DATA();

    QString name;
    bool isDefault;   // built-in preset: cannot be modified or deleted
    bool visible;     // shown in the panel's preset list
    double values[kValueCount];
};
