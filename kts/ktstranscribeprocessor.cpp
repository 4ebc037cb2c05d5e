// SPDX-License-Identifier: GPL-3.0-or-later
#include "kts/ktstranscribeprocessor.h"

#include "kts/ktsinputcache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr double kTwoPiD = 6.28318530717958647692;
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kFirstFrameScale = 0.3571429f;
constexpr float kSynthesisScale = 0.5952381f;
constexpr float kPeakMargin = 0.001f;
constexpr float kTransientResetHz = 900.0f;

// Subtracts the nearest whole number of turns, leaving an angle within about -pi..pi. For x = 4, x
// / kTwoPi is 0.64 and rounds to 1, so the result is 4 - 6.283 = -2.283.
inline float wrap(float x)
{
    return x - kTwoPi * std::nearbyint(x / kTwoPi);
}

// Turns an allocation exception into false, so initialize() can chain its buffers with && and
// return one error code.
template<class T> bool assignZeros(std::vector<T>& v, long n)
{
    try {
        v.assign(static_cast<size_t>(n), T(0));
    } catch (...) {
        return false;
    }
    return true;
}

long double clampOrOne(long double v, long double lo, long double hi)
{
    // Both comparisons below are false for NaN, so without this test it would pass through into
    // the hop and length calculations. Infinity also gives 1, not the nearer limit.
    if (!std::isfinite(v))
        return 1.0L;
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

// The result of initialize() is not passed on: m_initialised becomes true only as its last step,
// and processStep() answers -1 while it is false.
KtsTranscribeProcessor::KtsTranscribeProcessor(float sampleRate, long channels, long zeroPadding)
    : m_rate(sampleRate)
    , m_channels(channels)
    , m_k(zeroPadding)
{
    initialize();
}

KtsTranscribeProcessor::~KtsTranscribeProcessor()
{
    release();
}

// The caller owns the table and its rows and returns them through deallocf() with the same count.
// A failed row stays null beside the good ones, so a non-null table does not prove success and
// each row needs checking. The trailing () zeroes the rows, which the accumulators need because
// frames are added onto them.
float** KtsTranscribeProcessor::allocf(long count, long length)
{
    float** a = new (std::nothrow) float*[static_cast<size_t>(count > 0 ? count : 0)];
    if (!a)
        return nullptr;
    for (long i = 0; i < count; ++i) {
        a[i] = new (std::nothrow) float[static_cast<size_t>(length)]();
        if (!a[i])
            std::printf("ERROR allocating memory in allocf()\n");
    }
    return a;
}

void KtsTranscribeProcessor::deallocf(float** buffers, long count)
{
    if (!buffers) {
        std::printf("(2) ERROR freeing memory in deallocf()\n");
        return;
    }
    for (long i = 0; i < count; ++i) {
        if (!buffers[i])
            std::printf("(1) ERROR freeing memory in deallocf()\n");
        delete[] buffers[i];
    }
    delete[] buffers;
}

int KtsTranscribeProcessor::initialize()
{
    if (m_channels < 1 || m_k < 1 || !(m_rate > 0.0f) || !std::isfinite(m_rate))
        return -108;
    // Frees the buffers of an earlier call before their pointers are overwritten, and clears
    // m_initialised, so any failure below leaves the object refusing to process.
    release();
    const float f0 = std::trunc(m_rate * (1.0f / 44100.0f) * 4096.0f);
    // Picks the power of two nearest on a logarithmic scale. At 48000 Hz f0 is 4458, whose log2 of
    // 12.12 plus 0.5 truncates to 12, giving 4096; at 96000 Hz f0 is 8916 and the frame is 8192.
    m_f = 1L << static_cast<int>(std::trunc(std::log(f0) / std::log(2.0f) + 0.5f));
    m_m = m_f * m_k;
    m_len = m_m + 4;
    m_h = static_cast<long>(static_cast<float>(m_f) * 0.25f);
    m_smoothedEntropy = m_previousSmoothed = m_previousSign = 0.0f;

    const long halfPlus = m_m / 2 + 4;
    bool ok = assignZeros(m_peaks, m_len) && assignZeros(m_bounds, m_len) && assignZeros(m_midFrame, m_len)
        && assignZeros(m_midSpectrum, 2 * m_len) && assignZeros(m_synthesisWindow, m_f + 1)
        && assignZeros(m_analysisWindow, m_f + 1) && assignZeros(m_midPhases, halfPlus)
        && assignZeros(m_midSynthPhases, halfPlus) && assignZeros(m_midFrequencies, halfPlus)
        && assignZeros(m_midMagnitudes, halfPlus);
    if (!ok)
        return -108;
    try {
        m_frontEnd1 = std::make_unique<KtsFftFrontEnd>(m_m);
        m_frontEnd2 = std::make_unique<KtsFftFrontEnd>(m_f);
    } catch (...) {
        return -108;
    }
    if (!m_frontEnd1->valid() || !m_frontEnd2->valid())
        return -108;

    m_current = allocf(m_channels, m_len);
    m_lookAhead = allocf(m_channels, m_len);
    m_spectra = allocf(m_channels, 2 * m_len);
    m_phases = allocf(m_channels, halfPlus);
    m_synthPhases = allocf(m_channels, halfPlus);
    m_magnitudes = allocf(m_channels, m_len);
    m_accumulators = allocf(m_channels, 2 * m_len);
    // Holds the longest read of readInput(), which is capped at 2 * count + 16 frames and is
    // called with count = m_f.
    m_scratch = allocf(m_channels, 2 * m_f + 16);
    float** all[]
        = {m_current, m_lookAhead, m_spectra, m_phases, m_synthPhases, m_magnitudes, m_accumulators, m_scratch};
    for (float** a : all) {
        // A buffer that failed has been reported; the processor cannot run without it.
        if (!a)
            return -108;
        for (long ch = 0; ch < m_channels; ++ch)
            if (!a[ch])
                return -108;
    }

    double sumB = 0.0, sumH = 0.0;
    for (long i = 0; i < m_f; ++i) {
        // Dividing by m_f, not m_f - 1, makes both windows periodic with their maximum at m_f / 2.
        // Their means, about 0.359 and 0.5, are kept to undo the level each window takes away.
        const double x = kTwoPiD * i / m_f;
        m_synthesisWindow[static_cast<size_t>(i)] = static_cast<float>(
            0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x));
        m_analysisWindow[static_cast<size_t>(i)] = static_cast<float>(0.5 - 0.5 * std::cos(x));
        sumB += m_synthesisWindow[static_cast<size_t>(i)];
        sumH += m_analysisWindow[static_cast<size_t>(i)];
    }
    m_synthesisMean = static_cast<float>(sumB / m_f);
    m_analysisMean = static_cast<float>(sumH / m_f);

    m_previousReadPosition = 0;
    // The first frame does not move the read position, so the second call reads the same place and
    // sees an input hop of 1 - 0 = 1.
    m_readPosition = 1;
    m_idealPosition = 1.0L;
    m_firstFrame = true;
    m_initialised = true;
    return 0;
}

void KtsTranscribeProcessor::release()
{
    m_cache = nullptr;
    m_initialised = false;
    m_frontEnd1.reset();
    m_frontEnd2.reset();
    for (float*** a :
        {&m_current, &m_lookAhead, &m_spectra, &m_phases, &m_synthPhases, &m_magnitudes, &m_accumulators, &m_scratch}) {
        if (*a)
            deallocf(*a, m_channels);
        *a = nullptr;
    }
}

// Returns to the start of the input. Without clear, the overlap still waiting in the accumulators
// is mixed into the next output; the phase and transient detector histories are kept in both
// cases.
void KtsTranscribeProcessor::reset(bool clear)
{
    m_previousReadPosition = 0;
    m_readPosition = 1;
    m_idealPosition = 1.0L;
    m_firstFrame = true;
    if (clear && m_accumulators)
        for (long ch = 0; ch < m_channels; ++ch)
            if (m_accumulators[ch])
                std::fill(m_accumulators[ch], m_accumulators[ch] + 2 * m_len, 0.0f);
}

// Fills count frames per channel from the cache. In the rate-changing mode the return value counts
// frames pulled at the other rate, not frames written, so processStep() only tests whether it is
// below 1.
long KtsTranscribeProcessor::readInput(float** buffers, long count, int64_t position, void* userData)
{
    if (!m_rateChangingRead)
        return m_cache ? m_cache->pull(buffers, count, position, userData) : count;

    // Read e = count x pitch frames at the pitch rate and interpolate them onto count frames.
    const float r = 1.0f / std::min(2.0f, std::max(0.5f, m_stepPitch));
    m_readRatio = r;
    const long e = std::max(1L, std::min(2 * count + 16, static_cast<long>(static_cast<float>(count) / r)));
    long n = count;
    if (m_cache) {
        // Positions scale like lengths: at pitch 1.5, r is 0.667, so position 1000 is read from
        // about 1500 and 4096 frames need about 6144.
        const int64_t at = static_cast<int64_t>(static_cast<long double>(position) / r);
        n = m_cache->pull(m_scratch, e, at, userData);
    }
    for (long ch = 0; ch < m_channels; ++ch) {
        const float* s = m_scratch[ch];
        for (long k = 0; k < count; ++k) {
            const float x = static_cast<float>(k) * static_cast<float>(e) / static_cast<float>(count);
            const long i = static_cast<long>(x);
            const float t = x - static_cast<float>(i);
            buffers[ch][k] = (1.0f - t) * s[i] + t * s[std::min(i + 1, e - 1)];
        }
    }
    return n;
}

// Rotates the frame so that its middle sits at index 0, which makes the phases refer to the
// window's centre. With m_f = 4096 and m_k = 2, samples 0..2047 move to 6144..8191 and samples
// 2048..4095 to 0..2047. Without padding the two halves would overwrite each other, hence the
// swap.
void KtsTranscribeProcessor::centre(float* x) const
{
    const long half = m_f / 2;
    if (m_k == 1) {
        std::swap_ranges(x, x + half, x + half);
        return;
    }
    std::memcpy(x + m_m - half, x, static_cast<size_t>(half) * sizeof(float));
    std::memcpy(x, x + half, static_cast<size_t>(half) * sizeof(float));
    // Everything between is zero padding. (The buffer still holds the previous frame's
    // synthesis beyond F, which must not leak into this frame's transform.)
    std::fill(x + half, x + m_m - half, 0.0f);
}

void KtsTranscribeProcessor::uncentre(float* x) const
{
    const long half = m_f / 2;
    if (m_k == 1) {
        std::swap_ranges(x, x + half, x + half);
        return;
    }
    // The start of the buffer must move up before the tail is copied over it. Only the first m_f
    // samples are meaningful afterwards.
    std::memcpy(x + half, x, static_cast<size_t>(half) * sizeof(float));
    std::memcpy(x, x + m_m - half, static_cast<size_t>(half) * sizeof(float));
}

// Sums -m * ln(m) over the magnitudes of the look-ahead frame. It borrows m_midFrame and
// m_midSpectrum as work space, so it has to run before processStep() builds the mid signal there.
float KtsTranscribeProcessor::detectorEntropy(long channels)
{
    // The detector's frame starts from silence: it is the Hann-windowed look-ahead alone, not
    // added onto the previous call's centred mid frame.
    std::fill(m_midFrame.begin(), m_midFrame.end(), 0.0f);
    for (long ch = 0; ch < channels; ++ch)
        for (long i = 0; i < m_f; ++i)
            m_midFrame[static_cast<size_t>(i)] += m_lookAhead[ch][i] * m_analysisWindow[static_cast<size_t>(i)];
    float* spec = m_midSpectrum.data();
    std::copy(m_midFrame.begin(), m_midFrame.begin() + m_f, spec);
    m_frontEnd2->forward(spec, m_f);
    float e = 0.0f;
    for (long k = 0; k < m_f / 2; ++k) {
        const float m = std::sqrt(spec[2 * k] * spec[2 * k] + spec[2 * k + 1] * spec[2 * k + 1]);
        // A zero magnitude would give 0 times minus infinity, which is NaN, and spoil the whole
        // sum.
        if (m > 0.0f)
            e -= m * std::log(m);
    }
    return e;
}

// Reports the first clear fall after a rise. The level follows increases at once and decays by a
// fifth of the difference per call: from 10 with e = 0 it drops to 8, so delta is -2 and the sign
// flips, giving true. The next drop, to 6.4, has the same sign and gives false.
bool KtsTranscribeProcessor::detectTransient(float entropy)
{
    const float e = std::fabs(entropy / std::log(2.0f));
    m_smoothedEntropy = e > m_smoothedEntropy ? e : (e + 4.0f * m_smoothedEntropy) * 0.2f;
    const float delta = m_smoothedEntropy - m_previousSmoothed;
    const float sign = delta >= 0.0f ? 1.0f : -1.0f;
    const bool transient = m_previousSign > sign && std::fabs(delta) > 1.0f;
    m_previousSign = sign;
    m_previousSmoothed = m_smoothedEntropy;
    return transient;
}

// Measures each mid bin's frequency from its phase change over hopIn input samples, then stores
// the magnitudes and phases of each channel. hopIn must not be zero, as it is a divisor.
void KtsTranscribeProcessor::analyse(long double hopIn)
{
    const long half = m_m / 2;
    const float ha = static_cast<float>(hopIn);
    const float* spec = m_midSpectrum.data();
    for (long k = 0; k < half; ++k) {
        const float re = spec[2 * k], im = spec[2 * k + 1];
        const float phase = k == 0 ? 0.0f : std::atan2(im, re);
        const float d = phase - m_midPhases[static_cast<size_t>(k)]
            - static_cast<float>(kTwoPiD * static_cast<double>(k) * ha / static_cast<double>(m_m));
        m_midPhases[static_cast<size_t>(k)] = phase;
        m_midMagnitudes[static_cast<size_t>(k)] = std::sqrt(re * re + im * im);
        // With m_k = 1, m_m = 4096 and a hop of 1024, a wrapped difference of pi / 2 is one bin,
        // so bin 10 reports bin 11, or 118.4 Hz at 44100 Hz. The offset is scaled by m_f rather
        // than m_m; propagatePhases() multiplies it by m_k, so the two formulas must change
        // together.
        m_midFrequencies[static_cast<size_t>(k)]
            = (static_cast<float>(k) + wrap(d) * static_cast<float>(m_f) / (kTwoPi * ha)) * m_rate
            / static_cast<float>(m_m);
    }
    for (long ch = 0; ch < m_channels; ++ch) {
        const float* s = m_spectra[ch];
        for (long k = 0; k < half; ++k) {
            const float re = s[2 * k], im = s[2 * k + 1];
            m_magnitudes[ch][k] = std::sqrt(re * re + im * im);
            m_phases[ch][k] = k == 0 ? 0.0f : std::atan2(im, re);
        }
    }
}

// Splits the spectrum into contiguous regions, one per peak, for phase locking. Bin 0 is entered
// unconditionally, so there is at least one region, and bins above the last peak belong to it up
// to m_m / 2.
void KtsTranscribeProcessor::findPeaks()
{
    const long half = m_m / 2;
    const float* mag = m_midMagnitudes.data();
    long n = 0;
    m_peaks[static_cast<size_t>(n++)] = 0;
    for (long k = 1; k <= m_m / 4; ++k)
        if (mag[k] - kPeakMargin > mag[k - 1] && mag[k] - kPeakMargin > mag[k + 1])
            m_peaks[static_cast<size_t>(n++)] = k;
    m_peakCount = n;
    m_peaks[static_cast<size_t>(n)] = half;

    m_bounds[0] = 0;
    for (long i = 1; i < n; ++i) {
        const long lo = m_peaks[static_cast<size_t>(i - 1)];
        const long hi = m_peaks[static_cast<size_t>(i)];
        long trough = hi;
        if (lo != hi) {
            // Starting from the lower of the two peaks means only a real dip counts. Between peaks
            // 4 and 8 with magnitudes 9, 3, 1, 2, 7 the border is bin 6, which itself joins the
            // upper region.
            float least = std::min(mag[lo], mag[hi]);
            long at = -1;
            for (long j = lo; j < hi; ++j)
                if (mag[j] < least) {
                    least = mag[j];
                    at = j;
                }
            // Without a dip the border is halfway. This happens when the level climbs steadily
            // from a weak bin 0 to the first peak.
            trough = at >= 0 ? at : (lo + hi) / 2;
        }
        m_bounds[static_cast<size_t>(i)] = trough;
    }
    m_bounds[static_cast<size_t>(n)] = half;
}

// Advances the mid synthesis phases by one output hop at the measured frequencies, so the pitch
// does not depend on how far the input moved. It needs the results of analyse() and findPeaks().
void KtsTranscribeProcessor::propagatePhases(float hopRatio, bool transient)
{
    const long half = m_m / 2;
    float* syn = m_midSynthPhases.data();
    const float* ph = m_midPhases.data();
    const double hop = static_cast<double>(m_h);
    for (long k = 0; k < half; ++k) {
        const double binHz = static_cast<double>(k) * m_rate / m_m;
        const double advance = kTwoPiD * k * hop / m_m
            + (m_midFrequencies[static_cast<size_t>(k)] - binHz) * kTwoPiD * hop * m_k / m_rate;
        syn[k] = wrap(static_cast<float>(syn[k] + advance));
    }
    // Phase locking: every bin keeps its analysed offset from its region's peak, scaled by H / Ha.
    for (long i = 0; i < m_peakCount; ++i) {
        // The peak may lie inside the loop's range because its own offset is zero: syn[p] is
        // rewritten with the same value and stays a valid reference for the bins after it.
        const long p = m_peaks[static_cast<size_t>(i)];
        for (long j = m_bounds[static_cast<size_t>(i)]; j < m_bounds[static_cast<size_t>(i + 1)]; ++j)
            syn[j] = syn[p] + hopRatio * wrap(ph[j] - ph[p]);
    }
    if (!transient)
        return;
    // On a transient, bins from kTransientResetHz up take their analysed offsets from the loudest
    // bin, unscaled, which restores the phase alignment of the input and keeps the attack compact.
    // Lower bins continue their phases undisturbed.
    long loudest = 0;
    for (long k = 1; k < half; ++k)
        if (m_midMagnitudes[static_cast<size_t>(k)] > m_midMagnitudes[static_cast<size_t>(loudest)])
            loudest = k;
    for (long j = 0; j <= half; ++j)
        if (m_midFrequencies[static_cast<size_t>(j)] >= kTransientResetHz)
            syn[j] = syn[loudest] + wrap(ph[j] - ph[loudest]);
}

void KtsTranscribeProcessor::synthesizeChannel(long ch)
{
    const long half = m_m / 2;
    float* s = m_spectra[ch];
    // Keeps the phase difference between channel and mid signal. With a mid phase of 1.0, a
    // channel phase of 0.4 and a synthesis phase of 2.0, the channel gets 1.4, still 0.6 behind.
    for (long j = 0; j <= half; ++j)
        m_synthPhases[ch][j] = wrap(
            m_midSynthPhases[static_cast<size_t>(j)] - wrap(m_midPhases[static_cast<size_t>(j)] - m_phases[ch][j]));
    for (long j = 0; j < half; ++j) {
        // Every bin halved: halving only the lower half would lift everything above a quarter of
        // the rate by 6 dB.
        const float mag = m_magnitudes[ch][j] * 0.5f;
        s[2 * j] = mag * std::cos(m_synthPhases[ch][j]);
        s[2 * j + 1] = mag * std::sin(m_synthPhases[ch][j]);
    }
    // Has to follow the loop, which writes s[1] for bin 0, and precede the fill, which clears
    // s[m_m].
    s[1] = s[m_m];
    std::fill(s + m_m, s + 2 * m_m, 0.0f);
    m_frontEnd1->fft().inverseReal(s, m_frontEnd1->log2Size());

    float* frame = m_current[ch];
    for (long i = 0; i < m_m; ++i)
        frame[i] = 0.5f * s[i];
    uncentre(frame);
    const float g = kSynthesisScale / m_synthesisMean;
    float* acc = m_accumulators[ch];
    for (long i = 0; i < m_f; ++i)
        acc[i] += m_synthesisWindow[static_cast<size_t>(i)] * frame[i] * g;
}

// Resamples the m_h finished samples to the requested length, which is where the pitch changes:
// 1024 samples read out as 512 frames use a step of 2 and sound an octave higher.
void KtsTranscribeProcessor::handOut(float** out, long frames)
{
    const float a = static_cast<float>(m_h) / static_cast<float>(frames);
    for (long ch = 0; ch < m_channels; ++ch) {
        float* acc = m_accumulators[ch];
        for (long j = 0; j < frames; ++j) {
            const float x = static_cast<float>(j) * a;
            const long i = static_cast<long>(x);
            const float f = x - static_cast<float>(i);
            // The neighbour stops at m_h - 1 because samples from m_h on still lack the
            // contributions of later frames.
            out[ch][j] = (1.0f - f) * acc[i] + f * acc[std::min(i + 1, m_h - 1)];
        }
        // Moves the unfinished overlap to the front; the cleared part behind it is ready for the
        // next frame to be added.
        std::memmove(acc, acc + m_h, static_cast<size_t>(m_f) * sizeof(float));
        std::fill(acc + m_f, acc + 2 * m_f, 0.0f);
    }
}

// Produces one output block: it reads the look-ahead and current frames, analyses, moves the read
// position, rebuilds each channel's spectrum and hands out the overlap. Each out buffer needs room
// for m_h / pitch frames, up to 2 * m_h at the lowest pitch.
long KtsTranscribeProcessor::processStep(
    float** out, void* userData, long double time, long double pitch, bool hold, KtsInputCache* cache)
{
    if (!m_initialised)
        return -1;
    m_cache = cache;
    pitch = clampOrOne(pitch, 0.5L, 2.0L);
    time = clampOrOne(time, 0.5L, 4.0L);
    m_stepPitch = static_cast<float>(pitch);
    const long double P = time * pitch;
    const long result = static_cast<long>(static_cast<long double>(m_h) / pitch + 0.5L);
    // With m_h = 1024, time 1.5 and pitch 2, the input moves 341.3 frames while 512 are written, a
    // stretch of 1.5.
    const float step = static_cast<float>(static_cast<long double>(m_h) / P);

    readInput(m_lookAhead, m_f, static_cast<int64_t>(static_cast<double>(m_readPosition) + 2.5 * step), userData);
    const long n = readInput(m_current, m_f, m_readPosition, userData);
    const float entropy = detectorEntropy(m_channels);

    if (m_firstFrame) {
        const float g = kFirstFrameScale / m_synthesisMean;
        for (long ch = 0; ch < m_channels; ++ch)
            for (long i = 0; i < m_f; ++i) {
                // The window reaches 1 at the middle of the frame, so leaving the first half
                // unweighted starts the sound at full level and joins the fading second half
                // without a step.
                const float w = i < m_f / 2 ? 1.0f : m_synthesisWindow[static_cast<size_t>(i)];
                m_accumulators[ch][i] += g * m_current[ch][i] * w;
            }
    } else {
        // Windowing and the mid signal.
        for (long i = 0; i < m_f; ++i) {
            float sum = 0.0f;
            for (long ch = 0; ch < m_channels; ++ch) {
                m_current[ch][i] *= m_analysisWindow[static_cast<size_t>(i)];
                sum += m_current[ch][i];
            }
            m_midFrame[static_cast<size_t>(i)] = sum / static_cast<float>(m_channels);
        }
        centre(m_midFrame.data());
        for (long ch = 0; ch < m_channels; ++ch)
            centre(m_current[ch]);
        std::copy(m_midFrame.begin(), m_midFrame.begin() + m_m, m_midSpectrum.begin());
        m_frontEnd1->forward(m_midSpectrum.data(), m_m);
        const float toUnit = 1.0f / m_analysisMean;
        for (long ch = 0; ch < m_channels; ++ch) {
            for (long i = 0; i < m_m; ++i)
                m_spectra[ch][i] = m_current[ch][i] * toUnit;
            m_frontEnd1->forward(m_spectra[ch], m_m);
        }

        // The hop is taken from the positions actually read, since transients and drift correction
        // make it differ from step. It must be computed before both positions are updated below.
        const int64_t advanced = m_readPosition - m_previousReadPosition;
        const long double hopIn = advanced < 1 ? 1.0L : static_cast<long double>(advanced);
        // Holding reuses the last analysed magnitudes, phases and frequencies while the synthesis
        // phases go on advancing, which sustains the sound.
        if (!hold)
            analyse(hopIn);

        bool transient = detectTransient(entropy);
        if (hold) {
            transient = false;
        } else {
            // A transient advances by the full output hop, so its attack is not stretched. With
            // m_h = 1024 and step 512, this puts the read position 512 ahead of the ideal one; the
            // following frames each take back at most 256, so two frames repay it.
            const float advance = transient ? static_cast<float>(m_h) : step;
            m_previousReadPosition = m_readPosition;
            m_readPosition = static_cast<int64_t>(static_cast<double>(m_readPosition) + advance);
            // Keeps the fraction that the integer read position loses, so truncation cannot build
            // up into drift.
            m_idealPosition += step;
        }
        float dev = static_cast<float>(static_cast<long double>(m_readPosition) - m_idealPosition);
        dev = std::max(-0.5f * step, std::min(0.5f * step, dev));
        if (!transient)
            m_readPosition = static_cast<int64_t>(static_cast<double>(m_readPosition) - dev);
        m_transient = transient;

        findPeaks();
        propagatePhases(static_cast<float>(static_cast<long double>(m_h) / hopIn), transient);
        for (long ch = 0; ch < m_channels; ++ch)
            synthesizeChannel(ch);
    }

    handOut(out, result);
    m_firstFrame = false;
    // At the end of the input the block has still been written to out, but the caller is told 0.
    return n < 1 ? 0 : result;
}

// Applies a second-order low-pass in place. With passes above 0, each pass runs forwards and then
// backwards, cancelling the phase shift and applying the attenuation twice; otherwise a single
// forward run is made. q must not be zero.
void KtsTranscribeProcessor::filterBand(float* buffer, long n, float frequency, float q, float rate, long passes)
{
    if (!buffer || n <= 0)
        return;
    // The cutoff stays at least 10 Hz below half the rate, then at least 10 Hz above zero: 30000
    // Hz at a rate of 44100 becomes 22040.
    float f = std::min(frequency, 0.5f * rate - 10.0f);
    f = std::max(f, 10.0f);
    const double w = kTwoPiD * f / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    const double b0 = 0.5 * (1.0 - std::cos(w)) / a0, b1 = (1.0 - std::cos(w)) / a0, b2 = b0;
    const double a1 = -2.0 * std::cos(w) / a0, a2 = (1.0 - alpha) / a0;

    // A block of zeros on each side catches the ringing, so the backward run can pick up the tail
    // that the forward run leaves after the signal.
    std::vector<double> x(static_cast<size_t>(3 * n), 0.0);
    for (long i = 0; i < n; ++i)
        x[static_cast<size_t>(n + i)] = buffer[i];
    auto run = [&](bool backwards) {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (long k = 0; k < 3 * n; ++k) {
            double& v = x[static_cast<size_t>(backwards ? 3 * n - 1 - k : k)];
            const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            // The input has to be saved before v is overwritten, because filtering is done in
            // place.
            x1 = v;
            y2 = y1;
            y1 = y;
            v = y;
        }
    };
    if (passes <= 0) {
        run(false);
    } else {
        for (long p = 0; p < passes; ++p) {
            run(false);
            run(true);
        }
    }
    for (long i = 0; i < n; ++i)
        buffer[i] = static_cast<float>(x[static_cast<size_t>(n + i)]);
}
