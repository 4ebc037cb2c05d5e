// SPDX-License-Identifier: GPL-3.0-or-later
#include "kts/ktsresampler.h"
#include "kts/ktssimd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {
// Dot product of n floats (n a multiple of 8) in eight running sums, added pairwise at the end.
typedef float v8f __attribute__((vector_size(32)));
inline float dot8(const float* a, const float* b, long n)
{
    v8f s = {0, 0, 0, 0, 0, 0, 0, 0};
    for (long i = 0; i < n; i += 8) {
        v8f x, y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        s += x * y;
    }
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

// I0 by its power series in single precision, from x squared: stops after the first term that is
// not greater than 1e-7 times the running sum.
float besselI0FromSquare(float x2)
{
    float sum = 1.0f;
    float term = 1.0f;
    for (int k = 1; k < 1000; ++k) {
        const float twoK = 2.0f * static_cast<float>(k);
        term = term * x2 / (twoK * twoK);
        sum += term;
        if (!(term > 1e-7f * sum))
            break;
    }
    return sum;
}
} // namespace

KtsResampler::KtsResampler(int quality)
    : m_quality(quality)
{ }

float KtsResampler::besselI0(float x)
{
    return besselI0FromSquare(x * x);
}

long KtsResampler::kaiserDesign(float attenuationDb, float width, float* beta)
{
    const float a = attenuationDb;
    float b = 0.0f;
    if (a >= 50.0f)
        b = 0.1102f * (a - 8.71f);
    else if (a >= 21.0f)
        b = 0.5842f * std::pow(a - 21.0f, 0.4f) + 0.07886f * (a - 21.0f);
    if (beta)
        *beta = b;
    return 2 * static_cast<long>((a - 8.0f) / (28.72f * width)) + 1;
}

void KtsResampler::design()
{
    const bool coarse = m_quality >= 300 && m_quality <= 302;
    const long phases = coarse ? 100 : 500;
    const double upper = coarse ? 188.0 : 155.0;
    const double lower = coarse ? 12.0 : 45.0;
    const float delta = static_cast<float>(upper / (200.0 * phases)) - static_cast<float>(lower / (200.0 * phases));
    const long length = 2 * static_cast<long>(52.0 / (28.72 * static_cast<double>(delta))) + 1;
    if (length == m_designedLength)
        return;
    m_designedLength = length;
    m_phases = phases;
    m_taps = length / phases;
    const long half = m_taps * phases / 2;

    const float beta2 = 31.946888f;
    const float i0Beta = besselI0FromSquare(beta2);
    const float piOverL = static_cast<float>(M_PI / static_cast<double>(phases));
    // Prototype sample k of 2*half (centre at half, zero at 0, symmetric); row p of the polyphase
    // table holds samples p, p + L, p + 2L, ...
    auto proto = [&](long k) -> float {
        if (k <= 0 || k >= 2 * half)
            return 0.0f;
        const long m = k < half ? half - k : k - half;
        if (m == 0)
            return 1.0f;
        const float r = static_cast<float>(m) / static_cast<float>(half);
        const float window = besselI0FromSquare(beta2 * (1.0f - r * r)) / i0Beta;
        const float sinc = static_cast<float>(phases) * std::sin(static_cast<float>(m) * piOverL)
            / (static_cast<float>(M_PI) * static_cast<float>(m));
        return window * sinc;
    };
    m_table.fill(0.0f);
    for (long p = 0; p < phases; ++p)
        for (long t = 0; t < m_taps; ++t)
            m_table[static_cast<size_t>(p * m_taps + t)] = proto(p + t * phases);
}

void KtsResampler::init(long double numerator, long double denominator)
{
    const long double before = m_ratio;
    m_ratio = numerator / denominator;
    m_ratioCopy = m_ratio;
    design();
    if (!m_wideband)
        return;
    buildPhaseTable(static_cast<float>(std::max(m_ratio, 1.0L)));
    if (m_outputCount > 0 && before > 0 && m_ratio != before) {
        // The delay is kWideTaps / 2 outputs, so in inputs it moves with a ratio above 1: the
        // next output is moved by as much, so it still stands for the input time that follows
        // the last one (otherwise the stream jumped back or ahead by up to half the kernel, a
        // step in a steady tone). A longer delay holds the outputs back for a few inputs, a
        // shorter one makes up for it at once.
        auto delay = [](long double r) {
            return static_cast<long double>(kWideTaps) * std::min(std::max(r, 1.0L), static_cast<long double>(kMaxRatio))
                / 2.0L;
        };
        m_phase += (delay(m_ratio) - delay(before)) * static_cast<long double>(m_phases);
    }
}

void KtsResampler::reset(bool clear)
{
    if (!clear)
        return;
    m_outputCount = 0;
    m_phase = 0;
    m_history.fill(0.0f);
    std::fill(m_ring.begin(), m_ring.end(), 0.0f);
    m_ringAt = 0;
}

// Both walks are inlined into their callers, so the vector loops get the instruction set of each
// clone of resampleInterleaved (see KTS_HOT) instead of the baseline's.
template<class In, class Emit> KTS_INLINE void KtsResampler::run(const In* in, long inCount, bool dropLeadIn, Emit emit)
{
    const long double L = static_cast<long double>(m_phases);
    m_step = L * m_ratio;
    if (inCount <= 0 || m_taps <= 0 || !(m_step > 0))
        return;
    const long h = m_taps;
    if (m_wideband) {
        runWideband(in, inCount, dropLeadIn, emit);
        return;
    }
    for (long j = 0; j < inCount; ++j) {
        const float x = static_cast<float>(in[j]);
        while (m_phase < L) {
            const float* row = &m_table[static_cast<size_t>(static_cast<long>(m_phase) * h)];
            float y = row[0] * x;
            for (long t = 1; t < h; ++t)
                y += row[t] * m_history[static_cast<size_t>(h - 1 - t)];
            if (!(dropLeadIn && m_outputCount <= h / 2))
                emit(y);
            ++m_outputCount;
            m_phase += m_step;
        }
        for (long t = 0; t + 1 < h - 1; ++t)
            m_history[static_cast<size_t>(t)] = m_history[static_cast<size_t>(t + 1)];
        if (h > 1)
            m_history[static_cast<size_t>(h - 2)] = x;
        m_phase -= L;
    }
}

const std::vector<float>& KtsResampler::wideKernel()
{
    // Kaiser-windowed sinc over kWideTaps inputs, tabulated kKernelSteps per input: cut-off at 0.45
    // of the rate (0.9 of its Nyquist frequency), about 75 dB stop band, pass band flat to within
    // 0.1 dB up to about 0.39 of the rate (17 kHz at 44.1 kHz). Made once per process, on first use.
    static const std::vector<float> kernel = [] {
        std::vector<float> k(static_cast<size_t>(kWideTaps * kKernelSteps + 1), 0.0f);
        const double fc = 0.45;
        const double beta = 7.0;
        const double half = 0.5 * static_cast<double>(kWideTaps);
        auto i0 = [](double x) {
            double sum = 1.0, term = 1.0;
            for (int j = 1; j < 50; ++j) {
                term *= (x / (2.0 * j)) * (x / (2.0 * j));
                sum += term;
            }
            return sum;
        };
        const double i0b = i0(beta);
        for (long i = 0; i <= kWideTaps * kKernelSteps; ++i) {
            const double d = static_cast<double>(i) / kKernelSteps - half;
            const double r = d / half;
            const double w = (r > -1.0 && r < 1.0) ? i0(beta * std::sqrt(1.0 - r * r)) / i0b : 0.0;
            const double a = 2.0 * M_PI * fc * d;
            const double sinc = d == 0.0 ? 1.0 : std::sin(a) / a;
            k[static_cast<size_t>(i)] = static_cast<float>(2.0 * fc * sinc * w);
        }
        return k;
    }();
    return kernel;
}

bool KtsResampler::setWideband(bool on)
{
    if (!on) {
        m_wideband = false;
        return true;
    }
    if (m_poly.empty()) {
        try {
            m_ring.assign(static_cast<size_t>(2 * kRingLength), 0.0f);
            m_poly.assign(static_cast<size_t>((kKernelSteps + 1) * kPolyStride), 0.0f);
            m_kernel = &wideKernel();
        } catch (const std::bad_alloc&) {
            m_ring.clear();
            m_poly.clear();
            m_kernel = nullptr;
            return false;
        }
    }
    reset(true);
    m_wideband = true;
    m_polyRatio = 0.0f;
    buildPhaseTable(static_cast<float>(std::max(m_ratio, 1.0L)));
    return true;
}

void KtsResampler::buildPhaseTable(float ratio)
{
    const float r = std::max(ratio, 1.0f);
    if (r == m_polyRatio || r > static_cast<float>(kPolyRatio) || m_poly.empty())
        return;
    m_polyRatio = r;
    const float invR = 1.0f / r;
    const long last = kWideTaps * kKernelSteps;
    m_polyCount = std::min(kPolyTaps, static_cast<long>(std::ceil(static_cast<float>(kWideTaps) * r)) + 1);
    m_polyWidth = (m_polyCount + 7) / 8 * 8;
    for (long q = 0; q <= kKernelSteps; ++q) {
        float* row = &m_poly[static_cast<size_t>(q * kPolyStride)];
        const float p = static_cast<float>(q) / static_cast<float>(kKernelSteps);
        for (long t = 0; t < kPolyStride; ++t) {
            const long k = std::lrintf((static_cast<float>(t) + p) * invR * static_cast<float>(kKernelSteps));
            const float w = t < m_polyCount && k <= last ? (*m_kernel)[static_cast<size_t>(k)] * invR : 0.0f;
            if (t < m_polyWidth)
                row[m_polyWidth - 1 - t] = w; // tap t (t inputs back) at the row's end minus t
        }
    }
}

// A phase below 0 (the delay just got shorter, see init) stands for an output whole inputs before
// the newest: the phase within that input, and in *back how many inputs back it lies (as far as
// the ring holds them besides the `width` taps).
static inline long double behind(long double phase, long double L, long width, long* back)
{
    if (phase >= 0)
        return phase;
    const long most = KtsResampler::kRingLength - width;
    const long b = std::min(most, static_cast<long>(std::ceil(-phase / L)));
    *back = std::max(0L, b);
    return std::max(0.0L, phase + static_cast<long double>(*back) * L);
}

template<class In, class Emit> KTS_INLINE void KtsResampler::runWideband(const In* in, long inCount, bool dropLeadIn, Emit emit)
{
    // Output at phase p (after input j arrives) stands for input time j - D + p / L, with the delay
    // D = kWideTaps / 2 inputs, or kWideTaps r / 2 when the kernel is widened by the ratio r > 1;
    // so the delay is kWideTaps / 2 output samples whichever way the ratio moves. Tap t (the input
    // t samples back) lies (t + p / L) / r' - kWideTaps / 2 inputs from the kernel's centre, r' =
    // max(r, 1); its weight is the kernel there divided by r'.
    const long double L = static_cast<long double>(m_phases);
    const float r = static_cast<float>(std::min(std::max(m_ratio, 1.0L), static_cast<long double>(kMaxRatio)));
    const float invR = 1.0f / r;
    const long count = std::min(kRingLength, static_cast<long>(std::ceil(static_cast<float>(kWideTaps) * r)) + 1);
    const float steps = static_cast<float>(kKernelSteps);
    const long last = kWideTaps * kKernelSteps;
    const float* kernel = m_kernel->data();
    float* ring = m_ring.data();
    const float invL = static_cast<float>(1.0L / L);
    for (long j = 0; j < inCount; ++j) {
        const float x = static_cast<float>(in[j]);
        m_ringAt = m_ringAt + 1 < kRingLength ? m_ringAt + 1 : 0;
        ring[m_ringAt] = x;
        ring[m_ringAt + kRingLength] = x;
        // newest at ring[m_ringAt + kRingLength], the input t back at ring[m_ringAt + kRingLength - t]
        const float* newest = ring + m_ringAt + kRingLength;
        if (m_step == L && m_phase == 0) {
            // Ratio 1 on the input grid: every output is an input, delayed by half the kernel.
            if (!(dropLeadIn && m_outputCount <= kWideTaps / 2))
                emit(newest[-(kWideTaps / 2)]);
            ++m_outputCount;
            continue; // the phase stays 0
        }
        if (m_polyRatio == std::max(r, 1.0f)) {
            // Table path: one row of contiguous weights per output, against the inputs from the
            // oldest tap on (the ring holds kRingLength >= kPolyStride inputs before the newest).
            const long width = m_polyWidth;
            const float* oldest = newest - (width - 1);
            while (m_phase < L) {
                long back = 0;
                const long double at = behind(m_phase, L, width, &back);
                const long q = std::lrintf(static_cast<float>(at) * invL * steps);
                const float y = dot8(&m_poly[static_cast<size_t>(q * kPolyStride)], oldest - back, width);
                if (!(dropLeadIn && m_outputCount <= kWideTaps / 2))
                    emit(y);
                ++m_outputCount;
                m_phase += m_step;
            }
            m_phase -= L;
            continue;
        }
        while (m_phase < L) {
            long back = 0;
            const float p = static_cast<float>(behind(m_phase, L, count, &back)) * invL;
            float y = 0.0f;
            for (long t = 0; t < count; ++t) {
                const long k = std::lrintf((static_cast<float>(t) + p) * invR * steps);
                if (k > last)
                    break;
                y += kernel[k] * newest[-t - back];
            }
            y *= invR;
            if (!(dropLeadIn && m_outputCount <= kWideTaps / 2))
                emit(y);
            ++m_outputCount;
            m_phase += m_step;
        }
        m_phase -= L;
    }
}

void KtsResampler::resample(const float* in, float* out, long inCount, long* outWritten, long capacity, bool dropLeadIn)
{
    resampleInterleaved(in, out, 1, 0, inCount, outWritten, capacity, dropLeadIn);
}

KTS_HOT void KtsResampler::resampleInterleaved(const float* in, float* out, long outStride, long outOffset, long inCount,
    long* outWritten, long capacity, bool dropLeadIn)
{
    long i = 0;
    run(in, inCount, dropLeadIn, [&](float y) {
        if (capacity <= 0 || i < capacity)
            out[outOffset + outStride * i++] = y;
    });
    if (outWritten)
        *outWritten = i;
}

void KtsResampler::resample16(const short* in, short* out, long inCount, long* outWritten)
{
    long i = 0;
    run(in, inCount, false, [&](float y) {
        const float c = y > 32767.0f ? 32767.0f : (y < -32768.0f ? -32768.0f : y);
        out[i++] = static_cast<short>(c);
    });
    if (outWritten)
        *outWritten = i;
}

long KtsResampler::inputSamplesFor(long count) const
{
    const long double L = static_cast<long double>(m_phases);
    const long double step = L * m_ratio;
    if (count <= 0 || !(step > 0))
        return 0;
    long double g = m_phase;
    long taken = 0;
    long produced = 0;
    for (;;) {
        while (g >= L) {
            if (produced >= count)
                return taken;
            ++taken;
            g -= L;
        }
        ++produced;
        g += step;
    }
}

long KtsResampler::outputSamplesFrom(long count) const
{
    const long double L = static_cast<long double>(m_phases);
    const long double step = L * m_ratio;
    if (count <= 0 || !(step > 0))
        return 0;
    long double g = m_phase;
    long taken = 0;
    long produced = 0;
    for (;;) {
        if (g < L) {
            ++produced;
            g += step;
        } else {
            ++taken;
            g -= L;
            if (taken == count)
                return produced;
        }
    }
}

void KtsResampler::interpolateLinear16(const short* in, short* out, long inCount, long outCount)
{
    if (outCount <= 0 || inCount < 2)
        return;
    const double d = static_cast<double>(inCount - 1) / static_cast<double>(outCount);
    for (long i = 0; i < outCount; ++i) {
        const double x = static_cast<double>(i) * d;
        const long k = static_cast<long>(x);
        const double f = x - static_cast<double>(k);
        out[i] = static_cast<short>(in[k] * (1.0 - f) + f * in[k + 1]);
    }
}
