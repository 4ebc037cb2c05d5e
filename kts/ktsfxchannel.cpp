// SPDX-License-Identifier: GPL-3.0-or-later
#include "kts/ktsfxchannel.h"

#include "kts/ktssample16.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwoPiD = 6.28318530717958647692;
constexpr float kPiF = 3.14159265358979323846f;
constexpr float kTwoPiF = 6.28318530717958647692f;

// Two-term parabolic sine, good to about 5 % over [-pi, pi]: cheap enough for every region.
inline float parabolicSin(float x)
{
    return 1.2732395f * x - 0.40528473f * x * std::fabs(x);
}

inline float wrapPi(float v)
{
    return v - kTwoPiF * std::nearbyint(v / kTwoPiF);
}

// The clock grows without bound, so the rotation angle is wrapped before it is narrowed to float.
inline float wrapPi(double v)
{
    return static_cast<float>(v - kTwoPiD * std::nearbyint(v / kTwoPiD));
}

} // namespace

long KtsFxChannel::fftSizeFor(double sampleRate)
{
    const float scaled = std::trunc(static_cast<float>(sampleRate / 44100.0 * 4096.0));
    return static_cast<long>(std::pow(2.0f, std::trunc(std::log2(scaled) + 0.5f)));
}

KtsFxChannel::KtsFxChannel(int quality, double sampleRate)
    : m_quality(quality)
    , m_rate(sampleRate)
{
    m_n = fftSizeFor(sampleRate);
    const double divisor = quality == 300 ? 2.5 : quality == 301 ? 2.8 : 3.0;
    m_hop = std::lround(static_cast<double>(m_n) / divisor);
    if (m_hop % 2)
        ++m_hop;
    m_clockStep = 1.0L / static_cast<long double>(m_n);
    m_counter = m_hop - 1;

    const size_t n = static_cast<size_t>(m_n);
    m_spectrum.assign(2 * n + 2, 0.0f);
    m_hopInput.assign(static_cast<size_t>(m_hop), 0);
    m_frame.assign(n, 0);
    m_synthesis.assign(n, 0);
    m_analysisWindow.assign(n, 0.0f);
    m_synthesisWindow.assign(n, 0.0f);
    m_peaks.assign(n, 0);
    m_outRe.assign(n, 0.0f);
    m_outIm.assign(n, 0.0f);
    m_power.assign(n / 2 + 1, 0.0f);
    m_threshold.assign(n, 0.0f);
    m_regionStart.assign(n / 2 + 1, 0);
    m_regionEnd.assign(n / 2 + 1, 0);

    m_frontEnd = std::make_unique<KtsFftFrontEnd>(m_n);
    m_resampler = std::make_unique<KtsResampler>(quality);
    m_resampler->init(sampleRate, sampleRate);

    // Root-Hann for analysis and synthesis; normalised by its mean, synthesis also by H/N.
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const float w = std::sqrt(0.5f - 0.5f * static_cast<float>(std::cos(kTwoPiD * i / m_n)));
        m_analysisWindow[i] = w;
        sum += w;
    }
    const float mean = static_cast<float>(sum / m_n);
    const float hopScale = static_cast<float>(m_hop) / static_cast<float>(m_n);
    for (size_t i = 0; i < n; ++i) {
        m_analysisWindow[i] /= mean;
        m_synthesisWindow[i] = m_analysisWindow[i] * hopScale;
    }

    // A peak must stand above its neighbours by a margin that is large at the lowest bins.
    const float rateScale = std::sqrt(static_cast<float>(sampleRate / 44100.0));
    const float half = static_cast<float>(m_n / 2);
    for (size_t i = 0; i < n; ++i)
        m_threshold[i] = rateScale / (50.0f * std::pow(1.0f - static_cast<float>(i) / half, 50.0f) + 5.0f);
}

void KtsFxChannel::reset(bool clear)
{
    m_clock = 0;
    if (!clear)
        return;
    m_counter = m_hop - 1;
    std::fill(m_hopInput.begin(), m_hopInput.end(), int16_t(0));
    std::fill(m_frame.begin(), m_frame.end(), int16_t(0));
    std::fill(m_synthesis.begin(), m_synthesis.end(), int16_t(0));
}

void KtsFxChannel::processBlock(const int16_t* in, int16_t* out, long count)
{
    for (long i = 0; i < count; ++i) {
        m_hopInput[static_cast<size_t>(m_counter)] = in[i];
        out[i] = m_synthesis[static_cast<size_t>(m_counter)];
        if (m_counter == m_hop - 1) {
            frameStep();
            m_counter = 0;
        } else {
            ++m_counter;
        }
        m_clock += m_clockStep;
    }
}

void KtsFxChannel::findRegions(long entries)
{
    const long half = m_n / 2;
    m_regionStart[0] = 0;
    for (long e = 0; e + 1 < entries; ++e) {
        const long a = m_peaks[static_cast<size_t>(e)];
        const long b = m_peaks[static_cast<size_t>(e + 1)];
        long boundary = b;
        if (a != b) {
            long least = -1;
            for (long k = a + 1; k < b; ++k)
                if (least < 0 || m_power[static_cast<size_t>(k)] < m_power[static_cast<size_t>(least)])
                    least = k;
            const bool trough = least >= 0 && m_power[static_cast<size_t>(least)] < m_power[static_cast<size_t>(a)]
                && m_power[static_cast<size_t>(least)] < m_power[static_cast<size_t>(b)];
            boundary = trough ? least : (a + b) / 2;
        }
        m_regionEnd[static_cast<size_t>(e)] = boundary;
        m_regionStart[static_cast<size_t>(e + 1)] = boundary;
    }
    m_regionEnd[static_cast<size_t>(entries - 1)] = half;
}

void KtsFxChannel::frameStep()
{
    const long N = m_n;
    const long H = m_hop;
    const long half = N / 2;

    // 1. Frame and synthesis buffer move on by one hop.
    std::copy(m_frame.begin() + H, m_frame.end(), m_frame.begin());
    std::copy(m_hopInput.begin(), m_hopInput.end(), m_frame.end() - H);
    std::copy(m_synthesis.begin() + H, m_synthesis.end(), m_synthesis.begin());
    std::fill(m_synthesis.end() - H, m_synthesis.end(), int16_t(0));

    // 2. Windowed frame, complex forward transform of N points.
    float* spec = m_spectrum.data();
    for (long k = 0; k < N; ++k) {
        spec[2 * k] = static_cast<float>(m_frame[static_cast<size_t>(k)]) * m_analysisWindow[static_cast<size_t>(k)];
        spec[2 * k + 1] = 0.0f;
    }
    m_frontEnd->forwardComplex(spec, N);

    // 3. Power per bin.
    std::fill(m_outRe.begin(), m_outRe.begin() + half, 0.0f);
    std::fill(m_outIm.begin(), m_outIm.begin() + half, 0.0f);
    for (long k = 0; k < half; ++k)
        m_power[static_cast<size_t>(k)] = spec[2 * k] * spec[2 * k] + spec[2 * k + 1] * spec[2 * k + 1];
    m_power[0] *= 0.5f;

    // 4. Peaks in the lowest eighth, and the loudest bin there.
    const long T = half / 4;
    long entries = 0;
    long loudest = 0;
    float loudestPower = 0.0f;
    for (long k = 1; k <= T - 2; ++k) {
        const float p = m_power[static_cast<size_t>(k)];
        const float margin = p * (1.0f - m_threshold[static_cast<size_t>(k)]);
        if (margin > m_power[static_cast<size_t>(k - 1)] && margin > m_power[static_cast<size_t>(k + 1)])
            m_peaks[static_cast<size_t>(entries++)] = k;
        if (p > loudestPower) {
            loudestPower = p;
            loudest = k;
        }
    }

    // 5. The loudest bin joins the list when no peak lies within 9 bins of it; then the two
    //    end entries, which carry everything above the searched range.
    bool nearPeak = false;
    for (long e = 0; e < entries; ++e)
        if (std::labs(m_peaks[static_cast<size_t>(e)] - loudest) <= 9)
            nearPeak = true;
    if (!nearPeak) {
        m_peaks[static_cast<size_t>(entries++)] = loudest;
        m_peaks[static_cast<size_t>(entries++)] = T;
        m_peaks[static_cast<size_t>(entries++)] = T + 10;
        std::sort(m_peaks.begin(), m_peaks.begin() + entries);
    } else {
        m_peaks[static_cast<size_t>(entries++)] = T;
        m_peaks[static_cast<size_t>(entries++)] = T + 10;
    }

    // 6. Regions of influence.
    findRegions(entries);

    // 7.-9. Move every region by its entry's shift, rotating it to stay coherent over time.
    const long highBins = N / 32;
    for (long e = 0; e < entries; ++e) {
        const long peak = m_peaks[static_cast<size_t>(e)];
        float R = static_cast<float>(peak) * static_cast<float>(m_shift);
        long S;
        float f;
        float moved;
        if (peak > highBins) {
            // Whole even bin shifts keep the rotation exact at every hop.
            R = std::nearbyint(R);
            S = static_cast<long>(R) - peak;
            if (S % 2)
                ++S;
            f = 0.0f;
            moved = static_cast<float>(S);
        } else {
            S = static_cast<long>(std::trunc(R - static_cast<float>(peak)));
            f = R - std::trunc(R);
            moved = R - static_cast<float>(peak);
        }
        const float V = wrapPi(kTwoPiD * static_cast<double>(m_clock) * static_cast<double>(moved));
        const float W = wrapPi(kPiF / 2.0f - V);
        const float s = parabolicSin(V);
        const float c = parabolicSin(W);
        const long begin = m_regionStart[static_cast<size_t>(e)];
        const long end = m_regionEnd[static_cast<size_t>(e)];
        for (long m = begin; m < end; ++m) {
            const long t = S + m;
            if (t < 0 || t >= half)
                continue;
            const float re0 = spec[2 * m], im0 = spec[2 * m + 1];
            m_outRe[static_cast<size_t>(t)] += (1.0f - f) * (re0 * c - im0 * s);
            m_outIm[static_cast<size_t>(t)] += (1.0f - f) * (re0 * s + im0 * c);
            if (f != 0.0f && t + 1 < half) {
                const float re1 = spec[2 * m + 2], im1 = spec[2 * m + 3];
                m_outRe[static_cast<size_t>(t + 1)] += f * (re1 * c - im1 * s);
                m_outIm[static_cast<size_t>(t + 1)] += f * (re1 * s + im1 * c);
            }
        }
    }

    // 10. Back to time: positive-frequency bins as a packed real spectrum (the analysis' Nyquist
    //     value, still at index N, goes to slot 1).
    for (long k = 0; k < half; ++k) {
        spec[2 * k] = m_outRe[static_cast<size_t>(k)];
        spec[2 * k + 1] = m_outIm[static_cast<size_t>(k)];
    }
    m_frontEnd->inverse(spec, N);

    // 11. Overlap-add, saturating at 16 bits.
    for (long k = 0; k < N; ++k) {
        const float v = static_cast<float>(m_synthesis[static_cast<size_t>(k)])
            + spec[k] * m_synthesisWindow[static_cast<size_t>(k)];
        m_synthesis[static_cast<size_t>(k)] = kts::saturate16(v);
    }
}
