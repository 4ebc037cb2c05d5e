// SPDX-License-Identifier: GPL-3.0-or-later
#include "kts/iktschannel.h"

#include "kts/ktssample16.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Stretches a channel by collecting input in m_frame while playing out the hop computed before.
// process() takes one sample in and k out; when the frame is full it calls frameStep(), which
// windows, transforms, multiplies the phases, windows again, overlaps the result into m_ola and
// leaves the next hop in m_outHopBuffer. plan() derives both hops and the restart positions from
// k, and clear() and process() return to those positions, so they must match the current factor.
constexpr double kTwoPi = 6.28318530717958647692;
}

long iKtsChannel::frameLengthFor(double sampleRate)
{
    // Rounds to the nearest power of two on a logarithmic scale: 48000 Hz gives 4458, log2 about
    // 12.12, so 4096; 8000 Hz gives 743, log2 about 9.54, so 1024.
    const float scaled = std::trunc(static_cast<float>(sampleRate) * 0.09287982f);
    return static_cast<long>(std::pow(2.0f, std::trunc(std::log2(scaled) + 0.5f)));
}

iKtsChannel::iKtsChannel(int setting, long maxFactor, double sampleRate)
    : m_setting(setting)
    , m_rate(sampleRate)
{
    m_n = frameLengthFor(sampleRate);
    m_maxFactor = std::max(1L, std::min(maxFactor, factorLimit(sampleRate)));
    const size_t n = static_cast<size_t>(m_n);

    m_work.assign(4 * n, 0.0f);
    m_shortWindow.assign(n, 0.0f);
    m_longWindow.assign(n, 0.0f);
    m_frame.assign(n, 0);
    // frameStep() reads up to N plus the output hop. That hop is at most N/10 + k with k up to
    // N/10 (818 at N = 4096), so 2N suffices for every factor.
    m_ola.assign(2 * n, 0);
    m_outHopBuffer.assign(n, 0);
    m_frontEnd = std::make_unique<KtsFftFrontEnd>(2 * m_n);

    // Short window: a Hann of a third of the frame in its middle, scaled (N/o + 1)/2 (2 at 4096).
    const long o = std::lround(static_cast<double>(m_n) * 0.33333334f);
    const float shortScale = static_cast<float>(m_n / o + 1) * 0.5f;
    for (long j = 0; j < o; ++j)
        m_shortWindow[static_cast<size_t>(m_n / 2 - o / 2 + j)]
            = static_cast<float>(0.5 - 0.5 * std::cos(kTwoPi * j / o)) * shortScale;
    for (long j = 0; j < m_n; ++j)
        m_longWindow[static_cast<size_t>(j)] = static_cast<float>(0.5 - 0.5 * std::cos(kTwoPi * j / m_n));

    m_k = 1;
    m_hop = m_n / 10;
    if (m_hop % 2)
        ++m_hop;
    m_outHop = m_hop;
    // Starting one hop before the end makes the first transform due after a single hop of input;
    // the rest of the frame is zeros.
    m_inIndex = m_inRestart = m_n - m_hop;
    m_outIndex = m_outRestart = m_n - m_hop;
}

void iKtsChannel::setFactor(long double factor)
{
    plan(factor < 1.0L ? 1 : static_cast<long>(std::min(factor, static_cast<long double>(m_maxFactor))));
}

void iKtsChannel::plan(long k)
{
    // Example with N = 4096 and k = 3: 4096 / 30 is cut to 136, already even, so the output hop is
    // 408, input restarts at 3960 and output at 3688.
    m_k = k;
    m_hop = static_cast<long>(static_cast<float>(m_n) / static_cast<float>(10 * k));
    if (m_hop % 2)
        ++m_hop;
    m_outHop = k * m_hop;
    m_inIndex = m_inRestart = m_n - m_hop;
    m_outIndex = m_outRestart = m_n - m_outHop;
}

void iKtsChannel::clear()
{
    m_inIndex = m_inRestart;
    m_outIndex = m_outRestart;
    std::fill(m_frame.begin(), m_frame.end(), int16_t(0));
    std::fill(m_outHopBuffer.begin(), m_outHopBuffer.end(), int16_t(0));
    std::fill(m_ola.begin(), m_ola.end(), int16_t(0));
}

void iKtsChannel::process(const int16_t* in, int16_t* out, long count)
{
    long o = 0;
    for (long i = 0; i < count; ++i) {
        // The input sample is read before any output is written, which is what lets in and out be
        // the same buffer at k = 1.
        m_frame[static_cast<size_t>(m_inIndex++)] = in[i];
        const int16_t* hop = m_outHopBuffer.data() + (m_outIndex - m_outRestart);
        for (long j = 0; j < m_k; ++j)
            out[o++] = hop[j];
        m_outIndex += m_k;
        if (m_inIndex >= m_n) {
            frameStep();
            m_inIndex = m_inRestart;
            m_outIndex = m_outRestart;
        }
    }
}

void iKtsChannel::splitWindow(float* x) const
{
    // A one-pole smoother separates the smooth part (long window) from the detail (short window);
    // above factor 1 the first difference is added back to keep attacks crisp.
    float s = 0.0f;
    // Starting from x[0] makes the first difference zero instead of a false attack at the frame's
    // edge.
    float previous = x[0];
    for (long i = 0; i < m_n; ++i) {
        const float xi = x[i];
        s = (10.0f * s + xi) * 0.09090909f;
        const float y = (xi - s) * m_shortWindow[static_cast<size_t>(i)] + s * m_longWindow[static_cast<size_t>(i)];
        x[i] = m_k > 1 ? (xi - previous) * 0.25f + y : y;
        previous = xi;
    }
}

void iKtsChannel::frameStep()
{
    const long N = m_n;
    const long half = N / 2;
    float* w = m_work.data();

    for (long i = 0; i < N; ++i)
        w[i] = static_cast<float>(m_frame[static_cast<size_t>(i)]) * (1.0f / 32768.0f);
    splitWindow(w);

    // Centre the frame at time zero in the 2N buffer.
    std::memcpy(w + 2 * N - half, w, static_cast<size_t>(half) * sizeof(float));
    std::memmove(w, w + half, static_cast<size_t>(half) * sizeof(float));
    std::fill(w + half, w + 2 * N - half, 0.0f);

    m_frontEnd->forward(w, 2 * N);
    // Every bin's phase times k. (Bins 0 .. N-1, all of them: multiplying only the lower half
    // would leave partials above a quarter of the rate without their phase advance.)
    const float k = static_cast<float>(m_k);
    for (long b = 0; b < N; ++b) {
        const float re = w[2 * b], im = w[2 * b + 1];
        const float mag = std::sqrt(re * re + im * im);
        const float ph = std::atan2(im, re) * k;
        w[2 * b] = mag * std::cos(ph);
        w[2 * b + 1] = mag * std::sin(ph);
    }
    m_frontEnd->inverse(w, 2 * N);

    // Undo the centring.
    std::memmove(w + half, w, static_cast<size_t>(half) * sizeof(float));
    std::memcpy(w, w + 2 * N - half, static_cast<size_t>(half) * sizeof(float));
    splitWindow(w);

    // k x hop is the output hop, so the gain stays nearly level as k changes: 6560 for k = 1 (hop
    // 410), 6528 for k = 3 (hop 136).
    const float g = k * 65536.0f / (static_cast<float>(N) / static_cast<float>(m_hop));
    for (long i = 0; i < N; ++i) {
        int16_t& o = m_ola[static_cast<size_t>(i)];
        o = kts::saturate16(g * w[i] + static_cast<float>(o));
    }

    // The finished hop is taken out before the shift. The shift then pulls in zeros from beyond N,
    // which clears the tail for the next frame. The last hop of m_frame keeps old samples until
    // process() overwrites them.
    std::copy(m_ola.begin(), m_ola.begin() + m_outHop, m_outHopBuffer.begin());
    std::copy(m_ola.begin() + m_outHop, m_ola.begin() + m_outHop + N, m_ola.begin());
    std::copy(m_frame.begin() + m_hop, m_frame.end(), m_frame.begin());
}
