// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Third-octave band energies (IEC 61260 base-ten centres 1000 * 10^(k/10) Hz) of a signal from a
// Welch power spectrum, with fractional-bin weighting at the band edges so a band narrower than a
// few bins still gets its share. Used to compare a stretcher's output spectrum with the input's:
// the output band [lo, hi) is compared with the input band [lo / pitch, hi / pitch), which holds
// the same energy when the output is the input played `pitch` times faster.

#include "kts/ktsfft.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace ktstest {

class BandSpectrum
{
public:
    // Welch estimate over x[from .. to): Hann frames of 2^log2 samples, half-overlapped; the
    // estimate is the mean power per frame, so signals of different lengths compare directly.
    BandSpectrum(const std::vector<float>& x, long from, long to, double rate, int log2 = 15)
        : m_rate(rate)
        , m_n(1L << log2)
    {
        KtsFft fft(m_n);
        std::vector<float> buf(static_cast<size_t>(m_n));
        m_psd.assign(static_cast<size_t>(m_n / 2 + 1), 0.0);
        long frames = 0;
        for (long at = from; at + m_n <= to; at += m_n / 2, ++frames) {
            for (long i = 0; i < m_n; ++i)
                buf[static_cast<size_t>(i)] = x[static_cast<size_t>(at + i)]
                    * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / m_n));
            fft.forwardReal(buf.data(), log2);
            m_psd[0] += static_cast<double>(buf[0]) * buf[0];
            m_psd[static_cast<size_t>(m_n / 2)] += static_cast<double>(buf[1]) * buf[1];
            for (long k = 1; k < m_n / 2; ++k)
                m_psd[static_cast<size_t>(k)] += static_cast<double>(buf[static_cast<size_t>(2 * k)]) * buf[2 * k]
                    + static_cast<double>(buf[static_cast<size_t>(2 * k + 1)]) * buf[2 * k + 1];
        }
        for (double& v : m_psd)
            v /= static_cast<double>(std::max(frames, 1L));
        m_frames = frames;
    }

    long frames() const { return m_frames; }

    // Energy between lo and hi Hz; each bin covers [k - 1/2, k + 1/2) bin widths and counts with
    // the part of it inside the band.
    double energy(double lo, double hi) const
    {
        const double binHz = m_rate / static_cast<double>(m_n);
        double e = 0.0;
        const long first = std::max(0L, static_cast<long>(std::floor(lo / binHz - 0.5)));
        const long last = std::min(m_n / 2, static_cast<long>(std::ceil(hi / binHz + 0.5)));
        for (long k = first; k <= last; ++k) {
            const double a = std::max(lo, (static_cast<double>(k) - 0.5) * binHz);
            const double b = std::min(hi, (static_cast<double>(k) + 0.5) * binHz);
            if (b > a)
                e += m_psd[static_cast<size_t>(k)] * (b - a) / binHz;
        }
        return e;
    }

private:
    double m_rate;
    long m_n;
    long m_frames = 0;
    std::vector<double> m_psd;
};

struct ThirdOctave
{
    double centre, lo, hi;
};

// Bands whose nominal centres run from `fromHz` to `toHz` (31.5 .. 16000 gives 28 bands).
inline std::vector<ThirdOctave> thirdOctaves(double fromHz, double toHz)
{
    std::vector<ThirdOctave> bands;
    for (int k = -20; k <= 14; ++k) {
        const double c = 1000.0 * std::pow(10.0, k / 10.0);
        if (c < fromHz * 0.95 || c > toHz * 1.05)
            continue;
        bands.push_back({c, c * std::pow(10.0, -0.05), c * std::pow(10.0, 0.05)});
    }
    return bands;
}

// Output band level against the input's, in dB, per band: 10 log10(E_out[lo, hi) / E_in[lo/p, hi/p)).
inline std::vector<double> bandGainsDb(
    const BandSpectrum& in, const BandSpectrum& out, const std::vector<ThirdOctave>& bands, double pitch)
{
    std::vector<double> g;
    for (const ThirdOctave& b : bands)
        g.push_back(10.0 * std::log10(out.energy(b.lo, b.hi) / in.energy(b.lo / pitch, b.hi / pitch)));
    return g;
}

} // namespace ktstest
