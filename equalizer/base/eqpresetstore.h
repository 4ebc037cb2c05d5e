// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "equalizer/base/tl_preset_data.h"

#include <QString>
#include <QStringList>
#include <QVector>

class QSettings;

// The preset library's form in the configuration file: group "EQProPresets", keys
// "Preset0".."Preset99", each one line of 67 blank-separated tokens:
//   isDefault visible "name" leftPreamp rightPreamp 31 x left band 31 x right band
// Preamps are written with 6 significant digits, bands with two decimals, always with a
// decimal point whatever the locale. Lines are UTF-8.
class EQPresetStore
{
public:
    static constexpr int kMaxPresets = 100;
    static constexpr int kLineBufferSize = 1024; // a line must fit with its terminating NUL
    static constexpr double kMinBandGain = -60.0;
    static constexpr double kMaxBandGain = 30.0;

    // The stored line of one preset.
    static QString presetLine(const TL_PRESET_DATA& preset);
    // Reads one stored line. False (out untouched) for a line of 1024 bytes or more, one that
    // begins with "<", or one that does not have exactly 67 tokens. Band gains are clamped
    // to -60..+30 dB; preamps are taken as they stand.
    static bool parsePresetLine(const QString& line, TL_PRESET_DATA& out);

    // Replaces target with the readable presets of Preset0..Preset99, in key order; gaps and
    // unreadable lines are passed over. A null settings object gives an empty list.
    static void readPresets(QSettings* settings, QVector<TL_PRESET_DATA>& target);
    // Removes the whole group, writes source densely as Preset0, Preset1, ... and writes the
    // file at once. False when the file could not be written (it then stays as it was) or
    // settings is null.
    static bool writePresets(QSettings* settings, const QVector<TL_PRESET_DATA>& source);

    // The keys ("EQProPresets/Preset<n>") of the stored presets whose lines cannot be read (the
    // reader passes them over and the next save drops them). Empty when all can be read.
    static QStringList unreadableKeys(QSettings& settings);

    // Whether a preset of this name can be stored and read back: no double quote in it (the
    // line format cannot carry one) and a line that fits the reader's buffer.
    static bool isStorableName(const QString& name);

    // The longest prefix of token that forms a decimal number, 0 when there is none.
    // Independent of the locale.
    static double leadingNumber(const char* token);
};
