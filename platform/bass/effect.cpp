// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bass/effect.h"

#include "platform/bass/bass.h"

#include <cmath>

namespace tlbass {

// Turns BASS effect parameter structures into per-channel gains or filter coefficients and applies
// them in place to interleaved float audio. The setters validate first, then hold the effect's
// mutex while they store the raw values for the getters, refill the back buffer and publish it.
// process() takes up the newest published set at the start of a block without locking the mutex.
// Channel masks hold one bit per channel, cut to the stream's width: with 2 channels the full mask
// is 3, so a selection of 4 gives 0.
uint32_t Effect::channelMask(int lChannel) const
{
    const uint32_t all = (m_channels >= 32) ? 0xffffffffu : ((1u << m_channels) - 1u);
    if (lChannel == BASS_BFX_CHANALL)
        return all;
    return static_cast<uint32_t>(lChannel) & all;
}

// ---- volume --------------------------------------------------------------------------------------

VolumeEffect::VolumeEffect(int priority, double sampleRate, int channels)
    : Effect(BASS_FX_BFX_VOLUME, priority, sampleRate, channels)
{
    for (int k = 0; k < 3; ++k) {
        for (float& g : m_gains.back().gain)
            g = 1.0f;
        m_gains.publish();
    }
    // Takes over the unity gains at once, so a process() call before the first setParameters()
    // finds 1.0 in front() and leaves the audio unchanged.
    m_gains.update();
}

bool VolumeEffect::setParameters(const void* params)
{
    const auto* p = static_cast<const BASS_BFX_VOLUME*>(params);
    // NaN and infinity are refused as well as negative values, while 0 is accepted and silences
    // the selected channels. A refused call leaves the earlier settings in force.
    if (!std::isfinite(p->fVolume) || p->fVolume < 0)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lChannel = p->lChannel;
    m_volume = p->fVolume;
    // BASS_BFX_CHANNONE acts on the whole stream here, although getParameters() still reports the
    // value that was passed in.
    const uint32_t mask = p->lChannel == BASS_BFX_CHANNONE ? channelMask(BASS_BFX_CHANALL) : channelMask(p->lChannel);
    Gains& g = m_gains.back();
    // The back buffer may hold an older set, so unselected channels are written too: mask 2 with
    // volume 0.5 gives 1.0, 0.5, 1.0 and so on.
    for (int c = 0; c < PeakEqBank::kMaxChannels; ++c)
        g.gain[c] = ((mask >> c) & 1u) ? p->fVolume : 1.0f;
    m_gains.publish();
    return true;
}

bool VolumeEffect::getParameters(void* params)
{
    auto* p = static_cast<BASS_BFX_VOLUME*>(params);
    std::lock_guard<std::mutex> lock(m_mutex);
    p->lChannel = m_lChannel;
    p->fVolume = m_volume;
    return true;
}

void VolumeEffect::process(float* data, int frames)
{
    takeReset(); // no history
    m_gains.update();
    const Gains& g = m_gains.front();
    const int ch = m_channels;
    for (int c = 0; c < ch && c < PeakEqBank::kMaxChannels; ++c) {
        const float gain = g.gain[c];
        if (gain == 1.0f)
            continue;
        for (int i = 0; i < frames; ++i)
            data[i * ch + c] *= gain;
    }
}

// ---- peaking EQ ----------------------------------------------------------------------------------

PeakEqEffect::PeakEqEffect(int priority, double sampleRate, int channels)
    : EqEffect(BASS_FX_BFX_PEAKEQ, priority, sampleRate, channels)
{ }

bool PeakEqEffect::setParameters(const void* params)
{
    const auto* p = static_cast<const BASS_BFX_PEAKEQ*>(params);
    if (p->lBand < 0 || p->lBand >= PeakEqBank::kMaxBands)
        return false;
    if (!std::isfinite(p->fBandwidth) || !std::isfinite(p->fQ) || !std::isfinite(p->fCenter) || !std::isfinite(p->fGain)
        || p->fBandwidth < 0 || p->fQ < 0 || p->fCenter < 0)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    BandParams& b = m_params[p->lBand];
    b.used = true;
    b.bandwidth = p->fBandwidth;
    b.q = p->fQ;
    b.centre = p->fCenter;
    b.gain = p->fGain;
    b.lChannel = p->lChannel;
    // One call changes one band, but the buffer to fill may be several sets old, so the whole bank
    // is redesigned from m_params.
    PeakEqBank::Coefficients& c = m_coeffs.back();
    c.count = 0;
    for (int k = 0; k < PeakEqBank::kMaxBands; ++k) {
        const BandParams& bp = m_params[k];
        c.band[k] = bp.used
            ? PeakEqBank::design(m_sampleRate, bp.centre, bp.bandwidth, bp.q, bp.gain, channelMask(bp.lChannel))
            : PeakEqBank::Band {};
        // Ends as the highest used band plus one. With bands 0 and 3 in use it is 4, and bands 1
        // and 2 are passed along as default bands.
        if (bp.used)
            c.count = k + 1;
    }
    m_coeffs.publish();
    return true;
}

bool PeakEqEffect::getParameters(void* params)
{
    auto* p = static_cast<BASS_BFX_PEAKEQ*>(params);
    if (p->lBand < 0 || p->lBand >= PeakEqBank::kMaxBands)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    const BandParams& b = m_params[p->lBand];
    p->fBandwidth = b.bandwidth;
    p->fQ = b.q;
    p->fCenter = b.centre;
    p->fGain = b.gain;
    p->lChannel = b.used ? b.lChannel : 0;
    return true;
}

void EqEffect::process(float* data, int frames)
{
    // The request is consumed here, on the thread that runs the filters, so their history is not
    // cleared in the middle of a block.
    if (takeReset())
        m_bank.clear();
    m_coeffs.update();
    m_bank.process(m_coeffs.front(), data, frames, m_channels);
}

// ---- parametric EQ (one band, all channels) ------------------------------------------------------

ParamEqEffect::ParamEqEffect(int priority, double sampleRate, int channels)
    : EqEffect(BASS_FX_DX8_PARAMEQ, priority, sampleRate, channels)
{ }

bool ParamEqEffect::setParameters(const void* params)
{
    const auto* p = static_cast<const BASS_DX8_PARAMEQ*>(params);
    if (!std::isfinite(p->fCenter) || !std::isfinite(p->fBandwidth) || !std::isfinite(p->fGain) || p->fCenter < 0
        || p->fBandwidth < 0)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_centre = p->fCenter;
    m_bandwidth = p->fBandwidth;
    m_gain = p->fGain;
    PeakEqBank::Coefficients& c = m_coeffs.back();
    c.count = 1;
    // Semitones become octaves by dividing by 12: the default 18 gives 1.5.
    c.band[0]
        = PeakEqBank::design(m_sampleRate, m_centre, m_bandwidth / 12.0, 0, m_gain, channelMask(BASS_BFX_CHANALL));
    m_coeffs.publish();
    return true;
}

bool ParamEqEffect::getParameters(void* params)
{
    auto* p = static_cast<BASS_DX8_PARAMEQ*>(params);
    std::lock_guard<std::mutex> lock(m_mutex);
    p->fCenter = m_centre;
    p->fBandwidth = m_bandwidth;
    p->fGain = m_gain;
    return true;
}

} // namespace tlbass
