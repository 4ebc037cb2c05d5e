// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "equalizer/eqsound.h"
#include "equalizer/preparejsonstring.h"

#include <QStringList>

#include <memory>

// The equalizer window's band sliders: their names, whether the two channels move together,
// and the hand-over of their values to the equalizer's sound.
class EqBandState
{
public:
    // With sound the sliders drive that one (it must outlive this); without, they own one.
    explicit EqBandState(EqSound* sound);
    ~EqBandState();
    EqBandState(const EqBandState&) = delete;
    EqBandState& operator=(const EqBandState&) = delete;

    EqSound* sound() const { return m_sound; }
    const QStringList& sliderNames() const { return m_sliderNames; }
    bool isLinked() const { return m_linked; }
    void setLinked(bool linked) { m_linked = linked; }

    // A slider's new value (dB) on channel "L" or "R", handed to the sound; a linked left band
    // moves the right one too. The live setting becomes "Custom". False for an unknown slider.
    bool takeSliderValue(const QString& slider, const QString& channel, double value);
    // The panel's rows: every slider at zero; the rows whose values changed, with both
    // channels' applied values.
    EQPresetForQML zeroRows() const;
    EQPresetForQML changedRows(const EqSound::Changes& changes) const;

private:
    std::unique_ptr<EqSound> m_ownSound; // null when the sound was handed in
    EqSound* m_sound;
    QStringList m_sliderNames;
    bool m_linked = true;
};
