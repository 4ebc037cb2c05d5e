// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bass/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tlbass {

namespace {
double sinc(double x)
{
    if (std::fabs(x) < 1e-12)
        return 1.0;
    return std::sin(M_PI * x) / (M_PI * x);
}
// Blackman window over [0, 1].
double window(double u)
{
    if (u < 0 || u > 1)
        return 0;
    return 0.42 - 0.5 * std::cos(2 * M_PI * u) + 0.08 * std::cos(4 * M_PI * u);
}
} // namespace

void Resampler::configure(double inRate, double outRate, int channels)
{
    m_channels = channels;
    m_bypass = !(inRate > 0) || !(outRate > 0) || inRate == outRate;
    m_step = m_bypass ? 1.0 : inRate / outRate;
    if (m_bypass)
        return;
    const double cutoff = std::min(1.0, outRate / inRate) * 0.92;
    m_table.assign(static_cast<size_t>(kPhases + 1) * kTaps, 0.0f);
    // Tap k of phase p weighs input frame (i - kTaps/2 + 1 + k) for an output at i + p/kPhases.
    for (int p = 0; p <= kPhases; ++p) {
        const double frac = static_cast<double>(p) / kPhases;
        double sum = 0;
        for (int k = 0; k < kTaps; ++k) {
            const double x = (k - kTaps / 2 + 1) - frac;
            const double w = window((x + kTaps / 2.0) / kTaps);
            const double v = cutoff * sinc(cutoff * x) * w;
            m_table[static_cast<size_t>(p) * kTaps + k] = static_cast<float>(v);
            sum += v;
        }
        // Unity gain at DC for every phase.
        for (int k = 0; k < kTaps; ++k)
            m_table[static_cast<size_t>(p) * kTaps + k]
                = static_cast<float>(m_table[static_cast<size_t>(p) * kTaps + k] / sum);
    }
    m_capacityFrames = kTaps + kMaxPull;
    m_in.assign(static_cast<size_t>(m_capacityFrames) * channels, 0.0f);
    // History of silence so that the first output lines up with the first input frame.
    m_inFrames = kTaps / 2 - 1;
    m_t = kTaps / 2 - 1;
}

int Resampler::process(float* out, int outFrames, Pull pull, void* ctx)
{
    const int ch = m_channels;
    int produced = 0;
    while (produced < outFrames) {
        int i = static_cast<int>(m_t);
        if (i + kTaps / 2 + 1 > m_inFrames) { // the next output reads past what is buffered
            // Drop history no longer needed, then pull what the remaining outputs need.
            const int keepFrom = std::max(0, i - kTaps / 2 + 1);
            if (keepFrom > 0) {
                std::memmove(m_in.data(), m_in.data() + static_cast<size_t>(keepFrom) * ch,
                    static_cast<size_t>(m_inFrames - keepFrom) * ch * sizeof(float));
                m_inFrames -= keepFrom;
                m_t -= keepFrom;
                i -= keepFrom;
            }
            // Frames of m_in the last output of this call reads; pulling no further keeps the
            // look-ahead (audio consumed but not yet heard) at kTaps / 2 frames.
            const int lastNeed = static_cast<int>(m_t + (outFrames - produced - 1) * m_step) + kTaps / 2 + 1;
            const int room = m_capacityFrames - m_inFrames;
            const int need = i + kTaps / 2 + 1;
            const int ask = std::min(room, std::max(need, lastNeed) - m_inFrames);
            const int got = ask > 0 ? pull(ctx, m_in.data() + static_cast<size_t>(m_inFrames) * ch, ask) : 0;
            m_inFrames += std::max(0, got);
            if (i + kTaps / 2 + 1 > m_inFrames)
                break; // input ran dry
        }
        const double frac = m_t - i;
        const double pos = frac * kPhases;
        const int p = std::min(kPhases - 1, static_cast<int>(pos));
        const float mix = static_cast<float>(pos - p);
        const float* h0 = &m_table[static_cast<size_t>(p) * kTaps];
        const float* h1 = h0 + kTaps;
        const float* x = m_in.data() + static_cast<size_t>(i - kTaps / 2 + 1) * ch;
        for (int c = 0; c < ch; ++c) {
            float a = 0, b = 0;
            for (int k = 0; k < kTaps; ++k) {
                const float s = x[k * ch + c];
                a += h0[k] * s;
                b += h1[k] * s;
            }
            out[produced * ch + c] = a + (b - a) * mix;
        }
        ++produced;
        m_t += m_step;
    }
    return produced;
}

} // namespace tlbass
