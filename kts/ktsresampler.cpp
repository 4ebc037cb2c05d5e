#include "kts/ktsresampler.h"

#include <cmath>

namespace {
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
    m_ratio = numerator / denominator;
    m_ratioCopy = m_ratio;
    design();
}

void KtsResampler::reset(bool clear)
{
    if (!clear)
        return;
    m_outputCount = 0;
    m_phase = 0;
    m_history.fill(0.0f);
}

template<class In, class Emit> void KtsResampler::run(const In* in, long inCount, bool dropLeadIn, Emit emit)
{
    const long double L = static_cast<long double>(m_phases);
    m_step = L * m_ratio;
    if (inCount <= 0 || m_taps <= 0 || !(m_step > 0))
        return;
    const long h = m_taps;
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

void KtsResampler::resample(const float* in, float* out, long inCount, long* outWritten, long capacity, bool dropLeadIn)
{
    resampleInterleaved(in, out, 1, 0, inCount, outWritten, capacity, dropLeadIn);
}

void KtsResampler::resampleInterleaved(const float* in, float* out, long outStride, long outOffset, long inCount,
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
