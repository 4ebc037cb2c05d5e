// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "equalizer/base/tl_preset_data.h"
#include "platform/bass/bass.h"

#include <mutex>

#include <bitset>

// The 31-band stereo equalizer's sound. It keeps a live set of effects on the playback stream
// and an export set on the export stream (per channel one volume effect, the preamp, and one
// 31-band peaking EQ), the values applied to the live set, the bypass state and a locked copy
// of the live setting for the export thread. The live appliers also write the live setting
// g_tlEQPreset, so the setting and the effects stay in step.
//
// Gains are in dB as the panel shows them; a band's filter gets half the shown gain, the
// preamp is held to the panel's slider range (-60..+30 dB).
// Everything runs on the GUI thread except applyEQLevelDataForExport (export thread).
// Failures of the audio layer are reported through return values, never shown.
class EqSound
{
public:
    // One bit per value of a setting (TL_PRESET_DATA::values index).
    using Changes = std::bitset<TL_PRESET_DATA::kValueCount>;

    // Fills the band table's widths (idempotent), which the effects are set up from.
    EqSound();
    ~EqSound() = default;
    EqSound(const EqSound&) = delete;
    EqSound& operator=(const EqSound&) = delete;

    // Sets the live effects up anew on stream, all flat; applied values 0. False when the audio
    // layer refused one of the four effects.
    bool resetEqualizerFX(HSTREAM stream);
    // The live effects exist (resetEqualizerFX ran).
    bool isInitialized() const;
    HSTREAM stream() const { return m_stream; }
    // Bypass off and the stream forgotten; the effects stay as they are.
    void resetState();

    // Applied values, the live setting's gains and the live effects all to 0 (volumes to unity
    // whatever the bypass state); refreshes the export copy.
    void setZero();

    // One value of the live setting: applied value, live setting, effect. Does not refresh the
    // export copy (refreshExportSnapshot does, once a batch of changes is done).
    void setValue(int index, double dB);
    void applyLiveLeftPreamp(double dB);
    void applyLiveRightPreamp(double dB);
    void applyLiveLeftEQParam(int band, double dB);
    void applyLiveRightEQParam(int band, double dB);

    // Brings the live effects, the applied values and the live setting's gains to setting, value
    // by value where they differ (a NaN always differs); refreshes the export copy when anything
    // changed. Returns the values that changed.
    Changes changeTo(const TL_PRESET_DATA& setting);

    // Switches bypass and re-applies the applied values under it; refreshes the export copy.
    void setBypass(bool bypass);
    bool isBypassed() const { return m_bypass; }
    // Re-applies the applied values to the live effects under the current bypass state;
    // refreshes the export copy.
    void reapply();

    const double* appliedValues() const { return m_appliedValues; }

    // Copies the live setting's gains and the bypass state for the export thread.
    void refreshExportSnapshot();

    // Export thread: sets the export effects up on stream from the live setting and the bypass
    // state as they were last copied on the GUI thread (or from setting, under that bypass
    // state). False when the audio layer refused one of the four effects.
    bool applyEQLevelDataForExport(HSTREAM stream);
    bool applyEQLevelDataForExport(HSTREAM stream, const TL_PRESET_DATA& setting);

    // Adds 31 parametric EQ effects (DirectX style) to stream, keeping no handles.
    void applyCurrentEQSettings(HSTREAM stream);

private:
    void setLivePreamp(HFX fx, int channel, double dB);
    void setLiveBand(HFX fx, int band, double dB, bool logFailure);

    HSTREAM m_stream = 0;
    HFX m_fxEqLeft = 0;
    HFX m_fxEqRight = 0;
    HFX m_fxVolumeLeft = 0;
    HFX m_fxVolumeRight = 0;
    // Touched by the export thread only.
    HFX m_exportFxVolumeLeft = 0;
    HFX m_exportFxVolumeRight = 0;
    HFX m_exportFxEqLeft = 0;
    HFX m_exportFxEqRight = 0;
    double m_appliedValues[TL_PRESET_DATA::kValueCount] = {};
    bool m_bypass = false;

    // What the export thread reads: the live setting's gains and the bypass state, copied on
    // the GUI thread whenever they change.
    mutable std::mutex m_exportLock; // a standard mutex: the thread sanitizer build sees it
    double m_exportValues[TL_PRESET_DATA::kValueCount] = {};
    bool m_exportBypass = false;
};
