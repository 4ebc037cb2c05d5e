// SPDX-License-Identifier: GPL-3.0-or-later
#include "kts/ktsbandvocoder.h"
#include "kts/ktssimd.h"

#include "platform/vdsp/vdspvector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {
constexpr double kTwoPi = 2.0 * M_PI;
const float kTwoPiF = static_cast<float>(kTwoPi);

inline float wrapPhase(float x)
{
    return x - kTwoPiF * std::rint(x / kTwoPiF);
}

// (re, im) pairs -> magnitudes times 2 and phases, in split arrays (the arithmetic of
// vdsp::polar, written over separate arrays so the loop vectorises).
inline void toPolar(const float* __restrict pairs, float* __restrict mag, float* __restrict phase, long n)
{
    for (long k = 0; k < n; ++k) {
        const float re = pairs[2 * k];
        const float im = pairs[2 * k + 1];
        mag[k] = std::sqrt(re * re + im * im) * 2.0f;
        phase[k] = vdsp::atan2Fast(im, re);
    }
}

// Magnitudes and phases (|phase| up to about 100 rad) -> (re, im) pairs: the polynomials of
// vdsp::rectSmallPhase over split inputs. Rounds to the nearest whole turn by adding and
// subtracting 1.5 * 2^23 (exact for |turns| < 2^22 in round-to-nearest), which vectorises on
// every x86-64 processor where nearbyint needs SSE4.1.
inline void toRect(const float* __restrict mag, const float* __restrict phase, float* __restrict pairs, long n)
{
    const float kRound = 12582912.0f;
    for (long k = 0; k < n; ++k) {
        const float turns = phase[k] * 0.159154943f;
        const float nearest = (turns + kRound) - kRound;
        const float y0 = (turns - nearest) * 6.28318531f; // [-pi, pi]
        // Beyond +-pi/2 fold to pi - y0 (or -pi - y0) and negate the cosine; selects, no branches.
        const bool fold = std::fabs(y0) > 1.57079637f;
        const float y = fold ? std::copysign(3.14159274f, y0) - y0 : y0;
        float sn, cs;
        vdsp::sinCosFolded(y, sn, cs);
        pairs[2 * k] = mag[k] * (fold ? -cs : cs);
        pairs[2 * k + 1] = mag[k] * sn;
    }
}

// Sums in eight running sums (the compiler's vector type, so they vectorise without
// reassociating anything themselves), the lanes added pairwise, then the rest in order. A serial
// float sum is one addition's latency per element.
typedef float v8f __attribute__((vector_size(32)));
inline float lanes(const v8f& s)
{
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

typedef int v8i __attribute__((vector_size(32)));

// The smallest of eight lanes.
template<class V> KTS_INLINE auto laneMin(const V& x)
{
    V v = x;
    V w = __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3);
    v = v < w ? v : w;
    w = __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5);
    v = v < w ? v : w;
    w = __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6);
    v = v < w ? v : w;
    return v[0];
}

// The trough of a region [lo, hi) of at most eight bins: the first bin of its smallest magnitude
// when that lies below both peaks' (lo is the lower peak), else -1. In lanes: the loop over a
// region's bins ended at a random count on noise, whose regions are a few bins long, and
// mispredicted there. mag must be readable to lo + 8.
KTS_INLINE long shortTrough(const float* mag, long lo, long hi)
{
    const v8i lane = {0, 1, 2, 3, 4, 5, 6, 7};
    const float inf = std::numeric_limits<float>::infinity();
    const v8f none = {inf, inf, inf, inf, inf, inf, inf, inf};
    v8f v;
    std::memcpy(&v, mag + lo, sizeof v);
    v = lane < static_cast<int>(hi - lo) ? v : none;
    const float least = laneMin(v);
    const v8i eight = {8, 8, 8, 8, 8, 8, 8, 8};
    const v8i at = v == least ? lane : eight;
    const long first = laneMin(at);
    return least < std::min(mag[lo], mag[hi]) ? lo + first : -1;
}

// Sum of x (Squares: of x^2).
template<bool Squares> inline float runningSum(const float* x, long n)
{
    v8f s = {0, 0, 0, 0, 0, 0, 0, 0};
    long i = 0;
    for (; i + 8 <= n; i += 8) {
        v8f v;
        std::memcpy(&v, x + i, sizeof v);
        s += Squares ? v * v : v;
    }
    float total = lanes(s);
    for (; i < n; ++i)
        total += Squares ? x[i] * x[i] : x[i];
    return total;
}

inline float sumOfSquares(const float* x, long n)
{
    return runningSum<true>(x, n);
}

inline float sumOf(const float* x, long n)
{
    return runningSum<false>(x, n);
}

// Eight floats in or out of a lane vector, whatever the address's alignment.
inline void load8(v8f& v, const float* x)
{
    std::memcpy(&v, x, sizeof v);
}

inline void store8(float* x, const v8f& v)
{
    std::memcpy(x, &v, sizeof v);
}

// The overlap-adds below run eight samples at a time from the frame's start, whatever the
// buffers' alignment: the frame moves through its buffer by the hop, and a loop the compiler
// starts at an aligned sample would round the few before it differently (fused or not), from hop
// to hop and from one channel to the other. n is a multiple of eight (the frames are powers of
// two); a shorter rest runs in order.

// acc += s x w.
inline void overlapAdd(float* acc, const float* x, const float* w, float s, long n)
{
    long i = 0;
    for (; i + 8 <= n; i += 8) {
        v8f a, u, v;
        load8(a, acc + i);
        load8(u, x + i);
        load8(v, w + i);
        store8(acc + i, a + s * u * v);
    }
    for (; i < n; ++i)
        acc[i] += s * x[i] * w[i];
}

// out = g a + h b.
inline void weightedSum(float* out, const float* a, float g, const float* b, float h, long n)
{
    long i = 0;
    for (; i + 8 <= n; i += 8) {
        v8f u, v;
        load8(u, a + i);
        load8(v, b + i);
        store8(out + i, g * u + h * v);
    }
    for (; i < n; ++i)
        out[i] = g * a[i] + h * b[i];
}

// Sum of squares in double precision, in four running sums.
typedef double v4d __attribute__((vector_size(32)));
inline double sumOfSquaresDouble(const float* x, long n)
{
    v4d s = {0, 0, 0, 0};
    long i = 0;
    for (; i + 4 <= n; i += 4) {
        const v4d v = {x[i], x[i + 1], x[i + 2], x[i + 3]};
        s += v * v;
    }
    double total = (s[0] + s[1]) + (s[2] + s[3]);
    for (; i < n; ++i)
        total += static_cast<double>(x[i]) * x[i];
    return total;
}

// Sums of m^2, m^2 rl and m^2 rh over n bins, in eight running sums each.
inline void branchPowers(
    const float* mag, const float* rl, const float* rh, long n, float* all, float* inLow, float* inHigh)
{
    v8f a = {0, 0, 0, 0, 0, 0, 0, 0}, l = a, h = a;
    long k = 0;
    for (; k + 8 <= n; k += 8) {
        v8f m, wl, wh;
        std::memcpy(&m, mag + k, sizeof m);
        std::memcpy(&wl, rl + k, sizeof wl);
        std::memcpy(&wh, rh + k, sizeof wh);
        const v8f p = m * m;
        a += p;
        l += p * wl;
        h += p * wh;
    }
    float sa = lanes(a), sl = lanes(l), sh = lanes(h);
    for (; k < n; ++k) {
        const float p = mag[k] * mag[k];
        sa += p;
        sl += p * rl[k];
        sh += p * rh[k];
    }
    *all = sa;
    *inLow = sl;
    *inHigh = sh;
}

// owner[j] := the peak of the region bin j lies in, regions [bounds[i], bounds[i + 1]) for
// i < entries (bounds[0] = 0, bounds[entries] = n): each region's start counted, then a running
// count, so no branch depends on where the regions end.
void fillOwners(const int64_t* peaks, const int64_t* bounds, long entries, int64_t* owner, long n)
{
    std::fill(owner, owner + n, 0);
    for (long i = 1; i < entries; ++i)
        if (bounds[i] < n)
            ++owner[bounds[i]];
    int64_t region = 0;
    for (long j = 0; j < n; ++j) {
        region += owner[j];
        owner[j] = peaks[region];
    }
}

// off[j] := the synthesis phase of bin j, its region's peak's phase plus the analysed difference
// to the peak times the region's factor, minus the bin's analysed phase.
KTS_HOT void lockToPeaks(const float* __restrict sph, const float* __restrict aph, const float* __restrict factor,
    const int64_t* __restrict owner, float* __restrict off, long n)
{
    for (long j = 0; j < n; ++j) {
        const int64_t k = owner[j];
        const float s = sph[k] + factor[k] * wrapPhase(aph[j] - aph[k]);
        off[j] = s - aph[j];
    }
}

void normaliseByMean(std::vector<float>& w)
{
    double sum = 0.0;
    for (float v : w)
        sum += std::fabs(v);
    const float mean = static_cast<float>(sum / static_cast<double>(w.size()));
    if (mean > 0.0f)
        for (float& v : w)
            v /= mean;
}
} // namespace

KtsBandVocoder::KtsBandVocoder(
    float sampleRate, long fftSize, long zeroPadding, float lowerHz, float upperHz, bool compact, bool dualWindow)
    : m_rate(sampleRate)
    , m_n(fftSize)
    , m_s(zeroPadding < 1 ? 1 : zeroPadding)
    , m_m(fftSize * (zeroPadding < 1 ? 1 : zeroPadding))
    , m_bins(m_m / 2)
    , m_lowerHz(lowerHz)
    , m_upperHz(upperHz)
    , m_compact(compact)
    , m_dual(dualWindow)
{
    init();
}

int KtsBandVocoder::init()
{
    if (m_initialised)
        return -1;
    if (m_n < 4)
        return -108;
    try {
        const size_t n = static_cast<size_t>(m_n);
        m_analysisWindow.resize(n);
        m_synthesisWindow.resize(n);
        for (long i = 0; i < m_n; ++i) {
            const double x = kTwoPi * static_cast<double>(i) / static_cast<double>(m_n);
            m_analysisWindow[static_cast<size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(x));
            m_synthesisWindow[static_cast<size_t>(i)] = static_cast<float>(
                0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2.0 * x) - 0.01168 * std::cos(3.0 * x));
        }
        normaliseByMean(m_analysisWindow);
        normaliseByMean(m_synthesisWindow);
        buildSynthesisWindows();
        m_fe = std::make_unique<KtsFftFrontEnd>(m_m);
        if (!m_fe->valid())
            return -108;
        m_acc.assign(m_n);
        if (m_dual) {
            m_low.acc.assign(m_n);
            m_high.acc.assign(m_n);
            for (Branch* b : {&m_low, &m_high}) {
                const std::vector<float>& syn = b == &m_low ? m_longHann : m_shortHann;
                b->window.resize(n);
                for (size_t i = 0; i < n; ++i)
                    b->window[i] = 0.25f * m_analysisWindow[i] * syn[i];
                b->amplitude.assign(n + 1, 0.0f);
            }
            m_liftScratch.assign(n, 0.0f);
            m_analysisEnergy = 0.0;
            for (float v : m_analysisWindow)
                m_analysisEnergy += static_cast<double>(v) * v;
            // The one-pole L_i = (10 L_(i-1) + x_i) / 11 and its rest x - L, as power per bin.
            m_low.response.assign(static_cast<size_t>(m_bins), 0.0f);
            m_high.response.assign(static_cast<size_t>(m_bins), 0.0f);
            for (long k = 0; k < m_bins; ++k) {
                const double w = kTwoPi * static_cast<double>(k) / static_cast<double>(m_m);
                const double a = 10.0 / 11.0;
                // H = (1 / 11) / (1 - a e^-iw); 1 - H = (1 - a e^-iw - 1 / 11) / (1 - a e^-iw).
                const double dr = 1.0 - a * std::cos(w), di = a * std::sin(w);
                const double d2 = dr * dr + di * di;
                const double nr = dr - 1.0 / 11.0;
                m_low.response[static_cast<size_t>(k)] = static_cast<float>((1.0 / 121.0) / d2);
                m_high.response[static_cast<size_t>(k)] = static_cast<float>((nr * nr + di * di) / d2);
            }
        }
        // Compact mode: the window a frame's input goes through on its way out (the Welch window
        // of the band preparation when there is one, the analysis and synthesis windows).
        m_welchEnergy = 0.0;
        for (Branch* b : {&m_whole, &m_plain}) {
            b->window.resize(n);
            b->amplitude.assign(n + 1, 0.0f);
            b->expected = b->actual = 0.0;
            b->lift = 1.0f;
        }
        for (size_t i = 0; i < n; ++i) {
            const double r = (2.0 * static_cast<double>(i) - static_cast<double>(m_n)) / static_cast<double>(m_n);
            const double welch = 1.0 - r * r;
            const double both = static_cast<double>(m_analysisWindow[i]) * m_synthesisWindow[i];
            m_whole.window[i] = static_cast<float>(welch * both);
            m_plain.window[i] = static_cast<float>(both);
            m_welchEnergy += welch * welch * m_analysisWindow[i] * m_analysisWindow[i];
        }
        m_analysisEnergy = 0.0;
        for (float v : m_analysisWindow)
            m_analysisEnergy += static_cast<double>(v) * v;
        m_liftScratch.assign(n, 0.0f);
        m_lowPass.assign(n, 0.0f);
        const size_t big = static_cast<size_t>(2 * m_m + 16);
        for (auto* v : {&m_mag, &m_smoothed, &m_work, &m_freq, &m_phase, &m_analysisPhase, &m_synthPhase,
                 &m_phaseOffset, &m_easeOffset})
            v->assign(big, 0.0f);
        m_peaks.assign(big, 0);
        m_bounds.assign(big, 0);
        m_regionPeak.assign(big, 0);
        m_regionFactor.assign(big, 0.0f);
    } catch (const std::bad_alloc&) {
        return -108;
    }
    // Peaks are searched up to a quarter of the bins (a quarter of the rate); the dual-window
    // synthesis searches all of them, so partials and noise above 11 kHz keep their own phase
    // advance instead of being locked to the last peak below (which cost up to 2 dB there once
    // stretched).
    m_peakLimit = m_dual ? m_bins - 2 : m_m / 4;
    m_initialised = true;
    return 0;
}

void KtsBandVocoder::buildSynthesisWindows()
{
    // Built once: a unit set up again keeps the windows it has.
    if (!m_longHann.empty() && !m_shortHann.empty())
        return;
    const size_t n = static_cast<size_t>(m_n);
    m_longHann.assign(n, 0.0f);
    m_shortHann.assign(n, 0.0f);
    for (long i = 0; i < m_n; ++i)
        m_longHann[static_cast<size_t>(i)] = static_cast<float>(
            0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i) / static_cast<double>(m_n)));
    const long q = m_n / 4;
    for (long k = 0; k < q; ++k)
        m_shortHann[static_cast<size_t>(3 * m_n / 8 + k)] = static_cast<float>(
            2.5 * (0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(k) / static_cast<double>(q))));
    // Each branch of the dual-window synthesis is scaled so that its window times the analysis
    // window has a mean of 1. Overlap-added at any hop h the low-passed branch then sums to N/h
    // times the low part of the signal and the short-window branch to N/h times the rest, so the
    // two add up to a flat response: the raw pair (long Hann 0.75, short Hann about 0.59 against
    // the analysis window) tilted the spectrum by more than 4 dB across the audio band.
    double longSum = 0.0, shortSum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        longSum += static_cast<double>(m_analysisWindow[i]) * m_longHann[i];
        shortSum += static_cast<double>(m_analysisWindow[i]) * m_shortHann[i];
    }
    const double longScale = static_cast<double>(m_n) / longSum;
    const double shortScale = static_cast<double>(m_n) / shortSum;
    for (size_t i = 0; i < n; ++i) {
        m_longHann[i] = static_cast<float>(m_longHann[i] * longScale);
        m_shortHann[i] = static_cast<float>(m_shortHann[i] * shortScale);
    }
}

void KtsBandVocoder::setShortWindow(long length)
{
    if (!m_initialised || !m_dual)
        return;
    const long q = std::max(4L, std::min(length, m_n));
    const long start = (m_n - q) / 2;
    std::fill(m_shortHann.begin(), m_shortHann.end(), 0.0f);
    double sum = 0.0;
    for (long k = 0; k < q; ++k) {
        const double w = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(k) / static_cast<double>(q));
        m_shortHann[static_cast<size_t>(start + k)] = static_cast<float>(w);
        sum += static_cast<double>(m_analysisWindow[static_cast<size_t>(start + k)]) * w;
    }
    const double scale = sum > 0.0 ? static_cast<double>(m_n) / sum : 0.0;
    for (long i = 0; i < m_n; ++i) {
        m_shortHann[static_cast<size_t>(i)] = static_cast<float>(m_shortHann[static_cast<size_t>(i)] * scale);
        m_high.window[static_cast<size_t>(i)]
            = 0.25f * m_analysisWindow[static_cast<size_t>(i)] * m_shortHann[static_cast<size_t>(i)];
    }
}

void KtsBandVocoder::setHeldSpectral(bool held)
{
    m_heldSpectral = held;
    m_peakLimit = m_dual || held ? m_bins - 2 : m_m / 4;
}

void KtsBandVocoder::reset(bool clear)
{
    if (!m_initialised || !clear)
        return;
    m_acc.clear();
    for (Branch* b : {&m_low, &m_high, &m_whole, &m_plain}) {
        b->acc.clear();
        std::fill(b->amplitude.begin(), b->amplitude.end(), 0.0f);
        b->expected = b->actual = 0.0;
        b->lift = 1.0f;
    }
    m_heldLift = 1.0f;
    m_firstFrame = true;
    m_atOne = false;
    m_easeLeft = 0;
}

void KtsBandVocoder::updateLift(Branch& branch, const float* a, double power, long hop, double decay)
{
    // Energy of the hop about to be handed out, against what the frames would give if they added
    // in phase with the phases as analysed. Partials keep their phase from frame to frame and
    // come out at that level; noise does not once stretched. Compressed, neighbouring frames add
    // partly out of phase, which cost the deeply overlapped long window up to 3.5 dB and the
    // short one little; stretched, the new phases spread a noisy frame over the whole transform,
    // out of the narrow short window, which cost the high branch up to 3 dB. Either tilted the
    // spectrum. Both energies are smoothed (by `decay` per hop: 0.9, about ten hops, for the
    // dual-window branches) so the lift follows the signal's character and not each frame; only a
    // lift is applied (frames adding in phase are already at level), and at most 6 dB.
    const double actual = sumOfSquaresDouble(a, hop);
    // power: x's power in the branch, from the resynthesised frame's energy (the analysis
    // frame's, whatever the phases) split by the frame's spectrum. Frames adding in phase give
    // the hop x's amplitude in each frame times the frame's window where it covers the hop:
    // sum over the hop of (sum_j a_(k-j) W(t + j h))^2, with the frames' own amplitudes, so a
    // start or an onset (frames still empty or quiet) is expected as quiet as it comes out. The
    // hop handed out holds the newest frame's start and the older frames' later parts: frame
    // k - j weighs the hop's sample t by W(t + j h).
    float* amp = branch.amplitude.data();
    const long depth = std::min(m_n / std::max(hop, 1L) + 1, static_cast<long>(branch.amplitude.size()));
    for (long j = depth - 1; j > 0; --j)
        amp[j] = amp[j - 1];
    amp[0] = static_cast<float>(std::sqrt(std::max(power, 0.0)));
    const float* w = branch.window.data();
    float* c = m_liftScratch.data(); // sum_j a_(k-j) W(t + j h), a frame at a time so it vectorises
    std::fill(c, c + hop, 0.0f);
    for (long j = 0; j < depth && j * hop < m_n; ++j) {
        const float aj = amp[j];
        const float* wj = w + j * hop;
        const long len = std::min(hop, m_n - j * hop);
        for (long t = 0; t < len; ++t)
            c[t] += aj * wj[t];
    }
    const double expected = sumOfSquares(c, hop);
    branch.expected = decay * branch.expected + expected;
    branch.actual = decay * branch.actual + actual;
    float lift = 1.0f;
    if (branch.actual > 1e-20 && branch.expected > branch.actual)
        lift = static_cast<float>(std::min(std::sqrt(branch.expected / branch.actual), 2.0));
    branch.lift = lift;
}

KTS_HOT float KtsBandVocoder::analyze(const float* input, long analysisHop, bool)
{
    if (!m_initialised)
        return 0.0f;
    const long ha = analysisHop == 0 ? 1 : analysisHop;
    float* work = m_work.data();
    vdsp::vmul(input, 1, m_analysisWindow.data(), 1, work, 1, static_cast<size_t>(m_n));
    if (m_compact)
        return 1.0f; // the synthesis windows and overlap-adds work[0 .. N) as it is
    // The zero padding (none without it) and the two floats past the transform.
    std::fill(work + m_n, work + m_m + 2, 0.0f);

    // Centre the frame for a zero-phase transform.
    const long h = m_n / 2;
    if (m_s == 1) {
        for (long i = 0; i < h; ++i)
            std::swap(work[i], work[i + h]);
    } else {
        for (long i = 0; i < h; ++i)
            work[m_m - h + i] = work[i];
        for (long i = 0; i < h; ++i)
            work[i] = work[h + i];
        std::fill(work + h, work + m_n, 0.0f);
    }
    m_fe->forward(work, m_m);
    return analyzeTransformed(ha);
}

bool KtsBandVocoder::takesSpectra() const
{
    return m_initialised && !m_compact && m_s == 1;
}

KTS_HOT float KtsBandVocoder::analyzeSpectrum(const float* y, long analysisHop)
{
    if (!takesSpectra())
        return m_initialised ? 1.0f : 0.0f; // callers check takesSpectra() first
    // The frame y is the inverse transform of Y (packed: [0] = Y_0, [1] = Y_M, then (re, im) of
    // Y_1 .. Y_(M-1)); analyze() would window it with the Hann g (1 - cos) / 2 and turn the
    // centred frame back into a spectrum. Both are done here on the bins: the window is
    // g (Y_k / 2 - (Y_(k-1) + Y_(k+1)) / 4), centring multiplies bin k by (-1)^k. Saves the
    // inverse and the forward transform of a band whose frame is as long as the engine's.
    const long ha = analysisHop == 0 ? 1 : analysisHop;
    const long M = m_n / 2;
    float* work = m_work.data();
    const float g = m_analysisWindow[static_cast<size_t>(M)]; // the window's peak, g
    const float h = 0.5f * g, q = 0.25f * g;
    // Bins 0 and M are real (Y_(-1) = conj Y_1, Y_(M+1) = conj Y_(M-1)); M is even.
    const float y1 = M > 1 ? y[2] : y[1], yM1 = M > 1 ? y[2 * (M - 1)] : y[0];
    work[0] = h * y[0] - 2.0f * q * y1;
    work[1] = 0.0f;
    work[m_n] = h * y[1] - 2.0f * q * yM1;
    work[m_n + 1] = 0.0f;
    // Bins 1 and M - 1 have a real neighbour; the bins between run without a select.
    auto bin = [&](long k, float pr, float pi, float nr, float ni) {
        const float sign = (k & 1) ? -1.0f : 1.0f;
        work[2 * k] = sign * (h * y[2 * k] - q * (pr + nr));
        work[2 * k + 1] = sign * (h * y[2 * k + 1] - q * (pi + ni));
    };
    if (M > 2) {
        bin(1, y[0], 0.0f, y[4], y[5]);
        for (long k = 2; k + 1 < M; ++k)
            bin(k, y[2 * k - 2], y[2 * k - 1], y[2 * k + 2], y[2 * k + 3]);
        bin(M - 1, y[2 * M - 4], y[2 * M - 3], y[1], 0.0f);
    } else if (M == 2) {
        bin(1, y[0], 0.0f, y[1], 0.0f);
    }
    m_fe->setSize(m_m);
    return analyzeTransformed(ha);
}

KTS_HOT float KtsBandVocoder::analyzeTransformed(long ha)
{
    float* work = m_work.data();
    const long B = m_bins;
    float* mag = m_mag.data();
    float* ph = m_phase.data();
    toPolar(work, mag, ph, B);

    float* smoothed = m_smoothed.data();
    for (long k = 0; k < B; ++k)
        smoothed[k] = (2.0f * smoothed[k] + mag[k]) / 3.0f;
    m_meanMag = sumOf(mag, B) / static_cast<float>(m_n / 2);

    // Peaks in the lower half of the bins only, bin 0 always first.
    int64_t* peaks = m_peaks.data();
    long n = 0;
    peaks[n++] = 0;
    const long top = std::min(m_peakLimit, B - 2);
    for (long k = 1; k <= top; ++k) {
        // Without a branch: on noise, peaks come and go at random and a branch mispredicts.
        const float m = mag[k] - 0.001f;
        peaks[n] = k;
        n += static_cast<long>((m > mag[k - 1]) & (m > mag[k + 1]));
    }
    peaks[n] = B;
    m_entries = n;

    int64_t* bounds = m_bounds.data();
    bounds[0] = 0;
    for (long i = 1; i < n; ++i) {
        const long lo = static_cast<long>(peaks[i - 1]);
        const long hi = static_cast<long>(peaks[i]);
        long trough = hi;
        if (hi - lo <= 8 && lo != hi) {
            const long at = shortTrough(mag, lo, hi);
            trough = at >= 0 ? at : (lo + hi) / 2;
        } else if (lo != hi) {
            float best = std::min(mag[lo], mag[hi]);
            long at = -1;
            for (long j = lo; j < hi; ++j) {
                if (mag[j] < best) {
                    best = mag[j];
                    at = j;
                }
            }
            trough = at >= 0 ? at : (lo + hi) / 2;
        }
        bounds[i] = trough;
    }
    bounds[n] = B;

    float* aph = m_analysisPhase.data();
    float* freq = m_freq.data();
    const float binHz = m_rate / static_cast<float>(m_m);
    const float expect = kTwoPiF * static_cast<float>(ha) / static_cast<float>(m_m);
    long strongest = 0;
    float strongestMag = 0.0f;
    for (long i = 0; i < n; ++i) {
        const long k = static_cast<long>(peaks[i]);
        const float d = ph[k] - aph[k] - static_cast<float>(k) * expect;
        const float dev = wrapPhase(d);
        freq[k] = (static_cast<float>(k) + dev * static_cast<float>(m_m) / (kTwoPiF * static_cast<float>(ha))) * binHz;
        if (mag[k] > strongestMag) {
            strongestMag = mag[k];
            strongest = k;
        }
    }
    if (m_firstFrame)
        std::copy(ph, ph + B, m_synthPhase.data());
    // The analysed phases become the previous frame's: the arrays trade places (the next frame's
    // phases overwrite the other one in full).
    m_analysisPhase.swap(m_phase);
    if (strongest != 0 && freq[strongest] >= 1.0f)
        return m_rate / freq[strongest];
    return 1.0f;
}

KTS_HOT void KtsBandVocoder::synthesize(
    long double time, long double pitch, long double, float* out, long hop, const KtsBandVocoder* ref)
{
    if (!m_initialised)
        return;
    float* work = m_work.data();
    if (!m_compact) {
        const long B = m_bins;
        float* mag = m_mag.data();
        float* aph = m_analysisPhase.data();
        float* sph = m_synthPhase.data();
        const float* freq = m_freq.data();
        const float* sm = m_smoothed.data();
        const int64_t* peaks = m_peaks.data();
        const int64_t* bounds = m_bounds.data();
        const float lockFactor = static_cast<float>(time * pitch);
        // A peak this far above its smoothed level is an onset: its region restarts from the
        // analysed phases. A band layout's spectral bands take only a sharp rise for one: their
        // long frames overlap the restarted one with frames still on the propagated phases, and a
        // swell restarted at each rise of half again came out attenuated on its way up (a 40 ms
        // tone burst sounded up to 9 ms late).
        const float onset = m_heldSpectral ? 2.5f : 1.5f;
        const float binAdvance = kTwoPiF * static_cast<float>(hop) / static_cast<float>(m_m);
        const float hzAdvance = kTwoPiF * static_cast<float>(hop) / m_rate;
        const float binHz = m_rate / static_cast<float>(m_m);
        // A band layout's spectral bands at a stretch of 1 read by the hop exactly: the analysed
        // phases are the synthesis phases, so the frames overlap-add to the input as the compact
        // frames do (re-locked phases decorrelated noise at factors 1/1).
        // Coming back to 1 from a stretch, the carried phases are eased over to the analysed
        // ones over kEaseFrames frames instead of taking them at once: the frames overlapping the
        // change would add at unrelated phases (two partials dipped 6.9 dB over 5 ms at key +3 and
        // back). The first frame at 1 carries the phases on; their offsets from the analysed ones
        // then shrink to nothing.
        const bool atOne = m_heldSpectral && time * pitch == 1.0L;
        const bool goingOver = atOne && !m_atOne && !m_firstFrame;
        m_atOne = atOne;
        const bool unity = atOne && !goingOver;
        // Each region's bins keep their analysed phase differences to its peak, carried by the
        // stretch (or as they are, where the region restarts at an onset). First the peaks, then
        // every bin from its region's peak in one pass over the bins (the per-region loops were
        // a few bins long on noise and did not vectorise). The offset (synthesis minus analysis
        // phase) is what the channels share below.
        int64_t* owner = m_regionPeak.data();
        float* factor = m_regionFactor.data();
        float* off = m_phaseOffset.data();
        if (unity && m_easeLeft > 0) {
            const float f = static_cast<float>(m_easeLeft) / static_cast<float>(kEaseFrames);
            const float* eased = m_easeOffset.data();
            for (long j = 0; j < B; ++j)
                off[j] = f * eased[j];
            --m_easeLeft;
        } else if (unity) {
            // The analysed phases as they are: the synthesis phases below are aph + 0.
            std::fill(off, off + B, 0.0f);
        }
        for (long i = 0; i < m_entries && !unity; ++i) {
            const long k = static_cast<long>(peaks[i]);
            sph[k] += static_cast<float>(k) * binAdvance + (freq[k] - static_cast<float>(k) * binHz) * hzAdvance;
        }
        // Selects, not branches: on noise which peaks are quiet or restart is random.
        for (long i = 0; i < m_entries && !unity; ++i) {
            const long k = static_cast<long>(peaks[i]);
            const bool restart = mag[k] > onset * sm[k];
            sph[k] = ((mag[k] < m_meanMag) | restart) ? aph[k] : sph[k];
            factor[k] = restart ? 1.0f : lockFactor;
        }
        // Every bin's region peak (regions may be empty: bounds only ever grow).
        fillOwners(peaks, bounds, m_entries, owner, B);
        if (!unity)
            lockToPeaks(sph, aph, factor, owner, off, B);
        if (goingOver) {
            float* eased = m_easeOffset.data();
            for (long j = 0; j < B; ++j)
                eased[j] = off[j] - kTwoPiF * std::nearbyint(off[j] / kTwoPiF);
            m_easeLeft = kEaseFrames - 1;
        }
        // Inter-channel phase: where this channel's region belongs to the same partial as the
        // reference's (same peak bin, frequencies within 0.05 %), the bin takes the reference's offset
        // (synthesis minus analysis phase), which keeps shared partials phase-coherent across
        // channels. Elsewhere the channel keeps its own offset: a partial the reference does not
        // have would otherwise advance at the reference's rate and come out off pitch. The offset is
        // taken before the reference applies it to itself, so channels with identical input get
        // bit-identical phases (the same sum in the same order). Either way the phase is brought
        // back by whole turns.
        if (ref && ref != this) {
            const float* ro = ref->m_phaseOffset.data();
            const int64_t* refOwner = ref->m_regionPeak.data();
            const float* refFreq = ref->m_freq.data();
            // Per peak: 1 where the reference has the same partial there (factor[] is free again).
            float* same = factor;
            for (long i = 0; i < m_entries; ++i) {
                const long k = static_cast<long>(peaks[i]);
                same[k] = std::fabs(refFreq[k] - freq[k]) <= 0.0005f * std::fabs(freq[k]) ? 1.0f : 0.0f;
            }
            // The offsets taken go into this unit's own (no other unit reads them), so the
            // phases below are one loop for every channel, and it vectorises.
            for (long j = 0; j < B; ++j) {
                const int64_t k = owner[j];
                const bool take = (same[k] != 0.0f) & (refOwner[j] == k); // no branch: random on noise
                off[j] = take ? ro[j] : off[j];
            }
        }
        for (long j = 0; j < B; ++j) {
            const float o = off[j];
            sph[j] = o + aph[j] - kTwoPiF * std::trunc(o / kTwoPiF);
        }
        const float nyquist = work[m_m];
        toRect(mag, sph, work, B); // phases were just wrapped
        work[0] *= 0.5f;
        work[1] = nyquist;
        m_fe->fft().inverseReal(work, m_fe->log2Size()); // reads M floats

        const long h = m_n / 2;
        if (m_s == 1) {
            for (long i = 0; i < h; ++i)
                std::swap(work[i], work[i + h]);
        } else {
            for (long i = 0; i < h; ++i)
                work[h + i] = work[i];
            for (long i = 0; i < h; ++i)
                work[i] = work[m_m - h + i];
        }
    }

    if (m_dual) {
        // Dual-window synthesis: a one-pole low-passed part L of the frame under the long window,
        // the rest (x - L) under the short centred window, each branch normalised against the
        // analysis window (see init), so the pair overlap-adds to a flat response. The one-pole
        // L_i = (10 L_(i-1) + x_i) / 11 is a serial recursion: it is stepped four samples at a time
        // (L_(i+3) from L_(i-1) directly) so the dependency chain is a quarter as long.
        const float* lh = m_longHann.data();
        const float* shh = m_shortHann.data();
        float* low = m_lowPass.data();
        const float a = 10.0f * 0.09090909f;
        const float b = 0.09090909f;
        const float a2 = a * a, a3 = a2 * a, a4 = a3 * a;
        for (long i = 0; i < m_n; ++i)
            low[i] = b * work[i]; // b x_i, off the chain
        float state = 0.0f;
        long i = 0;
        for (; i + 4 <= m_n; i += 4) {
            const float u0 = low[i], u1 = low[i + 1], u2 = low[i + 2], u3 = low[i + 3];
            const float p1 = a * u0 + u1;
            const float p2 = a * p1 + u2;
            const float p3 = a * p2 + u3;
            low[i] = a * state + u0;
            low[i + 1] = a2 * state + p1;
            low[i + 2] = a3 * state + p2;
            state = a4 * state + p3;
            low[i + 3] = state;
        }
        for (; i < m_n; ++i) {
            state = a * state + low[i];
            low[i] = state;
        }
        // Each branch overlap-adds on its own and is lifted by its own correction (updateLift).
        const long hs = hop < m_n ? (hop > 0 ? hop : 0) : m_n;
        float* accLow = m_low.acc.frame();
        float* accHigh = m_high.acc.frame();
        const float total = sumOfSquares(work, m_n);
        overlapAdd(accLow, low, lh, 0.25f, m_n);
        for (long j = 0; j < m_n; ++j)
            work[j] -= low[j]; // x - L, the short branch's part
        overlapAdd(accHigh, work, shh, 0.25f, m_n);
        // The frame's energy split between the branches by the spectrum it was made from.
        const float* mag = m_mag.data();
        float all = 0.0f, inLow = 0.0f, inHigh = 0.0f;
        branchPowers(mag, m_low.response.data(), m_high.response.data(), m_bins, &all, &inLow, &inHigh);
        // x's power per branch (times the transform's scale): the frame holds sum A^2 of it.
        const double power = all > 0.0f ? static_cast<double>(total) / all / m_analysisEnergy : 0.0;
        updateLift(m_low, accLow, power * inLow, hs, 0.9);
        updateLift(m_high, accHigh, power * inHigh, hs, 0.9);
        const float gl = m_low.lift, gh = m_high.lift;
        weightedSum(out, accLow, gl, accHigh, gh, hs);
        m_low.acc.advance(hs, m_n);
        m_high.acc.advance(hs, m_n);
        m_firstFrame = false;
        return;
    }
    float* acc = m_acc.frame();
    const long hs = hop < m_n ? (hop > 0 ? hop : 0) : m_n;
    if (m_compact || m_heldSpectral) {
        // The frames overlap-add at the level of the input while they add in phase: at a stretch
        // of 1, and on partials, whose read positions are moved in whole periods. On noise the
        // period search finds no period and the frames between two jumps of the read position
        // add in phase, but not across one; stretched, the jumps come every few hops and the
        // deeply overlapped long bands lost up to 4 dB against the short ones (the spectrum
        // tilted by up to 3 dB). The hop's energy is held against what the frames would give in
        // phase (see updateLift), over this unit's whole band.
        // A band layout's spectral frames are held the same way: a phase vocoder keeps partials
        // in phase from frame to frame, but not stretched noise. They come back from the two
        // transforms at four times the level of the frame that went in.
        const float scale = m_compact ? 1.0f : 0.25f;
        const float* syn = m_synthesisWindow.data();
        const float energy = time * pitch != 1.0L ? scale * scale * sumOfSquares(work, m_n) : 0.0f;
        overlapAdd(acc, work, syn, scale, m_n);
        // At a stretch of 1 the read positions move by the hop exactly and the frames add in
        // phase by construction: no correction, so factors 1/1 and pure pitch changes come out
        // as they always did.
        float lift = 1.0f;
        if (time * pitch != 1.0L) {
            Branch& branch = m_welchInput ? m_whole : m_plain;
            const double windowEnergy = m_welchInput ? m_welchEnergy : m_analysisEnergy;
            // Smoothed over about 200 hops of 171 frames (0.8 s): a faster lift followed each
            // frame's coherence and its wobble spread partials into sidebands (log-spectral
            // distance up 1.7 dB). The spectral bands' hops are their own, so their decay is
            // scaled to the same time.
            const double decay
                = m_compact ? 0.995 : std::pow(0.995, static_cast<double>(hs) * 44100.0 / (171.0 * m_rate));
            updateLift(branch, acc, windowEnergy > 0.0 ? static_cast<double>(energy) / windowEnergy : 0.0, hs, decay);
            lift = branch.lift;
            if (!m_compact) {
                // A spectral frame's energy lies where its phases put it, not under the analysis
                // window, so the branch's lift swings over a note's rise and fall (a tone burst
                // after a pause came out 10 ms early at time factor 2). The lift applied eases
                // towards it at the same rate: it follows the signal's character, not its notes.
                m_heldLift = static_cast<float>(decay * m_heldLift + (1.0 - decay) * branch.lift);
                lift = m_heldLift;
            }
        }
        for (long i = 0; i < hs; ++i)
            out[i] = lift * acc[i];
        m_acc.advance(hs, m_n);
        m_firstFrame = false;
        return;
    }
    vdsp::vmul(work, 1, m_synthesisWindow.data(), 1, work, 1, static_cast<size_t>(m_n));
    for (long i = 0; i < m_n; ++i)
        acc[i] += 0.25f * work[i];
    std::copy(acc, acc + hs, out);
    m_acc.advance(hs, m_n);
    m_firstFrame = false;
}

void KtsBandVocoder::OverlapAdd::assign(long frame)
{
    buffer.assign(static_cast<size_t>(4 * frame), 0.0f);
    at = 0;
}

void KtsBandVocoder::OverlapAdd::advance(long hop, long frame)
{
    at += hop;
    if (at + frame <= static_cast<long>(buffer.size()))
        return;
    // What is left of the last frame (the rest of the frame past it is zeros).
    const long kept = std::max(frame - hop, 0L);
    float* b = buffer.data();
    std::memmove(b, b + at, static_cast<size_t>(kept) * sizeof(float));
    std::fill(b + kept, b + buffer.size(), 0.0f);
    at = 0;
}

void KtsBandVocoder::OverlapAdd::clear()
{
    std::fill(buffer.begin(), buffer.end(), 0.0f);
    at = 0;
}
