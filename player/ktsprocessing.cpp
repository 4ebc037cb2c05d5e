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
    m_from.assign(size_t(std::max(1, 2 * fadeFrames())) * size_t(channels), 0.0f);
    m_count = 0;
    m_fadeCount = m_fadeAt = 0;
    m_fromKept = false;
}

void KtsProcessing::restart(uint64_t streamFrame, bool takeOver)
{
    const int held = takeOver ? takeOverFrom(streamFrame) : 0;
    startFade(held, streamFrame);
}

void KtsProcessing::restartFrom(uint64_t heardFrame, uint64_t streamFrame)
{
    startFade(takeOverFrom(heardFrame), streamFrame);
}

int KtsProcessing::takeOverFrom(uint64_t heardFrame)
{
    // Restarted again where the last restart began, before the output took any of what followed
    // it: the sound heard up to that frame is still the one the last fade started from, and the
    // new sound fades over from that. The history holds the last restart's fade, a mix of that
    // sound and a new one at another phase: each restart between two ticks (keys clicked in a
    // row) would add one more rendering to the mix (three clicks dipped to -5.7 dB).
    if (m_fromKept && m_held > 0 && heardFrame == m_fadeStart)
        return m_held;
    return copyHeld(heardFrame, 2 * fadeFrames(), m_from);
}

void KtsProcessing::startFade(int held, uint64_t streamFrame)
{
    // The fade may start later once the new sound is there to compare (see measureSeam).
    m_held = held;
    m_fadeCount = std::min(held, fadeFrames());
    m_fadeAt = 0;
    m_delay = 0;
    m_fadeStart = streamFrame;
    m_fromKept = true;
    m_end = streamFrame;
    m_shift = 0;
    m_count = 0;
}

void KtsProcessing::restartFromSilence(uint64_t streamFrame)
{
    restart(streamFrame, false);
    if (m_channels <= 0)
        return;
    m_fadeCount = m_held = fadeFrames();
    std::fill(m_from.begin(), m_from.begin() + std::ptrdiff_t(size_t(m_fadeCount) * size_t(m_channels)), 0.0f);
}

void KtsProcessing::rebase(uint64_t frames)
{
    frames = std::min(frames, m_end);
    m_end -= frames;
    m_shift += frames;
    m_fromKept = false;
}

int KtsProcessing::copyHeld(uint64_t from, int most, std::vector<float>& out) const
{
    if (m_capacity <= 0 || most <= 0 || from >= m_end || m_end - from > uint64_t(m_count))
        return 0;
    const int n = int(std::min<uint64_t>(m_end - from, uint64_t(most)));
    out.resize(std::max(out.size(), size_t(n) * size_t(m_channels)));
    for (int i = 0; i < n; ++i) {
        const float* src = &m_ring[size_t((from + m_shift + uint64_t(i)) % uint64_t(m_capacity)) * size_t(m_channels)];
        std::copy(src, src + m_channels, &out[size_t(i) * size_t(m_channels)]);
    }
    return n;
}

int KtsProcessing::fadeOut(uint64_t heardFrame, std::vector<float>& out) const
{
    const int n = copyHeld(heardFrame, fadeFrames(), out);
    for (int i = 0; i < n; ++i) {
        const float w = float(1.0 - fadeWeight(i, 0));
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
    // A raised-cosine fade over the whole fade length (fadeWeight): the old sound's part falls as
    // the new one's rises. The old sound may end earlier (the history held less); the new one then
    // takes over whole from there.
    if (m_fadeAt == 0)
        measureSeam(std::min(frames, m_held));
    const int n = std::min(frames, fadePending());
    for (int i = 0; i < n; ++i) {
        const int at = m_fadeAt + i;
        const double w = fadeWeight(at, m_delay);
        for (int ch = 0; ch < m_channels; ++ch) {
            const float g = float(seamGain(at, w, ch));
            const float a = g * float(1.0 - w), b = g * float(w);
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
    // they move together, as running sums. Two stretchers (another key, another quality, a
    // restarted one) bring the same tone out at unrelated phases: played half and half, a tone
    // half a cycle apart from itself cancels (a dip of -8 to -11 dB over a few ms in the middle
    // of the fade). Two keys a few semitones apart beat: their sum swells and falls within the
    // fade (a 10 ms fade from a tone to the one 3 semitones above dipped to -6 dB over 2.5 ms),
    // so the powers are taken about each frame (see seamGain). Each channel on its own: the two
    // sounds meet at other phases in each (any song differs between its channels), and one lift
    // for both filled one channel's hole by lifting the other (a tone of 440 Hz left and 443 Hz
    // right: -7.5 to -10.5 dB in one channel while the other rose by 2.5 dB, peaks at 1.37 times
    // the tone's).
    // Where the two sounds differ in pitch they beat (three semitones: 83 Hz, a beat longer than
    // the fade), and where they are opposite in the middle of the fade no lift fills the hole.
    // The old sound the history holds goes on past the fade: the fade starts up to half its
    // length later (both sounds are of the same song frames, so nothing moves in time), as many
    // frames later as makes the two most alike over it, the frames near its middle counting
    // most. Three semitones at once dipped to -3.5 dB over 2.5 ms, now -0.6 dB. (Starts up to a
    // whole fade later made a two-semitone drop step 1.3 times as far as the tone's own steps.)
    m_delay = 0;
    const int full = fadeFrames();
    const int latest = std::min(std::min(m_held, frames) - full, full / 2);
    if (latest > 0) {
        // The weights once, not at every start tried: this runs between dropping the output's
        // queue and handing it the new sound, so the device must not wait for it.
        m_shares.resize(size_t(full));
        for (int i = 0; i < full; ++i) {
            const double w = fadeWeight(i, 0);
            m_shares[size_t(i)] = w * (1.0 - w);
        }
        double best = 0;
        for (int d = 0; d <= latest; ++d) {
            double alike = 0;
            for (int i = 0; i < full; ++i) {
                const double share = m_shares[size_t(i)];
                const size_t at = size_t(d + i) * size_t(m_channels);
                for (int ch = 0; ch < m_channels; ++ch)
                    alike += share * double(m_from[at + size_t(ch)]) * double(m_faded[at + size_t(ch)]);
            }
            if (alike > best) {
                best = alike;
                m_delay = d;
            }
        }
    }
    m_fadeCount = std::min(m_held, m_delay + full);
    frames = std::min(frames, m_fadeCount);
    m_measured = frames;
    const size_t stride = 3 * size_t(m_channels);
    m_seamSums.assign(size_t(frames + 1) * stride, 0.0);
    for (int i = 0; i < frames; ++i) {
        const double* before = &m_seamSums[size_t(i) * stride];
        double* sums = &m_seamSums[size_t(i + 1) * stride];
        for (int ch = 0; ch < m_channels; ++ch) {
            const double o = m_from[size_t(i) * size_t(m_channels) + size_t(ch)];
            const double x = m_faded[size_t(i) * size_t(m_channels) + size_t(ch)];
            sums[3 * ch] = before[3 * ch] + o * o;
            sums[3 * ch + 1] = before[3 * ch + 1] + x * x;
            sums[3 * ch + 2] = before[3 * ch + 2] + o * x;
        }
    }
}

double KtsProcessing::fadeWeight(int at, int delay) const
{
    const int full = std::max(1, fadeFrames());
    if (at < delay)
        return 0.0;
    return 0.5 - 0.5 * std::cos(kPi * (double(at - delay) + 0.5) / double(full));
}

double KtsProcessing::seamGain(int at, double w, int channel) const
{
    // The mix (1 - w) old + w new is lifted to the power the two sounds have at that point of the
    // fade, (1 - w) old power + w new power, both measured over 2.5 ms about the frame (over all
    // that was measured for frames past it); sounds that add in phase need no lift, sounds that
    // cancel would need an unbounded one, so it stops at 4 (12 dB). A fade from or into silence
    // keeps its own shape.
    if (m_measured <= 0)
        return 1.0;
    const int half = std::max(1, m_rate / 800);
    int from = 0, to = m_measured;
    if (at < m_measured) {
        from = std::max(0, at - half);
        to = std::min(m_measured, at + half + 1);
    }
    const size_t stride = 3 * size_t(m_channels);
    const auto sum = [&](int j) {
        return m_seamSums[size_t(to) * stride + size_t(3 * channel + j)]
            - m_seamSums[size_t(from) * stride + size_t(3 * channel + j)];
    };
    const double oldPower = sum(0), newPower = sum(1), crossPower = sum(2);
    const double floor = 1e-9 * double(to - from);
    if (oldPower <= floor || newPower <= floor)
        return 1.0;
    const double mixed = (1.0 - w) * (1.0 - w) * oldPower + w * w * newPower + 2.0 * w * (1.0 - w) * crossPower;
    const double wanted = (1.0 - w) * oldPower + w * newPower;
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
