// SPDX-License-Identifier: GPL-3.0-or-later
#include "equalizer/ui/eqbandstate.h"

#include "base/cglobals.h"
#include "equalizer/base/eqprobanddata.h"

// m_sound reads m_ownSound, so m_ownSound must stay declared before it: members are initialised in
// declaration order.
EqBandState::EqBandState(EqSound* sound)
    : m_ownSound(sound ? nullptr : std::make_unique<EqSound>())
    , m_sound(sound ? sound : m_ownSound.get())
    , m_sliderNames(eqSliderNames())
{ }

EqBandState::~EqBandState() = default;

bool EqBandState::takeSliderValue(const QString& slider, const QString& channel, double value)
{
    const int k = m_sliderNames.indexOf(slider);
    if (k < 0)
        return false;
    // Name index 3 on "L" sets kLeftBand0 + 2 and, when linked, kRightBand0 + 2. The link works
    // one way and skips the preamps: any channel other than "L" changes the right side alone.
    if (channel == QLatin1String("L")) {
        if (k == 0) {
            m_sound->setValue(TL_PRESET_DATA::kLeftPreamp, value);
        } else {
            m_sound->setValue(TL_PRESET_DATA::kLeftBand0 + k - 1, value);
            if (m_linked)
                m_sound->setValue(TL_PRESET_DATA::kRightBand0 + k - 1, value);
        }
    } else {
        m_sound->setValue(k == 0 ? TL_PRESET_DATA::kRightPreamp : TL_PRESET_DATA::kRightBand0 + k - 1, value);
    }
    // Reached only for a known slider, so an unknown one leaves the live preset's name alone.
    g_tlEQPreset.name = QStringLiteral("Custom");
    m_sound->refreshExportSnapshot();
    return true;
}

EQPresetForQML EqBandState::zeroRows() const
{
    EQPresetForQML set;
    set.name = QString();
    for (const QString& n : m_sliderNames) {
        set.valuesL.insert(n, 0.0);
        set.valuesR.insert(n, 0.0);
    }
    return set;
}

EQPresetForQML EqBandState::changedRows(const EqSound::Changes& changes) const
{
    EQPresetForQML set;
    const double* a = m_sound->appliedValues();
    auto tell = [&](const QString& slider, int l, int r) {
        // A change on either side reports both, so a row never arrives with one channel missing.
        if (changes.test(static_cast<size_t>(l)) || changes.test(static_cast<size_t>(r))) {
            set.valuesL.insert(slider, a[l]);
            set.valuesR.insert(slider, a[r]);
        }
    };
    // Name 0 is the preamp, so band b uses name b + 1. A list that is too short yields an empty
    // key.
    tell(m_sliderNames.value(0), TL_PRESET_DATA::kLeftPreamp, TL_PRESET_DATA::kRightPreamp);
    for (int b = 0; b < kEqBandCount; ++b)
        tell(m_sliderNames.value(b + 1), TL_PRESET_DATA::kLeftBand0 + b, TL_PRESET_DATA::kRightBand0 + b);
    return set;
}
