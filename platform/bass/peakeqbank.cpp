// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bass/peakeqbank.h"

#include <algorithm>
#include <cmath>

namespace tlbass {

PeakEqBank::Band PeakEqBank::design(
    double sampleRate, double centreHz, double bandwidthOctaves, double q, double gainDb, uint32_t channelMask)
{
    Band b;
    if (!(sampleRate > 0) || !(centreHz > 0) || !(centreHz < sampleRate / 2) || !std::isfinite(gainDb) || gainDb == 0.0
        || channelMask == 0)
        return b;
    if (!(q > 0) && !(bandwidthOctaves > 0))
        return b;
    const double w0 = 2.0 * M_PI * centreHz / sampleRate;
    const double sn = std::sin(w0);
    const double cs = std::cos(w0);
    // The bilinear transform squeezes the frequency axis towards half the sample rate: a band
    // designed with its analogue width comes out narrower the higher it lies (a third of an
    // octave at 16 kHz would shrink to a ninth at 44.1 kHz). The centre is pre-warped by the
    // cookbook form itself; the width is pre-warped through the band's lower edge, which always
    // lies below half the sample rate: the analogue band reaches from that edge, warped, to its
    // mirror about the warped centre. The centre and its gain stay exact, the lower edge lands
    // where it is set, and the upper one as far up as the transform lets it (which never lifts
    // frequencies beyond the band, as widening it by the ratio w0 / sin(w0) would near the top).
    if (!(q > 0)) {
        const double lower = std::tan(w0 / 2.0 / std::exp2(bandwidthOctaves / 2.0));
        const double ratio = std::tan(w0 / 2.0) / lower; // the warped centre over the warped lower edge
        q = 1.0 / (ratio - 1.0 / ratio);
    }
    const double alpha = sn / (2.0 * q);
    if (!std::isfinite(alpha) || !(alpha > 0))
        return b;
    const double a = std::pow(10.0, gainDb / 40.0);
    const double a0 = 1.0 + alpha / a;
    b.b0 = (1.0 + alpha * a) / a0;
    b.b1 = (-2.0 * cs) / a0;
    b.b2 = (1.0 - alpha * a) / a0;
    b.a1 = (-2.0 * cs) / a0;
    b.a2 = (1.0 - alpha / a) / a0;
    b.channelMask = channelMask;
    return b;
}

void PeakEqBank::process(const Coefficients& c, float* data, int frames, int channels)
{
    frames = std::min(frames, kMaxBlock);
    channels = std::min(channels, kMaxChannels);
    const int count = std::min(c.count, kMaxBands);
    for (int ch = 0; ch < channels; ++ch) {
        bool any = false;
        for (int k = 0; k < count && !any; ++k)
            any = (c.band[k].channelMask >> ch) & 1u;
        if (!any)
            continue;
        for (int i = 0; i < frames; ++i)
            m_work[i] = data[i * channels + ch];
        for (int k = 0; k < count; ++k) {
            const Band& b = c.band[k];
            if (!((b.channelMask >> ch) & 1u))
                continue;
            double z1 = m_state[k][ch].z1;
            double z2 = m_state[k][ch].z2;
            for (int i = 0; i < frames; ++i) {
                const double x = m_work[i];
                const double y = b.b0 * x + z1;
                z1 = b.b1 * x - b.a1 * y + z2;
                z2 = b.b2 * x - b.a2 * y;
                m_work[i] = y;
            }
            // Guards: history that is not finite is cleared, and history decayed to the
            // denormal range is flushed so that silence does not slow the filters down.
            if (!std::isfinite(z1) || !std::isfinite(z2) || (std::fabs(z1) < 1e-30 && std::fabs(z2) < 1e-30))
                z1 = z2 = 0;
            m_state[k][ch].z1 = z1;
            m_state[k][ch].z2 = z2;
        }
        for (int i = 0; i < frames; ++i)
            data[i * channels + ch] = static_cast<float>(m_work[i]);
    }
}

void PeakEqBank::clear()
{
    for (auto& row : m_state)
        for (auto& s : row)
            s = State {};
}

} // namespace tlbass
