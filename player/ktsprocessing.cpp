// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ktsprocessing.h"

#include "kts/kts.h"

#include <algorithm>
#include <cmath>

namespace {
// The output queue holds at most about a second of sound; the history keeps two.
constexpr int kHistorySeconds = 2;
constexpr double kPi = 3.14159265358979323846;
} // namespace

KtsProcessing::KtsProcessing() = default;

KtsProcessing::~KtsProcessing() = default;

void KtsProcessing::setFormat(int channels, int rate)
{
    channels = std::max(1, std::min(channels, 2));
    rate = std::max(0, std::min(rate, 384000));
    if (channels == m_channels && rate == m_rate)
        return;
    m_channels = channels;
    m_rate = rate;
    m_capacity = int64_t(rate) * kHistorySeconds;
    m_ring.assign(size_t(m_capacity) * size_t(channels), 0.0f);
    m_from.assign(size_t(std::max(1, fadeFrames())) * size_t(channels), 0.0f);
    m_count = 0;
    m_fadeCount = m_fadeAt = 0;
}

void KtsProcessing::restart(uint64_t streamFrame, bool takeOver)
{
    m_fadeCount = m_fadeAt = 0;
    if (takeOver)
        m_fadeCount = copyHeld(streamFrame, m_from);
    m_end = streamFrame;
    m_shift = 0;
    m_count = 0;
}

void KtsProcessing::restartFrom(uint64_t heardFrame, uint64_t streamFrame)
{
    m_fadeAt = 0;
    m_fadeCount = copyHeld(heardFrame, m_from);
    m_end = streamFrame;
    m_shift = 0;
    m_count = 0;
}

void KtsProcessing::restartFromSilence(uint64_t streamFrame)
{
    restart(streamFrame, false);
    if (m_channels <= 0)
        return;
    m_fadeCount = fadeFrames();
    std::fill(m_from.begin(), m_from.begin() + std::ptrdiff_t(size_t(m_fadeCount) * size_t(m_channels)), 0.0f);
}

void KtsProcessing::rebase(uint64_t frames)
{
    frames = std::min(frames, m_end);
    m_end -= frames;
    m_shift += frames;
}

int KtsProcessing::copyHeld(uint64_t from, std::vector<float>& out) const
{
    if (m_capacity <= 0 || from >= m_end || m_end - from > uint64_t(m_count))
        return 0;
    const int n = int(std::min<uint64_t>(m_end - from, uint64_t(fadeFrames())));
    out.resize(std::max(out.size(), size_t(n) * size_t(m_channels)));
    for (int i = 0; i < n; ++i) {
        const float* src = &m_ring[size_t((from + m_shift + uint64_t(i)) % uint64_t(m_capacity)) * size_t(m_channels)];
        std::copy(src, src + m_channels, &out[size_t(i) * size_t(m_channels)]);
    }
    return n;
}

int KtsProcessing::fadeOut(uint64_t heardFrame, std::vector<float>& out) const
{
    const int n = copyHeld(heardFrame, out);
    const int full = std::max(1, fadeFrames());
    for (int i = 0; i < n; ++i) {
        const float w = float(0.5 + 0.5 * std::cos(kPi * (double(i) + 0.5) / double(full)));
        for (int ch = 0; ch < m_channels; ++ch)
            out[size_t(i) * size_t(m_channels) + size_t(ch)] *= w;
    }
    return n;
}

const float* KtsProcessing::prepare(const float* data, int frames)
{
    if (fadePending() <= 0 || frames <= 0 || !data)
        return data;
    const size_t samples = size_t(frames) * size_t(m_channels);
    if (m_faded.size() < samples)
        m_faded.resize(samples);
    std::copy(data, data + samples, m_faded.begin());
    // A raised-cosine fade over the whole fade length: the old sound's part falls as the new one's
    // rises. The old sound may end earlier (the history held less); the new one then takes over
    // whole from there.
    const int full = std::max(1, fadeFrames());
    const int n = std::min(frames, fadePending());
    if (m_fadeAt == 0)
        measureSeam(n);
    for (int i = 0; i < n; ++i) {
        const int at = m_fadeAt + i;
        const double w = 0.5 - 0.5 * std::cos(kPi * (double(at) + 0.5) / double(full));
        const float g = float(seamGain(w));
        const float a = g * float(1.0 - w), b = g * float(w);
        for (int ch = 0; ch < m_channels; ++ch) {
            float& x = m_faded[size_t(i) * size_t(m_channels) + size_t(ch)];
            x = b * x + a * m_from[size_t(at) * size_t(m_channels) + size_t(ch)];
        }
    }
    m_fadeAt += n;
    return m_faded.data();
}

void KtsProcessing::measureSeam(int frames)
{
    // The old and the new sound over the frames both hold at the seam: their powers and how much
    // they move together. Two stretchers (another key, another quality, a restarted one) bring the
    // same tone out at unrelated phases: played half and half, a tone half a cycle apart from
    // itself cancels (a dip of -8 to -11 dB over a few ms in the middle of the fade).
    m_oldPower = m_newPower = m_crossPower = 0;
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < m_channels; ++ch) {
            const double o = m_from[size_t(i) * size_t(m_channels) + size_t(ch)];
            const double x = m_faded[size_t(i) * size_t(m_channels) + size_t(ch)];
            m_oldPower += o * o;
            m_newPower += x * x;
            m_crossPower += o * x;
        }
}

double KtsProcessing::seamGain(double w) const
{
    // The mix (1 - w) old + w new is lifted to the power the two sounds have at that point of the
    // fade, (1 - w) old power + w new power; sounds that add in phase need no lift, sounds that
    // cancel would need an unbounded one, so it stops at 4 (12 dB). A fade from or into silence
    // keeps its own shape.
    const double floor = 1e-9 * double(std::max(1, fadeFrames()) * std::max(1, m_channels));
    if (m_oldPower <= floor || m_newPower <= floor)
        return 1.0;
    const double mixed = (1.0 - w) * (1.0 - w) * m_oldPower + w * w * m_newPower + 2.0 * w * (1.0 - w) * m_crossPower;
    const double wanted = (1.0 - w) * m_oldPower + w * m_newPower;
    if (mixed <= wanted / 16.0)
        return 4.0;
    return std::max(1.0, std::sqrt(wanted / mixed));
}

void KtsProcessing::handedOut(const float* data, int frames)
{
    if (m_capacity <= 0 || !data || frames <= 0)
        return;
    // Only the newest capacity frames can be kept.
    const int64_t skip = std::max<int64_t>(0, int64_t(frames) - m_capacity);
    for (int64_t i = skip; i < frames;) {
        // Up to the end of the ring, then on from its start.
        const int64_t at = int64_t((m_end + m_shift + uint64_t(i)) % uint64_t(m_capacity));
        const int64_t n = std::min<int64_t>(frames - i, m_capacity - at);
        const float* src = data + size_t(i) * size_t(m_channels);
        std::copy(src, src + size_t(n) * size_t(m_channels), &m_ring[size_t(at) * size_t(m_channels)]);
        i += n;
    }
    m_end += uint64_t(frames);
    m_count = std::min(m_capacity, m_count + frames);
}

uint64_t KtsProcessing::settleFrames(bool ehq, int rate, float key)
{
    // The layouts the player creates the engine with for HQ and EHQ.
    const long frames = KtsSettleFrames(ehq ? kKtsLambda3 : kKtsLambdaPreview, float(rate), std::pow(2.0L, key / 12.0L));
    return frames > 0 ? uint64_t(frames) : 0;
}
