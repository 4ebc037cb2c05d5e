// SPDX-License-Identifier: GPL-3.0-or-later
// KtsEngine: band preparation (window, band limit, formant correction), the period measurement that
// drives the period-synchronous read positions, and the pitch-correction branch.

#include "kts/ktsengine.h"
#include "kts/ktssimd.h"

#include "platform/vdsp/vdspvector.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// Welch window of 4096 entries, j = 0 .. 4095 (entry 0 is 0), computed at compile time so no
// processing call ever waits on a first-use guard and no static initialisation order matters.
constexpr std::array<float, 4096> makeWelch()
{
    std::array<float, 4096> t {};
    for (int j = 0; j < 4096; ++j) {
        const float r = (static_cast<float>(j) - 2048.0f) / 2048.0f;
        t[static_cast<size_t>(j)] = 1.0f - r * r;
    }
    return t;
}
constexpr std::array<float, 4096> welchTable = makeWelch();

struct Biquad
{
    float b0, b1, b2, a1, a2;
};

Biquad lowPass(float cutoff, float sampleRate, float alpha)
{
    const double w = 2.0 * M_PI * cutoff / sampleRate;
    const float cw = static_cast<float>(std::cos(w));
    const float norm = 1.0f + alpha;
    Biquad c;
    c.b0 = (1.0f - cw) / 2.0f / norm;
    c.b1 = (1.0f - cw) / norm;
    c.b2 = c.b0;
    c.a1 = -2.0f * cw / norm;
    c.a2 = (1.0f - alpha) / norm;
    return c;
}

void runBiquad(float* x, long n, const Biquad& c, bool backward)
{
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (long t = 0; t < n; ++t) {
        const long i = backward ? n - 1 - t : t;
        const float in = x[i];
        const float y = c.b0 * in + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = y;
        x[i] = y;
    }
}

// dst[j] := src at position j * srcLen / n by linear interpolation, neighbour clamped to srcLen - 1.
void decimateLinear(const float* src, long srcLen, float* dst, long n)
{
    const float step = static_cast<float>(srcLen) / static_cast<float>(n);
    for (long j = 0; j < n; ++j) {
        const float x = static_cast<float>(j) * step;
        const long k = std::min(static_cast<long>(x), srcLen - 1);
        const float f = x - static_cast<float>(k);
        dst[j] = (1.0f - f) * src[k] + f * src[std::min(k + 1, srcLen - 1)];
    }
}

// A[lag] = sum over the points t of |W_t[lag] cx_t - cw_t X_t[lag]|, for lag in [from, to), where
// X_t = X + offsets[t] and W_t = W + offsets[t]. With X = x, W = w, offsets[t] = q_t and
// (cx_t, cw_t) = (x(q_t), w(q_t)) this is sum |w(q+lag) x(q) - w(q) x(q+lag)| over the points
// q; with X and W split into phases of a stride S (see measurePeriod()) it is the same sum at the
// lags S lag. Written with the compiler's vector types (Width lags per operation) so it
// vectorises whatever the optimisation level; each lag's sum still runs over the points in order,
// so every width gives the same bits.
typedef float v4f __attribute__((vector_size(16)));
typedef int v4i __attribute__((vector_size(16)));
typedef float v8f __attribute__((vector_size(32)));
typedef int v8i __attribute__((vector_size(32)));
typedef float v16f __attribute__((vector_size(64)));
typedef int v16i __attribute__((vector_size(64)));

struct DifferenceInput
{
    const float* X;
    const float* W;
    const int64_t* offsets;
    const float* cx;
    const float* cw;
    long count;
};

template<class vf, class vi, int Width>
__attribute__((always_inline)) inline void addAbsDifference(
    vf& sum, const float* wl, const float* xl, const vf& vx, const vf& vw, const vi& absMask)
{
#if defined(__clang__)
#pragma clang fp contract(off)
#endif
    vf a, b;
    std::memcpy(&a, wl, sizeof a);
    std::memcpy(&b, xl, sizeof b);
    const vf d = a * vx - vw * b;
    vi bits;
    std::memcpy(&bits, &d, sizeof bits);
    bits &= absMask; // |d|: clear the sign bits
    vf magnitude;
    std::memcpy(&magnitude, &bits, sizeof magnitude);
    sum += magnitude;
}

template<class vf, class vi, int Width>
__attribute__((always_inline)) inline void accumulateDifferencesT(
    float* A, const DifferenceInput& in, long from, long to)
{
#if defined(__clang__)
#pragma clang fp contract(off)
#endif
    vi absMask;
    for (int i = 0; i < Width; ++i)
        absMask[i] = 0x7fffffff;
    vf zero;
    for (int i = 0; i < Width; ++i)
        zero[i] = 0.0f;
    const long count = in.count;
    // Tiles of four vectors of lags: their sums stay in registers while the points go by, so the
    // loop loads two vectors per difference instead of also loading and storing the sums.
    constexpr long kTile = 4 * Width;
    long lag = from;
    for (; lag + kTile <= to; lag += kTile) {
        vf s0 = zero, s1 = zero, s2 = zero, s3 = zero;
        for (long t = 0; t < count; ++t) {
            const long o = static_cast<long>(in.offsets[t]);
            const vf vx = zero + in.cx[t]; // broadcast (a -0 turns +0, which |d| cannot tell apart)
            const vf vw = zero + in.cw[t];
            const float* xl = in.X + o + lag;
            const float* wl = in.W + o + lag;
            addAbsDifference<vf, vi, Width>(s0, wl, xl, vx, vw, absMask);
            addAbsDifference<vf, vi, Width>(s1, wl + Width, xl + Width, vx, vw, absMask);
            addAbsDifference<vf, vi, Width>(s2, wl + 2 * Width, xl + 2 * Width, vx, vw, absMask);
            addAbsDifference<vf, vi, Width>(s3, wl + 3 * Width, xl + 3 * Width, vx, vw, absMask);
        }
        std::memcpy(A + lag, &s0, sizeof s0);
        std::memcpy(A + lag + Width, &s1, sizeof s1);
        std::memcpy(A + lag + 2 * Width, &s2, sizeof s2);
        std::memcpy(A + lag + 3 * Width, &s3, sizeof s3);
    }
    for (; lag + Width <= to; lag += Width) {
        vf s0 = zero;
        for (long t = 0; t < count; ++t) {
            const long o = static_cast<long>(in.offsets[t]);
            const vf vx = zero + in.cx[t];
            const vf vw = zero + in.cw[t];
            addAbsDifference<vf, vi, Width>(s0, in.W + o + lag, in.X + o + lag, vx, vw, absMask);
        }
        std::memcpy(A + lag, &s0, sizeof s0);
    }
    for (; lag < to; ++lag) {
        float sum = 0.0f;
        for (long t = 0; t < count; ++t) {
            const long o = static_cast<long>(in.offsets[t]);
            sum += std::fabs(in.W[o + lag] * in.cx[t] - in.cw[t] * in.X[o + lag]);
        }
        A[lag] = sum;
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void accumulateDifferencesWide(float* A, const DifferenceInput& in, long from, long to)
{
    accumulateDifferencesT<v8f, v8i, 8>(A, in, from, to);
}

// AVX-512 implies FMA: contraction stays off so the differences round as in the narrower forms
// (GCC fuses across statements unless the function says otherwise; clang goes by the pragma in
// the templates above and knows no optimize attribute).
#if defined(__clang__)
#define KTS_AVX512_UNFUSED __attribute__((target("avx512f")))
#else
#define KTS_AVX512_UNFUSED __attribute__((target("avx512f"), optimize("fp-contract=off")))
#endif
KTS_AVX512_UNFUSED void accumulateDifferencesWidest(
    float* A, const DifferenceInput& in, long from, long to)
{
    accumulateDifferencesT<v16f, v16i, 16>(A, in, from, to);
}

bool hasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
const bool kHasAvx2 = hasAvx2();
bool hasAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}
const bool kHasAvx512 = hasAvx512();
#endif

void accumulateDifferences(float* A, const DifferenceInput& in, long from, long to)
{
    if (to <= from)
        return;
#if defined(__x86_64__)
    if (kHasAvx512) {
        accumulateDifferencesWidest(A, in, from, to);
        return;
    }
    if (kHasAvx2) {
        accumulateDifferencesWide(A, in, from, to);
        return;
    }
#endif
    accumulateDifferencesT<v4f, v4i, 4>(A, in, from, to);
}

// Shift that maps a frame index of a power-of-two length n onto the 4096-entry window table.
int windowShift(long n, int* left)
{
    int e = 0;
    while ((1L << e) < n)
        ++e;
    *left = e < 12 ? 12 - e : 0;
    return e > 12 ? e - 12 : 0;
}

} // namespace

void KtsEngine::fillBandWindows()
{
    for (long b = 0; b < m_bands; ++b) {
        std::vector<float>& w = m_bandWindow[static_cast<size_t>(b)];
        const long nb = static_cast<long>(w.size());
        int left = 0;
        const int right = windowShift(nb, &left);
        for (long j = 0; j < nb; ++j)
            w[static_cast<size_t>(j)] = welchTable[static_cast<size_t>((j << left) >> right)];
    }
}

float KtsEngine::welch(long j)
{
    return welchTable[static_cast<size_t>(j & 4095)];
}

void KtsEngine::biquadLowPass(float* x, long n, float cutoff, float q, float sampleRate, long passes)
{
    if (n <= 0)
        return;
    const float fc = std::max(10.0f, std::min(cutoff, sampleRate / 2.0f - 10.0f));
    const float alpha = static_cast<float>(std::sin(2.0 * M_PI * fc / sampleRate)) / (2.0f * q);
    const Biquad c = lowPass(fc, sampleRate, alpha);
    if (passes <= 0) {
        runBiquad(x, n, c, false);
        return;
    }
    for (long p = 0; p < passes; ++p) {
        runBiquad(x, n, c, false);
        runBiquad(x, n, c, true);
    }
}

void KtsEngine::prepareBand(float* frame, long band)
{
    const long nb = m_n[static_cast<size_t>(band)];
    if (prepareShortBand(frame, band))
        return;
    float* spec = prepareBandSpectrum(frame, band);
    m_fe->fft().inverseReal(spec, m_fe->log2Size());
    std::copy(spec, spec + nb, frame);
}

// The band mask is a fixed real gain per bin, so masking the frame (nb samples, zero-padded to
// the engine's n0) is a circular convolution with the mask's even impulse response g, of which
// only the first nb output samples are kept: they see g only at lags -nb < l < nb. A transform of
// 2 nb points holds those lags without wrapping onto each other, so a band shorter than half the
// engine's frame is masked there, with g cut to those lags: the same samples (but for rounding)
// from two transforms half as long or less. Formant correction changes the
// spectrum by more than a gain, so with it the long path runs.
KTS_HOT bool KtsEngine::prepareShortBand(float* frame, long band)
{
    const size_t b = static_cast<size_t>(band);
    KtsFft* fft = m_shortFft[b].get();
    if (!fft || std::fabs(1.0f - static_cast<float>(m_formant)) > 0.001f)
        return false;
    const long nb = m_n[b];
    const long m = 2 * nb;
    int log2 = 0;
    while ((1L << log2) < m)
        ++log2;
    float* spec = m_spectrum.data(); // 2 (n0 + 1) >= m + 2 floats
    std::vector<float>& gain = m_shortGain[b];
    const int step = m_time * m_pitch == 1.0L ? 1 : 0; // the mask's ramps depend on it
    if (m_shortGainStep[b] != step) {
        // The mask's impulse response: the mask applied to a unit impulse's flat spectrum.
        const long n0 = m_n0;
        for (long k = 0; k <= n0 / 2; ++k) {
            spec[2 * k] = 1.0f;
            spec[2 * k + 1] = 0.0f;
        }
        applyBandMask(spec, band);
        m_fe->fft().inverseReal(spec, m_fe->log2Size());
        // Lags -nb < l < nb on the short circle; the lag nb (never seen) is left out.
        spec[nb] = 0.0f;
        for (long l = 1; l < nb; ++l)
            spec[m - l] = spec[n0 - l];
        fft->forwardReal(spec, log2);
        // g is real and even: its spectrum is real ([0] and [1] are bins 0 and m / 2).
        gain[0] = spec[0];
        gain[static_cast<size_t>(nb)] = spec[1];
        for (long k = 1; k < nb; ++k)
            gain[static_cast<size_t>(k)] = spec[2 * k];
        m_shortGainStep[b] = step;
    }
    const long flat = m_startup ? nb / 2 : 0; // start-up: the first half unwindowed
    for (long j = 0; j < flat; ++j)
        spec[j] = frame[j];
    const float* window = m_bandWindow[b].data();
    for (long j = flat; j < nb; ++j)
        spec[j] = window[j] * frame[j];
    std::fill(spec + nb, spec + m, 0.0f);
    fft->forwardReal(spec, log2);
    const float* g = gain.data();
    spec[0] *= g[0];
    spec[1] *= g[nb];
    for (long k = 1; k < nb; ++k) {
        spec[2 * k] *= g[k];
        spec[2 * k + 1] *= g[k];
    }
    fft->inverseReal(spec, log2);
    std::copy(spec, spec + nb, frame);
    return true;
}

KTS_HOT float* KtsEngine::prepareBandSpectrum(const float* frame, long band, float* unmasked, bool reuse)
{
    const long n0 = m_n0;
    const long nb = m_n[static_cast<size_t>(band)];
    float* spec = m_spectrum.data();
    if (reuse) {
        std::copy(unmasked, unmasked + n0 + 2, spec);
    } else {
        // Zero only the padding past the frame: the transforms read n0 floats (the forward one
        // writes the two after them).
        std::fill(spec + nb, spec + n0 + 2, 0.0f);
        const long flat = m_startup ? nb / 2 : 0; // start-up: the first half unwindowed
        for (long j = 0; j < flat; ++j)
            spec[j] = frame[j];
        const float* window = m_bandWindow[static_cast<size_t>(band)].data();
        for (long j = flat; j < nb; ++j)
            spec[j] = window[j] * frame[j];
        m_fe->forward(spec, n0);
        if (std::fabs(1.0f - static_cast<float>(m_formant)) > 0.001f)
            formantCorrect(spec);
        if (unmasked)
            std::copy(spec, spec + n0 + 2, unmasked);
    }
    applyBandMask(spec, band);
    return spec;
}

void KtsEngine::applyBandMask(float* spec, long band) const
{
    const long n0 = m_n0;
    const long M = n0 / 2;
    // Band mask: ramps one sixteenth of the edge's bin number wide below each edge. At a stretch of
    // 1 the bands come out in step with each other, so the two ramps of an edge add in amplitude
    // and are linear (they sum to 1). Stretched, every band aligns its frames to its own period
    // and the overlapping parts of two neighbours add in power instead: linear ramps (power
    // g^2 + (1 - g)^2, two thirds on average) dipped the third octave around each edge by about
    // 0.5 dB on noise, so there the ramps are a quarter cosine and sine (cos^2 + sin^2 = 1).
    const bool inStep = m_time * m_pitch == 1.0L;
    const float quarter = 1.5707963f;
    auto rampUp = [&](float x) { return inStep ? x : std::sin(quarter * x); };
    const float delta = m_rate / static_cast<float>(n0);
    const long lo = static_cast<long>(m_edges[static_cast<size_t>(band)] / delta);
    const long hi = static_cast<long>(m_edges[static_cast<size_t>(band + 1)] / delta);
    auto scaleBin = [&](long k, float g) {
        if (k >= 0 && k < M) {
            spec[2 * k] *= g;
            spec[2 * k + 1] *= g;
        }
    };
    const long wh = hi / m_rampDivisor;
    const bool topBand = band + 1 >= m_bands;
    if (wh > 0) {
        const long start = std::max(0L, hi - wh);
        for (long k = 1; k < wh; ++k) {
            const float x = static_cast<float>(k) / static_cast<float>(wh);
            scaleBin(start + k, topBand ? 1.0f - x : rampUp(1.0f - x));
        }
    }
    for (long k = std::min(hi, M); k < M; ++k)
        scaleBin(k, 0.0f);
    const long wl = lo / m_rampDivisor;
    if (wl > 0) {
        const long start = std::max(0L, lo - wl);
        scaleBin(start, 0.0f);
        for (long k = 1; k < wl; ++k)
            scaleBin(start + k, rampUp(static_cast<float>(k) / static_cast<float>(wl)));
        for (long k = 0; k < lo - wl; ++k)
            scaleBin(k, 0.0f);
    }

    spec[0] *= 0.5f;
    spec[1] = spec[n0];
}

void KtsEngine::formantCorrect(float* spec)
{
    const long M = m_n0 / 2;
    float* A = m_magnitudes.data();
    float* P = m_phases.data();
    float* E = m_envelope.data();
    float* F = m_shifted.data();
    std::fill(E, E + M, 0.0f);
    std::fill(F, F + M, 0.0f);

    vdsp::polar(spec, 2, spec, 2, static_cast<size_t>(M));
    vdsp::SplitComplex split {A, P};
    vdsp::ctoz(spec, 2, split, 1, static_cast<size_t>(M));
    std::copy(A, A + M, E);

    // Spectral envelope: zero-phase low-pass along frequency.
    const float fs = static_cast<float>(m_n0) * (44100.0f / m_rho) / 4096.0f;
    const float fc = std::min(std::max(fs / 2.0f - 10.0f, 10.0f), 2000.0f);
    const float alpha = 2.0f * static_cast<float>(std::sin(2.0 * M_PI * fc / fs));
    const Biquad c = lowPass(fc, fs, alpha);
    runBiquad(E, M, c, false);
    runBiquad(E, M, c, true);

    // F[j] ~ E(j * q): the envelope moved by the formant factor.
    const float q = static_cast<float>(1.0L / m_formant);
    long m;
    long last;
    long count;
    float step;
    if (q <= 1.0f) {
        m = static_cast<long>(q * static_cast<float>(M) + 0.5f);
        step = static_cast<float>(m) / static_cast<float>(M);
        last = m - 1;
        count = M;
    } else {
        m = static_cast<long>(static_cast<float>(M) / q + 0.5f);
        step = static_cast<float>(M) / static_cast<float>(m);
        last = M - 1;
        count = m;
    }
    for (long j = 0; j < count; ++j) {
        const float x = static_cast<float>(j) * step;
        const long k = std::min(static_cast<long>(x), last);
        const float f = x - static_cast<float>(k);
        F[j] = (1.0f - f) * E[k] + f * E[std::min(k + 1, last)];
    }

    const float lo = 0.001f;
    const float hi = 100000.0f;
    vdsp::vclip(E, 1, &lo, &hi, E, 1, static_cast<size_t>(M));
    vdsp::vdiv(E, 1, F, 1, E, 1, static_cast<size_t>(M)); // E := F / E
    biquadLowPass(E, M, 1000.0f, 1.0f, fs, 1);
    vdsp::vmul(A, 1, E, 1, A, 1, static_cast<size_t>(M));
    const float rootQ = std::sqrt(q);
    vdsp::vsmul(A, 1, &rootQ, A, 1, static_cast<size_t>(M));
    vdsp::ztoc(split, 1, spec, 2, static_cast<size_t>(M));
    vdsp::rect(spec, 2, spec, 2, static_cast<size_t>(M));
}

float KtsEngine::measurePeriod(const float* y, long band)
{
    const long nb = m_n[static_cast<size_t>(band)];
    if (m_bands == 1 && m_pcEnabled)
        return pitchCorrectionDetect(const_cast<float*>(y), nb);

    const long nl = m_n[static_cast<size_t>(m_bands - 1)];
    long dec = 1;
    long n = nb;
    const float* x = y;
    if (m_decimated) {
        dec = std::max(1L, 2 * (nb / nl - 1) + 1);
        n = nb / dec;
        decimateLinear(y, nb, m_decimation.data(), n);
        x = m_decimation.data();
    }
    const long lmin = n / 8;
    const long lmax = n / 2;
    const long D = lmax - lmin;
    long from = lmin;
    long to = lmax;
    const float last = m_band[static_cast<size_t>(band)].periodForSearch;
    if (m_narrowed && last > 0) {
        const long centre = static_cast<long>(last / static_cast<float>(dec));
        from = std::max(lmin, centre - n / 32);
        to = std::min(lmax, centre + n / 32);
    }

    // The band frames carry the preparation's window w, so the mix is w(j) x(j). Comparing
    // w(q+l) y(q) with w(q) y(q+l) (= w(q) w(q+l) |x(q) - x(q+l)|) keeps the window's slope from
    // pulling the minimum off the true period, which would bias the pitch of every period jump.
    // The weights and the sample points depend only on the band's frame, so they are made once.
    const bool windowed = m_bands > 1 || std::fabs(1.0f - static_cast<float>(m_formant)) > 0.001f;
    SearchTable& table = m_search[static_cast<size_t>(band)];
    if (table.length != n || table.dec != dec || table.windowed != windowed) {
        table.length = n;
        table.stride = 0;
        table.dec = dec;
        table.windowed = windowed;
        int left = 0;
        const int right = windowShift(nb, &left);
        for (long j = 0; j < n; ++j) {
            const long at = j * dec;
            table.weights[static_cast<size_t>(j)] = windowed ? welchTable[static_cast<size_t>((at << left) >> right)] : 1.0f;
        }
        // Average magnitude difference over a sample of the frame: points from lmin at strides
        // taken from the noise table (mean 8), up to the search span D. Every lag is measured on
        // the same points, so the lag loop runs over contiguous memory and vectorises.
        const signed char* noise = m_noise.data();
        const long capacity = static_cast<long>(table.points.size());
        long count = 0;
        long q = lmin;
        long cum = 0;
        for (unsigned idx = 0; count < capacity; idx = (idx + 1) & 8191u) {
            const long stride = noise[idx];
            cum += stride;
            if (cum > D)
                break;
            table.points[static_cast<size_t>(count++)] = q;
            q += stride;
        }
        table.count = count;
    }
    const float* weight = table.weights.data();
    if (m_startup && windowed) {
        // Start-up: the preparation leaves the frame's first half unwindowed.
        float* w = m_weights.data();
        std::copy(weight, weight + n, w);
        for (long j = 0; j < n && j * dec < nb / 2; ++j)
            w[j] = 1.0f;
        weight = w;
    }
    const int64_t* points = table.points.data();
    const long count = table.count;
    float* cx = m_pointX.data();
    float* cw = m_pointW.data();
    for (long t = 0; t < count; ++t) {
        cx[t] = x[points[t]];
        cw[t] = weight[points[t]];
    }

    // Lags a step S apart first, where the band's content is low enough for S to fall well inside
    // the dip of every period (eight lags per cycle of its top frequency): the frame and the
    // weights split into S phases make each coarse lag the same vector loop over contiguous
    // memory. Then every lag around the three deepest coarse dips, so the search ends on the lag
    // the full search would find unless more than three dips of nearly equal depth compete (any
    // of which is a period of the mix).
    float* A = m_amdf.data();
    const float top = m_edges[static_cast<size_t>(band + 1)] * static_cast<float>(dec);
    const long stride = (m_bands > 1 && top > 0.0f)
        ? std::max(1L, std::min(kMaxSearchStride, static_cast<long>(m_rate / (8.0f * top))))
        : 1L;
    float best = 999999.0f;
    long bestLag = 0;
    auto scan = [&](long a, long b) {
        for (long lag = a; lag < b; ++lag) {
            if (A[lag] < best) {
                best = A[lag];
                bestLag = lag;
            }
        }
    };
    const DifferenceInput full {x, weight, points, cx, cw, count};
    if (stride == 1 || to - from < 8 * stride) {
        accumulateDifferences(A, full, from, to);
        scan(from, to);
    } else {
        const long S = stride;
        const long phaseLength = n / S + 1;
        auto split = [&](const float* v, float* phases) {
            for (long r = 0; r < S; ++r) {
                float* vr = phases + r * phaseLength;
                long m = 0;
                for (long j = r; j < n; j += S, ++m)
                    vr[m] = v[j];
                for (; m < phaseLength; ++m)
                    vr[m] = 0.0f;
            }
        };
        float* px = m_phaseFrame.data();
        split(x, px);
        const float* pw = table.phaseWeights.data();
        if (weight != table.weights.data()) {
            split(weight, m_phaseWeights.data());
            pw = m_phaseWeights.data();
        } else if (table.stride != S) {
            split(weight, table.phaseWeights.data());
            table.stride = S;
        }
        int64_t* offsets = m_offsets.data();
        for (long t = 0; t < count; ++t) {
            const long q = static_cast<long>(points[t]);
            offsets[t] = (q % S) * phaseLength + q / S;
        }
        const long cFrom = (from + S - 1) / S;
        const long cTo = (to - 1) / S + 1;
        float* C = m_coarse.data();
        accumulateDifferences(C, DifferenceInput {px, pw, offsets, cx, cw, count}, cFrom, cTo);
        // The three deepest local minima of the coarse differences (the earlier lag on a tie).
        constexpr int kCandidates = 3;
        long pick[kCandidates];
        int picked = 0;
        for (long L = cFrom; L < cTo; ++L) {
            const float v = C[L];
            if ((L > cFrom && C[L - 1] < v) || (L + 1 < cTo && C[L + 1] < v))
                continue;
            int at = picked;
            while (at > 0 && C[pick[at - 1]] > v)
                --at;
            if (at >= kCandidates)
                continue;
            for (int i = std::min(picked, kCandidates - 1); i > at; --i)
                pick[i] = pick[i - 1];
            pick[at] = L;
            picked = std::min(picked + 1, kCandidates);
        }
        for (int i = 1; i < picked; ++i) // into lag order
            for (int j = i; j > 0 && pick[j - 1] > pick[j]; --j)
                std::swap(pick[j - 1], pick[j]);
        for (int i = 0; i < picked; ++i) {
            const long c = pick[i] * S;
            // A whole number of the widest vectors of lags (the kernel's one-lag tail is slow).
            const long a = std::max(from, c - S + 1);
            const long b = std::min(to, a + ((2 * S - 1 + 15) / 16) * 16);
            accumulateDifferences(A, full, a, b);
            scan(a, b);
        }
        // The neighbours the refinement below reads.
        if (bestLag > from && bestLag + 1 < to)
            accumulateDifferences(A, full, bestLag - 1, bestLag + 2);
    }
    if (dec * bestLag < 1)
        return 1.0f;

    // Refine to a fraction of a sample: whole-sample periods make every period jump of the read
    // position slightly long or short, which shifts the pitch by up to a cent per octave of
    // stretch. Near its minimum the difference function is V-shaped.
    float fraction = 0.0f;
    if (bestLag > from && bestLag + 1 < to) {
        const float am = A[bestLag - 1];
        const float a0 = A[bestLag];
        const float ap = A[bestLag + 1];
        const float rise = std::max(am, ap) - a0;
        if (a0 <= am && a0 <= ap && rise > 0.0f)
            fraction = std::min(std::max((am - ap) / (2.0f * rise), -0.5f), 0.5f);
    }
    return static_cast<float>(dec) * (static_cast<float>(bestLag) + fraction);
}

float KtsEngine::detectPeriod(long length, const float* z, float* R)
{
    const long l8 = length / 8;
    if (l8 < 1)
        return 0.0f;
    for (long tau = 0; tau < l8; ++tau) {
        float sum = 0.0f;
        for (long i = 0; i <= length - 2 - tau; ++i)
            sum += z[i] * z[i + tau];
        R[tau] = sum;
    }
    long k = std::min(static_cast<long>(static_cast<float>(length) * 0.02f), l8 - 1);
    if (R[k] < R[0] && k < l8)
        while (k + 1 < l8 && R[k + 1] < R[k]) // stops inside the computed range
            ++k;
    long peak = k;
    float peakValue = 0.0f;
    for (long i = k; i < l8; ++i) {
        if (R[i] > peakValue) {
            peakValue = R[i];
            peak = i;
        }
    }
    if (R[peak] == 0.0f || peak == 0)
        return 0.0f;
    if (peak + 1 < l8) {
        const float a = R[peak] - R[peak - 1];
        const float b = R[peak] - R[peak + 1];
        return static_cast<float>(peak) + (a - b) / (2.0f * (a + b + 1e-30f));
    }
    return static_cast<float>(peak);
}

float KtsEngine::pitchCorrectionDetect(float* y, long nb)
{
    biquadLowPass(y, nb, 800.0f, 0.5f, m_rate, 1);
    const long n4 = nb / 4;
    float* z = m_decimation.data();
    decimateLinear(y, nb, z, n4);
    std::fill(z + n4, z + 2 * n4, 0.0f);
    const float r = detectPeriod(2 * n4, z, m_amdf.data());
    const float period = r * static_cast<float>(nb / n4);
    return period != 0.0f ? period : 1.0f;
}

void KtsEngine::updatePitchCorrection()
{
    const float ref = static_cast<float>(m_tuning / 440.0);
    const float p0 = m_band[0].periodForReading;
    const float det = p0 > 0 ? m_rate / p0 : 0.0f;
    float r = 1.0f;
    if (m_target > 0 && m_target <= m_rate / 2.0f && det > 0) {
        r = m_target * ref / det;
    } else if (det > 0) {
        float nearest = det;
        const std::array<float, 160>& notes = noteTable();
        if (std::fabs(notes[0] * ref - det) < 99999.0f) {
            // Nearest note of the tuned grid (the grid scaled by the reference before comparing).
            size_t j = 0;
            while (j + 1 < notes.size() && std::fabs(notes[j + 1] * ref - det) < std::fabs(notes[j] * ref - det))
                ++j;
            if (j > 0)
                nearest = notes[j] * ref;
        }
        r = nearest > 0 ? nearest / det : 1.0f;
    }
    if (!(p0 > 1.0f))
        r = 1.0f;
    m_pcRatio = (r + m_slur * m_pcRatio) / (m_slur + 1.0f);
    setProperty(100, m_pcRatio);
    if (m_pcFormant)
        setProperty(102, 1.0f / m_pcRatio);
}
