// SPDX-License-Identifier: GPL-3.0-or-later
#include "equalizer/eqsound.h"

#include "base/cglobals.h"
#include "base/sourcefile.h"
#include "equalizer/base/eqprobanddata.h"

#include <QDebug>
#include <QString>

#include <algorithm>
#include <iterator>

namespace {

// The preamp effect is held to the panel's slider range, whatever an edited file asks for.
constexpr double kMinPreamp = -60.0;
constexpr double kMaxPreamp = 30.0;

// Clamps first, then converts to a linear factor relative to 1.0: 0 dB gives 1.0, and a request
// for 40 dB is treated as 30. The argument order also settles a NaN, since std::max then returns
// its first argument, -60 dB.
float preampLevel(double dB)
{
    return static_cast<float>(BASSDBToLevel(static_cast<float>(std::min(kMaxPreamp, std::max(kMinPreamp, dB))), 1.0f));
}

bool differs(double a, double b)
{
    return !(a == b); // a NaN always differs
}

// A macro rather than a function so that __LINE__ is the line of the calling statement.
#define EQ_DEBUG(op) qDebug() << TL_SOURCE_FILE << __LINE__ << op << ":"

} // namespace

EqSound::EqSound()
{
    // Without this the octaves column would still be 0 when resetEqualizerFX passes it to the
    // filters as their bandwidth.
    computeEqProBandWidths();
}

// Looks at the left volume handle alone; whether all four effects were created is told by the
// result of resetEqualizerFX. resetState keeps the handles, so this stays true after it.
bool EqSound::isInitialized() const
{
    return m_fxVolumeLeft != 0;
}

void EqSound::resetState()
{
    m_bypass = false;
    m_stream = 0;
}

// Bypass replaces the level with unity gain here, at the last step, so the dB value the caller has
// stored is not lost.
void EqSound::setLivePreamp(HFX fx, int channel, double dB)
{
    BASS_BFX_VOLUME p;
    p.lChannel = channel;
    p.fVolume = m_bypass ? 1.0f : preampLevel(dB);
    BASS_FXSetParameters(fx, &p);
}

void EqSound::setLiveBand(HFX fx, int band, double dB, bool logFailure)
{
    // Reads the band's present parameters first so that centre, bandwidth and channel survive the
    // write, and only the gain changes.
    BASS_BFX_PEAKEQ p;
    // The band number selects which filter BASS_FXGetParameters reports, so it has to be set
    // before the call.
    p.lBand = band;
    BASS_FXGetParameters(fx, &p);
    p.lBand = band;
    // The filter gets half of the shown gain: a slider at +12 dB sets +6 dB.
    p.fGain = m_bypass ? 0.0f : static_cast<float>(dB * 0.5);
    if (!BASS_FXSetParameters(fx, &p) && logFailure)
        qDebug() << "BASS_FXSetParameters error";
}

// Routes by index range: 0 and 1 are the preamps, 19 is left band 17 (19 - 2) and 50 is right band
// 17 (50 - 33).
void EqSound::setValue(int index, double dB)
{
    if (index < 0 || index >= TL_PRESET_DATA::kValueCount)
        return;
    // Recorded even while bypass is on, so that reapply can bring the value back when bypass ends.
    m_appliedValues[index] = dB;
    if (index == TL_PRESET_DATA::kLeftPreamp)
        applyLiveLeftPreamp(dB);
    else if (index == TL_PRESET_DATA::kRightPreamp)
        applyLiveRightPreamp(dB);
    else if (index < TL_PRESET_DATA::kRightBand0)
        applyLiveLeftEQParam(index - TL_PRESET_DATA::kLeftBand0, dB);
    else
        applyLiveRightEQParam(index - TL_PRESET_DATA::kRightBand0, dB);
}

// Stores the requested dB unclamped in the live setting; the limit is applied only on the way to
// the effect. m_appliedValues is written by setValue, not here.
void EqSound::applyLiveLeftPreamp(double dB)
{
    g_tlEQPreset.values[TL_PRESET_DATA::kLeftPreamp] = dB;
    setLivePreamp(m_fxVolumeLeft, BASS_BFX_CHAN_1, dB);
}

void EqSound::applyLiveRightPreamp(double dB)
{
    g_tlEQPreset.values[TL_PRESET_DATA::kRightPreamp] = dB;
    setLivePreamp(m_fxVolumeRight, BASS_BFX_CHAN_2, dB);
}

void EqSound::applyLiveLeftEQParam(int band, double dB)
{
    // Without the check, band 31 would give index 33, which is the right channel's band 0.
    if (band < 0 || band >= kEqBandCount)
        return;
    g_tlEQPreset.values[TL_PRESET_DATA::kLeftBand0 + band] = dB;
    setLiveBand(m_fxEqLeft, band, dB, false);
}

void EqSound::applyLiveRightEQParam(int band, double dB)
{
    // Here band 31 would give index 64, one past the end of the array.
    if (band < 0 || band >= kEqBandCount)
        return;
    g_tlEQPreset.values[TL_PRESET_DATA::kRightBand0 + band] = dB;
    setLiveBand(m_fxEqRight, band, dB, true);
}

// Runs on the GUI thread, which owns g_tlEQPreset and m_bypass, so the export thread only ever
// reads the copies made under the lock.
void EqSound::refreshExportSnapshot()
{
    std::lock_guard<std::mutex> lock(m_exportLock);
    std::copy(std::begin(g_tlEQPreset.values), std::end(g_tlEQPreset.values), std::begin(m_exportValues));
    m_exportBypass = m_bypass;
}

bool EqSound::resetEqualizerFX(HSTREAM stream)
{
    EQ_DEBUG("resetEqualizerFX") << "dwBassStream"
                                 << ":" << stream;
    m_stream = stream;
    for (HFX* fx : {&m_fxVolumeLeft, &m_fxVolumeRight, &m_fxEqLeft, &m_fxEqRight}) {
        if (*fx) {
            BASS_ChannelRemoveFX(stream, *fx);
            *fx = 0;
        }
    }
    // Clears the state of the effects on the stream before the new ones are attached.
    BASS_FXReset(stream);
    m_fxVolumeLeft = BASS_ChannelSetFX(stream, BASS_FX_BFX_VOLUME, 0);
    m_fxVolumeRight = BASS_ChannelSetFX(stream, BASS_FX_BFX_VOLUME, 0);
    m_fxEqLeft = BASS_ChannelSetFX(stream, BASS_FX_BFX_PEAKEQ, 0);
    m_fxEqRight = BASS_ChannelSetFX(stream, BASS_FX_BFX_PEAKEQ, 0);

    BASS_BFX_VOLUME vol {BASS_BFX_CHAN_1, 1.0f};
    BASS_FXSetParameters(m_fxVolumeLeft, &vol);
    vol.lChannel = BASS_BFX_CHAN_2;
    BASS_FXSetParameters(m_fxVolumeRight, &vol);
    for (int b = 0; b < kEqBandCount; ++b) {
        // The width is given in octaves, so the Q field stays 0. Gain 0 makes each band flat until
        // a value is applied.
        BASS_BFX_PEAKEQ eq {b, g_eqProBandData[b].octaves, 0.0f, g_eqProBandData[b].centre, 0.0f, BASS_BFX_CHAN_1};
        BASS_FXSetParameters(m_fxEqLeft, &eq);
        // The same record serves the right channel; only the channel differs.
        eq.lChannel = BASS_BFX_CHAN_2;
        BASS_FXSetParameters(m_fxEqRight, &eq);
    }
    // Matches the flat effects just created. The live setting is left alone, so a following
    // changeTo with it applies each gain that is not 0 and skips the others.
    std::fill(std::begin(m_appliedValues), std::end(m_appliedValues), 0.0);
    // BASS returns handle 0 when an effect cannot be created.
    return m_fxVolumeLeft && m_fxVolumeRight && m_fxEqLeft && m_fxEqRight;
}

void EqSound::setZero()
{
    std::fill(std::begin(m_appliedValues), std::end(m_appliedValues), 0.0);
    std::fill(std::begin(g_tlEQPreset.values), std::end(g_tlEQPreset.values), 0.0);
    // Unity is also what 0 dB converts to, so the volumes agree with the zeroed values whether or
    // not bypass is on.
    BASS_BFX_VOLUME vol {BASS_BFX_CHAN_1, 1.0f};
    BASS_FXSetParameters(m_fxVolumeLeft, &vol);
    vol.lChannel = BASS_BFX_CHAN_2;
    BASS_FXSetParameters(m_fxVolumeRight, &vol);
    for (int b = 0; b < kEqBandCount; ++b) {
        BASS_BFX_PEAKEQ eq;
        eq.lBand = b;
        BASS_FXGetParameters(m_fxEqLeft, &eq);
        eq.lBand = b;
        eq.fGain = 0.0f;
        BASS_FXSetParameters(m_fxEqLeft, &eq);
        // The right side goes through the live applier: half of 0 is 0 with or without bypass, and
        // a failure is logged.
        applyLiveRightEQParam(b, 0.0);
    }
    refreshExportSnapshot();
}

void EqSound::setBypass(bool bypass)
{
    // The flag has to change before reapply, because setLiveBand and setLivePreamp read it. A band
    // at +8 dB goes to 0 in the filter when bypass is switched on and back to +4 when it is
    // switched off.
    m_bypass = bypass;
    reapply();
}

// Works from m_appliedValues and calls the low-level setters, so the live setting is not written.
void EqSound::reapply()
{
    for (int b = 0; b < kEqBandCount; ++b) {
        setLiveBand(m_fxEqLeft, b, m_appliedValues[TL_PRESET_DATA::kLeftBand0 + b], false);
        setLiveBand(m_fxEqRight, b, m_appliedValues[TL_PRESET_DATA::kRightBand0 + b], false);
    }
    setLivePreamp(m_fxVolumeLeft, BASS_BFX_CHAN_1, m_appliedValues[TL_PRESET_DATA::kLeftPreamp]);
    setLivePreamp(m_fxVolumeRight, BASS_BFX_CHAN_2, m_appliedValues[TL_PRESET_DATA::kRightPreamp]);
    refreshExportSnapshot();
}

// Compares with what was last applied, not with g_tlEQPreset, so passing the live setting itself
// still updates effects that lag behind it.
EqSound::Changes EqSound::changeTo(const TL_PRESET_DATA& setting)
{
    // setting may be the live setting itself; each value is read before it is applied.
    Changes changes;
    auto apply = [&](int index) {
        if (differs(setting.values[index], m_appliedValues[index])) {
            setValue(index, setting.values[index]);
            changes.set(static_cast<size_t>(index));
        }
    };
    apply(TL_PRESET_DATA::kLeftPreamp);
    apply(TL_PRESET_DATA::kRightPreamp);
    for (int b = 0; b < kEqBandCount; ++b) {
        apply(TL_PRESET_DATA::kLeftBand0 + b);
        apply(TL_PRESET_DATA::kRightBand0 + b);
    }
    // One refresh after the whole batch, since setValue does not make one.
    if (changes.any())
        refreshExportSnapshot();
    return changes;
}

bool EqSound::applyEQLevelDataForExport(HSTREAM stream)
{
    TL_PRESET_DATA snapshot;
    {
        // The inner scope releases the lock before the overload below is called. That overload
        // locks the same non-recursive mutex, so holding it across the call would deadlock.
        std::lock_guard<std::mutex> lock(m_exportLock);
        std::copy(std::begin(m_exportValues), std::end(m_exportValues), std::begin(snapshot.values));
    }
    return applyEQLevelDataForExport(stream, snapshot);
}

bool EqSound::applyEQLevelDataForExport(HSTREAM stream, const TL_PRESET_DATA& setting)
{
    bool bypass;
    {
        // Only the flag is copied under the lock, so the GUI thread does not wait while the
        // effects are being set up.
        std::lock_guard<std::mutex> lock(m_exportLock);
        bypass = m_exportBypass;
    }
    EQ_DEBUG("applyEQLevelDataForExport") << "Remove FX";
    for (HFX* fx : {&m_exportFxVolumeLeft, &m_exportFxVolumeRight, &m_exportFxEqLeft, &m_exportFxEqRight}) {
        if (*fx) {
            BASS_ChannelRemoveFX(stream, *fx);
            *fx = 0;
        }
    }
    EQ_DEBUG("applyEQLevelDataForExport") << "Performing master reset";
    BASS_FXReset(stream);
    EQ_DEBUG("applyEQLevelDataForExport") << "Setup the Volume and EQ with BASS";
    m_exportFxVolumeLeft = BASS_ChannelSetFX(stream, BASS_FX_BFX_VOLUME, 0);
    m_exportFxVolumeRight = BASS_ChannelSetFX(stream, BASS_FX_BFX_VOLUME, 0);
    m_exportFxEqLeft = BASS_ChannelSetFX(stream, BASS_FX_BFX_PEAKEQ, 0);
    m_exportFxEqRight = BASS_ChannelSetFX(stream, BASS_FX_BFX_PEAKEQ, 0);

    // Uses the same clamp and the same unity level under bypass as the live preamp, so the export
    // sounds like the playback.
    BASS_BFX_VOLUME vol {BASS_BFX_CHAN_1, bypass ? 1.0f : preampLevel(setting.values[TL_PRESET_DATA::kLeftPreamp])};
    BASS_FXSetParameters(m_exportFxVolumeLeft, &vol);
    vol = {BASS_BFX_CHAN_2, bypass ? 1.0f : preampLevel(setting.values[TL_PRESET_DATA::kRightPreamp])};
    BASS_FXSetParameters(m_exportFxVolumeRight, &vol);
    for (int b = 0; b < kEqBandCount; ++b) {
        const EQPRO_BAND_DATA& d = g_eqProBandData[b];
        EQ_DEBUG("applyEQLevelDataForExport") << QStringLiteral("Applying EQ for left channel for band #%1").arg(b);
        EQ_DEBUG("applyEQLevelDataForExport") << QStringLiteral("BASS_FXSetParameters %1").arg(m_exportFxEqLeft);
        // The halving has to match the one in setLiveBand; +12 dB in the setting becomes +6 dB
        // here as well.
        const float left = bypass ? 0.0f : static_cast<float>(0.5 * setting.values[TL_PRESET_DATA::kLeftBand0 + b]);
        BASS_BFX_PEAKEQ eq {b, d.octaves, 0.0f, d.centre, left, BASS_BFX_CHAN_1};
        BASS_FXSetParameters(m_exportFxEqLeft, &eq);
        EQ_DEBUG("applyEQLevelDataForExport") << QStringLiteral("Applying EQ for right channel for band #%1").arg(b);
        EQ_DEBUG("applyEQLevelDataForExport") << QStringLiteral("BASS_FXSetParameters %1").arg(m_exportFxEqRight);
        eq.fGain = bypass ? 0.0f : static_cast<float>(0.5 * setting.values[TL_PRESET_DATA::kRightBand0 + b]);
        eq.lChannel = BASS_BFX_CHAN_2;
        BASS_FXSetParameters(m_exportFxEqRight, &eq);
    }
    return m_exportFxVolumeLeft && m_exportFxVolumeRight && m_exportFxEqLeft && m_exportFxEqRight;
}

void EqSound::applyCurrentEQSettings(HSTREAM stream)
{
    float centre = 20000.0f;
    for (int b = kEqBandCount - 1; b >= 0; --b) {
        const HFX fx = BASS_ChannelSetFX(stream, BASS_FX_DX8_PARAMEQ, 0);
        BASS_DX8_PARAMEQ p;
        p.fCenter = centre;
        // This effect takes its bandwidth in semitones, so 12 is one octave.
        p.fBandwidth = 12.0f;
        p.fGain = m_bypass ? 0.0f : static_cast<float>(-m_appliedValues[TL_PRESET_DATA::kLeftBand0 + b]);
        BASS_FXSetParameters(fx, &p);
        centre = std::max(20.0f, centre / 2.0f);
    }
}
