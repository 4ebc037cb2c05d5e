// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration file's preset lines: the whole file read through QSettings as the program
// reads the equalizer library ("EQProPresets"), and every line of the input given straight to
// the line parser.
#include "fuzzcommon.h"

#include "equalizer/base/eqpresetstore.h"

#include <QSettings>

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tlfuzz::init();
    return 0;
}

namespace {

void checkPreset(const TL_PRESET_DATA& p)
{
    for (int i = TL_PRESET_DATA::kLeftBand0; i < TL_PRESET_DATA::kValueCount; ++i) {
        const double v = p.values[i];
        if (!(v >= EQPresetStore::kMinBandGain && v <= EQPresetStore::kMaxBandGain))
            __builtin_trap(); // band gains are clamped (NaN included)
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    for (const QByteArray& line : bytes.split('\n')) {
        const QString text = QString::fromUtf8(line);
        TL_PRESET_DATA p;
        if (EQPresetStore::parsePresetLine(text, p)) {
            checkPreset(p);
            // What a stored name can hold is read back as written.
            if (EQPresetStore::isStorableName(p.name)) {
                TL_PRESET_DATA again;
                if (!EQPresetStore::parsePresetLine(EQPresetStore::presetLine(p), again) || again.name != p.name)
                    __builtin_trap();
            }
        }
        EQPresetStore::leadingNumber(line.constData());
    }

    // QSettings keeps files it has read in a cache of its own: a fresh name for every input, so
    // that each one is parsed.
    static unsigned serial = 0;
    const QString ini = tlfuzz::writeInput(QStringLiteral("Tunelance-%1.ini").arg(serial++), data, size);
    {
        QSettings settings(ini, QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        QVector<TL_PRESET_DATA> presets;
        EQPresetStore::readPresets(&settings, presets);
        for (const TL_PRESET_DATA& p : presets)
            checkPreset(p);
    }
    QFile::remove(ini);
    return 0;
}
