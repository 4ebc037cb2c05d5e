// SPDX-License-Identifier: GPL-3.0-or-later
#include "kts/ktsretune.h"

#include "kts/kts_side.h"
#include "kts/ktssample16.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Moves the pitch of a single-channel 16-bit stream toward the nearest key of a table, or toward a
// fixed frequency, by relaying short windowed grains at a new spacing. Once the geometry and
// buffers are set up from the sample rate, samples enter an input window one at a time while
// finished ones are read from the front of an output buffer. Whenever the window is full, a block
// step measures the period, picks the target and overlaps grains into the output. Key table, mask
// and settings are read there, so a change takes effect at the next block. The C functions at the
// end reach the same object through an untyped handle.
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr long kMaxKeysPerOctave = 32; // one mask bit per key of the octave
// With twelve equal keys and a 440 Hz reference, the top key kept is about 4186 Hz; the next
// semitone, about 4435 Hz, is over the limit, which leaves 88 keys.
constexpr float kHighestKeyHz = 4200.0f;
constexpr long kTypicalKeyCount = 88;

std::atomic<bool> g_warnedPitchHz {false};
std::atomic<bool> g_warnedReference {false};
std::atomic<bool> g_warnedTuningTable {false};

// The exchange sets the flag and returns its old value in one atomic step, so only one caller
// prints even when several threads arrive together.
void warnOnce(std::atomic<bool>& flag, const char* text)
{
    if (!flag.exchange(true))
        std::printf("%s\n", text);
}

float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

// Later steps use earlier results: the lengths follow from the rate ratio, allocate sizes the
// buffers from them, and the window is filled only once its buffer exists. A refused rate or
// failed allocation returns null, and the unique_ptr frees the partly built object.
std::unique_ptr<KtsRetune> KtsRetune::create(long quality, float sampleRate, float referenceHz)
{
    // The block, grain and buffer geometry below holds for 8 kHz .. 192 kHz; NaN is refused too.
    if (!(sampleRate >= 8000.0f && sampleRate <= 192000.0f))
        return nullptr;
    std::unique_ptr<KtsRetune> r(new KtsRetune);
    // A higher level shortens the lag search in detectPeriod: 300 searches the widest range and
    // 303 the narrowest. Values not listed, 302 among them, get 8.
    const float level = quality == 300 ? 0.0f : quality == 301 ? 5.0f : quality == 303 ? 10.0f : 8.0f;

    r->m_rateRatio = 44100.0f / sampleRate;
    // At 44.1 kHz this gives L = 2400, a grain of 685 samples and a block advance of 1200; at 48
    // kHz 2612, 746 and 1306.
    const long L = static_cast<long>(2400.0f / r->m_rateRatio);
    r->m_rate = clampf(sampleRate, 8000.0f, 192000.0f);
    r->m_h = static_cast<long>(clampf(static_cast<float>(L), 1000.0f, 8000.0f));
    r->m_qualityLevel = static_cast<long>(clampf(level, 0.0f, 10.0f));
    r->m_reference = (referenceHz == 0.0f || !std::isfinite(referenceHz)) ? 440.0f : referenceHz;
    r->m_unvoicedPeriod = static_cast<long>(256.0f / r->m_rateRatio);
    r->m_grainLength = static_cast<long>(static_cast<double>(L) * 0.2857142857142857);
    r->m_halfGrain = r->m_grainLength / 2;
    r->m_analysisPosition = static_cast<float>(r->m_h / 2);
    r->m_advance = r->m_h / 2;
    // The write index runs from m_h - m_advance to m_h - 1, so subtracting the read offset gives
    // output positions 0 to m_advance - 1. The older part of the window starts as silence, and the
    // first block step comes after m_advance samples.
    r->m_readOffset = r->m_writeIndex = r->m_h - r->m_advance;

    const float w = 0.11398069f; // 800 Hz at 44.1 kHz; deliberately not scaled with the rate
    // Coefficients of a second-order low-pass with Q = 0.5, already divided by 1 + sin(w), so its
    // gain at 0 Hz is 1. Entries 3 and 4 are the feedback terms, which detectPeriod subtracts.
    const float g = 1.0f / (1.0f + std::sin(w));
    r->m_lp[0] = (1.0f - std::cos(w)) / 2.0f * g;
    r->m_lp[1] = (1.0f - std::cos(w)) * g;
    r->m_lp[2] = r->m_lp[0];
    r->m_lp[3] = -2.0f * std::cos(w) * g;
    r->m_lp[4] = (1.0f - std::sin(w)) * g;

    // Twelve equal semitones. The offset of 3 makes the lowest octave partial, holding only the
    // keys at 900, 1000 and 1100 cents.
    r->m_cents = {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100};
    r->m_period = 12;
    r->m_offset = 3;
    r->m_mask = 0xFFFFFFFFu;
    r->m_periodic = true;
    r->generateKeys();

    if (!r->allocate())
        return nullptr;
    const long W = r->m_grainLength;
    // Four-term Blackman-Harris window: nearly 0 at the edges and 1 at the centre, where a new
    // grain fully replaces what the output held.
    for (long j = 0; j < W; ++j) {
        const float x = kTwoPi * static_cast<float>(j) / static_cast<float>(W);
        r->m_window[static_cast<size_t>(j)]
            = 0.35875f - 0.48829f * std::cos(x) + 0.14128f * std::cos(2.0f * x) - 0.01168f * std::cos(3.0f * x);
    }
    return r;
}

KtsRetune::~KtsRetune() = default;

bool KtsRetune::allocate()
{
    // Sized for the block length h as well as for L: below about 9.2 kHz h (at least 1000) is
    // longer than 2L, and the block step reads and writes h samples.
    const long L = static_cast<long>(2400.0f / m_rateRatio);
    const size_t n2 = static_cast<size_t>(std::max(2 * L, 2 * m_h));
    const size_t n4 = static_cast<size_t>(std::max(4 * L, 2 * m_h + m_grainLength + 1));
    try {
        m_input.assign(n2, 0);
        m_output.assign(n4, 0);
        m_analysis.assign(n2, 0);
        m_decimated.assign(n2, 0);
        // Needs at least m_grainLength + 1 entries, because blockStep stores a closing zero just
        // after the grain.
        m_grain.assign(n4, 0);
        m_lags.assign(n2, 0.0f);
        m_window.assign(n2, 0.0f);
        m_floatIn.assign(static_cast<size_t>(kts::kConversionChunkFrames), 0);
        m_floatOut.assign(static_cast<size_t>(kts::kConversionChunkFrames), 0);
    } catch (...) {
        return false;
    }
    return true;
}

// The amount is kept as a fraction from 0 to 1, and the crossing limit as a whole number of sign
// changes within one grain length. Infinite values end up at the nearer bound.
void KtsRetune::setProperties(float amountPercent, float toleranceCents, float zeroCrossingLimit, float levelThreshold)
{
    // NaN settings keep the old value rather than poisoning the corrected period.
    if (amountPercent == amountPercent)
        m_amount = clampf(amountPercent, 0.0f, 100.0f) * 0.01f;
    if (toleranceCents == toleranceCents)
        m_tolerance = clampf(toleranceCents, 0.0f, 50.0f);
    if (zeroCrossingLimit == zeroCrossingLimit)
        m_zeroCrossingLimit = static_cast<long>(clampf(zeroCrossingLimit, 0.0f, 500.0f));
    if (levelThreshold == levelThreshold)
        m_levelThreshold = clampf(levelThreshold, -100.0f, 100.0f);
}

void KtsRetune::setPitchHz(float targetHz)
{
    warnOnce(g_warnedPitchHz,
        "!!! KTS WARNING: KtsRetuneSetPitchHz() in KtsRetune is an experimental feature, your mileage may vary.");
    // blockStep uses the fixed target only when it is above 0, so zero, a negative or a non-finite
    // value hands control back to the key table.
    m_fixedTarget = std::isfinite(targetHz) ? targetHz : -1.0f;
}

// The remainder in C++ takes the sign of the dividend, hence the correction: with a period of 12,
// key -3 gives -3 and then 9. The period must be above 0, which create and setKeyList ensure.
long KtsRetune::keyModPeriod(long key) const
{
    const long r = key % m_period;
    return r < 0 ? r + m_period : r;
}

bool KtsRetune::generateKeys()
{
    const float base = m_reference * std::pow(2.0f, -4.75f);
    std::vector<float> keys;
    keys.reserve(static_cast<size_t>(9 * m_period));
    for (long p = 0; p <= 8; ++p) {
        // Octave 0 contributes just its last m_offset keys. Table index i therefore belongs to
        // octave key (i - m_offset) modulo m_period, the mapping that the mask lookups rely on.
        for (long i = p == 0 ? m_period - m_offset : 0; i < m_period; ++i) {
            const float f = base * std::pow(2.0f, m_cents[static_cast<size_t>(i)] / 1200.0f)
                * std::pow(2.0f, static_cast<float>(p));
            if (f > kHighestKeyHz)
                break;
            keys.push_back(f);
        }
    }
    // Plain float comparison: a difference scaled to an int overflows for large values.
    std::sort(keys.begin(), keys.end());
    if (static_cast<long>(keys.size()) > kTypicalKeyCount)
        std::printf(
            "!!! KTS WARNING: Excessively large tuning table will affect performance. Typical size is 88 keys\n");
    // The old table stays in place when no key was produced.
    if (keys.empty())
        return false;
    m_keys = std::move(keys);
    m_periodic = true;
    return true;
}

// Everything is checked before the first member changes, so a result of -1 leaves the tuning as it
// was. A null list or a period of 0 returns 0 and also changes nothing. An accepted list allows
// all keys again, switches key correction on and replaces a table given in Hz.
long KtsRetune::setKeyList(const float* cents, long period, long offset)
{
    if (!cents || period == 0)
        return 0;
    // The mask holds one bit per key of the octave, and the octave's first generated key is key
    // (period - offset): anything else would shift past the mask or read outside the table.
    if (period < 0 || period > kMaxKeysPerOctave || offset < 0 || offset > period)
        return -1;
    for (long i = 0; i < period; ++i)
        if (!std::isfinite(cents[i]))
            return -1;
    m_cents.assign(cents, cents + period);
    m_period = period;
    m_offset = offset;
    m_mask = 0xFFFFFFFFu;
    m_keyCorrection = true;
    generateKeys();
    return 0;
}

// A negative count switches key correction off but keeps the table; a null pointer or a count of 0
// switches it on with the table already present. Otherwise the keys are copied and sorted, since
// closestIndex needs ascending order, and the table stops being periodic, so the mask no longer
// applies.
long KtsRetune::setTuningTable(const float* keysHz, long count)
{
    warnOnce(g_warnedTuningTable,
        "!!! KTS WARNING: KtsRetuneSetTuningTable() in KtsRetune is deprecated, use KtsRetuneSetKeyList() "
        "and/or KtsRetuneGetKeyStatus()/KtsRetuneSetKeyStatus(). Note also that using KtsRetuneSetTuningTable() "
        "will disable KtsRetuneSetKeyStatus() and KtsRetuneGetKeyStatus()");
    if (count < 0) {
        m_keyCorrection = false;
        return 0;
    }
    if (keysHz && count != 0) {
        // A key at 0 Hz, below 0 or not finite gives an infinite or NaN target period.
        for (long i = 0; i < count; ++i)
            if (!(std::isfinite(keysHz[i]) && keysHz[i] > 0.0f))
                return -1;
    }
    m_keyCorrection = true;
    if (!keysHz || count == 0)
        return 0;
    if (count > kTypicalKeyCount)
        std::printf(
            "!!! KTS WARNING: Excessively large tuning table will affect performance. Typical size is 88 keys\n");
    m_keys.assign(keysHz, keysHz + count);
    std::sort(m_keys.begin(), m_keys.end());
    m_periodic = false;
    return 0;
}

long KtsRetune::keyStatus(long key) const
{
    if (!m_periodic)
        return 1;
    return static_cast<long>((m_mask >> keyModPeriod(key)) & 1u);
}

// One bit stands for the same key in every octave: with a period of 12, key 14 changes bit 2.
void KtsRetune::setKeyStatus(long key, bool allowed)
{
    const uint64_t bit = uint64_t(1) << keyModPeriod(key);
    m_mask = allowed ? (m_mask | bit) : (m_mask & ~bit);
}

// Walks up the sorted table until the distance, measured in Hz and not in cents, stops shrinking.
// For 450 Hz, 440 is 10 away and 466.2 is 16.2 away, so the walk ends with 440. A tie goes to the
// lower key, and -1 means that no key was allowed.
long KtsRetune::closestIndex(float pitch, bool useMask) const
{
    long best = -1;
    float bestDistance = 99999.0f;
    const long n = static_cast<long>(m_keys.size());
    for (long i = 0; i < n; ++i) {
        // Blocked keys are passed over before the distance test, so a nearer but blocked key can't
        // end the walk early.
        if (useMask && m_periodic && !((m_mask >> keyModPeriod(i - m_offset)) & 1u))
            continue;
        const float d = std::fabs(m_keys[static_cast<size_t>(i)] - pitch);
        if (!(d < bestDistance))
            break; // the list is ascending: past the pitch the distance only grows
        best = i;
        bestDistance = d;
    }
    return best;
}

// Uses the pitch of the latest block, which is 0 when that block was unvoiced; the result is then
// -1. A periodic table yields the key within the octave, a table given in Hz the index in the
// sorted list.
long KtsRetune::closestKey(bool useMask) const
{
    if (!(m_detectedPitch > 0.0f) || m_keys.empty())
        return -1;
    const long i = closestIndex(m_detectedPitch, useMask);
    if (i < 0)
        return -1;
    return m_periodic ? keyModPeriod(i - m_offset) : i;
}

// Positive when the detected pitch is above the key. Since 0 is also returned when there is no
// pitch or no allowed key, closestKey is what tells these cases from a perfect match.
float KtsRetune::closestKeyDetuneCent(bool useMask) const
{
    if (!(m_detectedPitch > 0.0f) || m_keys.empty())
        return 0.0f;
    const long i = closestIndex(m_detectedPitch, useMask);
    if (i < 0)
        return 0.0f;
    return 1200.0f * std::log2(m_detectedPitch / m_keys[static_cast<size_t>(i)]);
}

void KtsRetune::printTuningTable() const
{
    static const char* kRule
        = "---------------------------------------------------------------------------------------------";
    std::printf("\n%s\nPrinting KtsRetune tuning table (%d keys):\n\n", kRule, static_cast<int>(m_keys.size()));
    // Starts at the octave key of the first table entry and steps along with the table: by default
    // 9, 10, 11, then 0, where the octave rule is printed.
    long centsIndex = keyModPeriod(m_period - m_offset);
    for (size_t k = 0; k < m_keys.size(); ++k) {
        if (centsIndex == 0)
            std::printf("  ................................................................. < OCT\n");
        std::printf("\t[key #%3d]\t\t[%4.10f Hz]\t\t", static_cast<int>(k), static_cast<double>(m_keys[k]));
        const bool allowed = !m_periodic || ((m_mask >> keyModPeriod(static_cast<long>(k) - m_offset)) & 1u);
        std::printf("%s", allowed ? "[X]" : "[ ]");
        std::printf("\t\t[%4.2f cent]\n", static_cast<double>(m_cents[static_cast<size_t>(centsIndex)]));
        centsIndex = (centsIndex + 1) % static_cast<long>(m_cents.size());
    }
    std::printf("\n%s", kRule);
}

// Silences the sample buffers alone. The write index and the grain positions stay, so the rhythm
// of the blocks goes on unchanged.
void KtsRetune::reset()
{
    std::fill(m_input.begin(), m_input.end(), int16_t(0));
    std::fill(m_output.begin(), m_output.end(), int16_t(0));
    std::fill(m_grain.begin(), m_grain.end(), int16_t(0));
}

// The factor is 2400 / 44100 seconds, the same span from which create derives L before clamping:
// 48 kHz gives 2612 frames.
long KtsRetune::latencyFrames(float sampleRate)
{
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0f)
        return 0;
    return static_cast<long>(sampleRate * 0.054421768f);
}

int16_t KtsRetune::processSample(int16_t x)
{
    // First-order high-pass with pole 1 - 294/32768, in 17.15 fixed point; the accumulator keeps
    // its fraction from sample to sample.
    const int64_t scaled = static_cast<int64_t>(x) * 32768;
    // With a coefficient of 294, a step from 0 to 1000 gives 1000 at first, then (32768000 -
    // 294000) >> 15 = 991, and so decays toward 0. The feedback uses the clipped output, the same
    // value that goes into the window.
    m_dcAccumulator = m_dcAccumulator - m_previousScaledInput + scaled - kDcCoefficient * m_previousDcOutput;
    m_previousScaledInput = scaled;
    const int64_t y = m_dcAccumulator >> 15;
    m_previousDcOutput = y > 32767 ? 32767 : (y < -32768 ? -32768 : y);

    m_input[static_cast<size_t>(m_writeIndex)] = static_cast<int16_t>(m_previousDcOutput);
    // The output is read before blockStep can run, because that call shifts the buffer by a whole
    // advance and would move this sample away.
    const int16_t out = m_output[static_cast<size_t>(m_writeIndex - m_readOffset)];
    if (m_writeIndex + 1 < m_h) {
        ++m_writeIndex;
    } else {
        blockStep();
        m_writeIndex = m_h - m_advance;
    }
    return out;
}

void KtsRetune::process(const int16_t* in, int16_t* out, long frames)
{
    // Each output sample depends only on earlier state, so in == out needs no temporary copy.
    for (long i = 0; i < frames; ++i)
        out[i] = processSample(in[i]);
}

// Works in chunks through two fixed 16-bit buffers, so nothing is allocated here. A chunk is fully
// converted before its output is written, which lets in and out be the same buffer. The factor on
// the way back is 1 / 32767.
void KtsRetune::processFloat(const float* in, float* out, long frames)
{
    for (long done = 0; done < frames;) {
        const long n = std::min(kts::kConversionChunkFrames, frames - done);
        for (long i = 0; i < n; ++i)
            m_floatIn[static_cast<size_t>(i)] = kts::saturate16(in[done + i] * 32767.0f);
        process(m_floatIn.data(), m_floatOut.data(), n);
        for (long i = 0; i < n; ++i)
            out[done + i] = static_cast<float>(m_floatOut[static_cast<size_t>(i)]) * 3.0518509e-05f;
        done += n;
    }
}

// Estimates the period in samples by autocorrelation of a filtered copy reduced to a quarter of
// the rate, and stores a loudness measure in level. A result of 1 means that no usable period was
// found; the caller folds it into range.
float KtsRetune::detectPeriod(float& level)
{
    const long h = m_h;
    std::copy(m_input.begin(), m_input.begin() + h, m_analysis.begin());
    float sum = 0.0f;
    for (long i = 0; i < h; ++i) {
        const int a = std::abs(static_cast<int>(m_analysis[static_cast<size_t>(i)]));
        // The logarithm of 0 is minus infinity, and multiplying it by 0 would turn the whole sum
        // into NaN. After scaling, level runs from 0 for silence to about 15 at full scale.
        if (a != 0)
            sum += static_cast<float>(a) * std::log2(static_cast<float>(a));
    }
    level = sum / (32768.0f * static_cast<float>(h));

    // Low-pass (direct form I, silent history at every block), results truncated into 16 bits.
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (long i = 0; i < h; ++i) {
        const float x = m_analysis[static_cast<size_t>(i)];
        const float y = m_lp[0] * x + m_lp[1] * x1 + m_lp[2] * x2 - m_lp[3] * y1 - m_lp[4] * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        m_analysis[static_cast<size_t>(i)] = kts::saturate16(y);
    }

    const long b = h / 4;
    const double stride = static_cast<double>(h) / static_cast<double>(b);
    for (long k = 0; k < b; ++k)
        m_decimated[static_cast<size_t>(k)] = m_analysis[static_cast<size_t>(static_cast<long>(k * stride))];

    const float q = static_cast<float>(m_qualityLevel) * 0.1f;
    // The search length goes from b / 2 at level 0 down to b / 8 at level 10. At 44.1 kHz b is
    // 600: 300 lags reach periods near 1196 samples (37 Hz), while 75 lags reach 296 samples (149
    // Hz).
    const long m = static_cast<long>(static_cast<float>(b / 8) * q + static_cast<float>(b / 2) * (1.0f - q));
    float* R = m_lags.data();
    for (long l = 0; l < m; ++l) {
        float acc = 0.0f;
        // The number of products falls as the lag grows, which favours the shorter of two equally
        // good lags and so the fundamental over its multiples.
        for (long n = 0; n <= b - l - 2; ++n)
            acc += static_cast<float>(static_cast<int>(m_decimated[static_cast<size_t>(n)])
                * static_cast<int>(m_decimated[static_cast<size_t>(n + l)]));
        R[l] = acc;
    }

    // Skip the zero-lag lobe, then take the strongest positive lag.
    const long l0 = static_cast<long>(static_cast<float>(b) * 0.02f);
    long start = l0;
    // Correlation falls away from lag 0, so the walk goes down to the first valley and one step up
    // again; otherwise the flank of the zero-lag lobe could win as the strongest lag.
    if (R[l0] < R[0]) {
        while (start + 1 < m && R[start + 1] < R[start])
            ++start;
        if (start + 1 < m)
            ++start;
    }
    long peak = start;
    float best = 0.0f;
    for (long l = start; l < m; ++l) {
        if (R[l] > best) {
            best = R[l];
            peak = l;
        }
    }

    if (R[peak] == 0.0f)
        return 1.0f;
    float lag = static_cast<float>(peak);
    if (peak >= 1 && peak + 1 < m) {
        // Fits a parabola through the peak and its neighbours. Values 80, 100, 90 around lag 50
        // give 10 / 60 = 0.17, so lag 50.17 and a period of about 200.7 samples. The tiny constant
        // prevents a division by 0 when all three are equal.
        const float den = 2.0f * (2.0f * R[peak] - R[peak - 1] - R[peak + 1]) + 2e-30f;
        lag += (R[peak + 1] - R[peak - 1]) / den;
    }
    const float period = static_cast<float>(h / b) * lag;
    // A flat autocorrelation can make the refinement blow up; folding an infinite period by
    // halving would never end.
    return (period > 0.0f && std::isfinite(period)) ? period : 1.0f;
}

void KtsRetune::blockStep()
{
    const long K = m_advance;
    const long h = m_h;
    const long W = m_grainLength;

    // 1. Output moves on by one block advance.
    const size_t outLen = m_output.size();
    // Keeps the tails of grains that reached past the last advance; new grains are blended over
    // them.
    std::memmove(m_output.data(), m_output.data() + K, (outLen - static_cast<size_t>(K)) * sizeof(int16_t));
    std::fill(m_output.end() - K, m_output.end(), int16_t(0));

    // 2.-8. Period and level.
    float level = 0.0f;
    float period = detectPeriod(level);
    const float lower = 48.0f / m_rateRatio;
    const float upper = 1024.0f / m_rateRatio;
    // Folds the period by octaves into 48 to 1024 samples at 44.1 kHz, about 919 to 43 Hz. The
    // range spans more than one octave, so halving can't drop a period below the lower limit
    // again. The fallback period of 1 becomes 64.
    while (period < lower)
        period *= 2.0f;
    while (period > upper)
        period *= 0.5f;
    const float f = m_rate / period;

    // 9.-10. Voicing from zero crossings and level.
    long crossings = 0;
    const long a0 = static_cast<long>(m_analysisPosition);
    for (long i = a0; i + 1 < a0 + W; ++i)
        if ((m_input[static_cast<size_t>(i)] < 0) != (m_input[static_cast<size_t>(i + 1)] < 0))
            ++crossings;
    const bool voiced = crossings <= m_zeroCrossingLimit && level >= m_levelThreshold;
    // An unvoiced block reports pitch 0, and its fixed period serves to bring the analysis
    // position forward at the end.
    if (voiced) {
        m_detectedPitch = f;
    } else {
        m_detectedPitch = 0.0f;
        period = static_cast<float>(m_unvoicedPeriod);
    }
    m_period0 = period;

    // 11. Target period and deviation.
    float target = period;
    float deviation = 0.0f;
    // A fixed target takes precedence over the key table. The deviation is in cents: a detected
    // 450 Hz against a key of 440 Hz is about 38.9.
    if (m_fixedTarget > 0.0f) {
        const float t = clampf(m_fixedTarget, 50.0f, 1000.0f);
        target = m_rate / t;
        deviation = std::fabs(1200.0f * std::log2(f / t));
    } else if (m_keyCorrection) {
        const long i = closestIndex(f, true);
        if (i >= 0) {
            const float k = m_keys[static_cast<size_t>(i)];
            target = m_rate / k;
            deviation = std::fabs(1200.0f * std::log2(f / k));
        }
    }

    // 12.-13. Held target and corrected period.
    if (voiced && std::fabs(m_heldTargetPeriod - target) > 1.0f)
        m_heldTargetPeriod = target;
    // Deviations under the tolerance keep the detected period. Otherwise the amount blends the
    // two: period 98, held target 100.2 and amount 0.5 give about 99.1.
    float P = (deviation >= m_tolerance ? m_heldTargetPeriod : period) * m_amount + period * (1.0f - m_amount);
    // Grains are laid down every P samples: a period below one sample (or NaN) would never let
    // the grain position reach the block advance.
    if (!(P >= 1.0f))
        P = 1.0f;

    // 14. Grains: cut every detected period, laid down every corrected period.
    const long step = m_halfGrain / 2;
    while (m_grainPosition < static_cast<float>(K)) {
        const long src = static_cast<long>(m_analysisPosition);
        std::copy(m_input.begin() + src, m_input.begin() + src + W, m_grain.begin());
        // The blend below reads one sample ahead, so its last step reads this zero.
        m_grain[static_cast<size_t>(W)] = 0;
        const long dst = static_cast<long>(m_grainPosition);
        for (long i = 0; i < W; ++i) {
            const float w = m_window[static_cast<size_t>(i)];
            int16_t& o = m_output[static_cast<size_t>(dst + i)];
            // A crossfade rather than a plain sum: the window weights the new grain and its
            // complement weights what is already there, so overlapping grains don't pile up in
            // level.
            o = kts::saturate16(0.9f * w * static_cast<float>(m_grain[static_cast<size_t>(i + 1)])
                + static_cast<float>(o) * (1.0f - w));
        }
        if (voiced) {
            m_grainPosition += P;
            // Stops the cut position while the whole grain still lies within the h received
            // samples; from then on the same grain is repeated.
            if (m_analysisPosition + period < static_cast<float>(h - W))
                m_analysisPosition += period;
        } else {
            // Both positions normally move by the same step, which leaves unvoiced sound at its
            // own pitch. A cut may run slightly past h, where m_input still has room and holds
            // zeros.
            m_grainPosition += static_cast<float>(step);
            if (m_analysisPosition + static_cast<float>(m_halfGrain) < static_cast<float>(h - m_halfGrain))
                m_analysisPosition += static_cast<float>(step);
        }
    }

    // 15. Move on by one block advance.
    m_grainPosition -= static_cast<float>(K);
    m_analysisPosition -= static_cast<float>(K);
    // Whole periods are added, so the cut stays in phase with the wave. With P = 100.2 and a
    // period of 98, twelve grains advance the cut by 1176 of 1200 samples; the lag builds up until
    // one period is skipped here.
    while (!(m_analysisPosition > 0.0f))
        m_analysisPosition += period;
    // Keeps the newest h - K samples as the start of the next window; processSample resumes
    // writing right behind them.
    std::memmove(m_input.data(), m_input.data() + K, static_cast<size_t>(h - K) * sizeof(int16_t));
}

// ---- C interface --------------------------------------------------------------------------------

namespace {
KtsRetune* cast(void* r)
{
    return static_cast<KtsRetune*>(r);
}
} // namespace

extern "C" {

// The caller owns the returned handle and gives it back to KtsRetuneDestroy. It is null when
// create refuses the sample rate or can't get its buffers.
void* KtsRetuneCreate(long quality, float sampleRate, float referenceHz)
{
    return KtsRetune::create(quality, sampleRate, referenceHz).release();
}

void KtsRetuneDestroy(void* retune)
{
    delete cast(retune);
}

void KtsRetuneSetProperties(
    void* retune, float amountPercent, float toleranceCents, float zeroCrossingLimit, float levelThreshold)
{
    if (retune)
        cast(retune)->setProperties(amountPercent, toleranceCents, zeroCrossingLimit, levelThreshold);
}

void KtsRetuneSetPitchHz(void* retune, float targetHz)
{
    if (retune)
        cast(retune)->setPitchHz(targetHz);
}

float KtsRetuneGetPitchHz(void* retune)
{
    return retune ? cast(retune)->pitchHz() : 0.0f;
}

void KtsRetuneSetTuningReferenceHz(void* /*retune*/, float /*referenceHz*/)
{
    warnOnce(g_warnedReference,
        "!!! KTS WARNING: KtsRetuneSetTuningReferenceHz() in KtsRetune has been deprecated and has no effect, "
        "please remove this call. Reference tuning is provided when instantiating KtsRetune.");
}

long KtsRetuneSetKeyList(const float* cents, long keysPerOctave, long keyOffset, void* retune)
{
    return retune ? cast(retune)->setKeyList(cents, keysPerOctave, keyOffset) : 0;
}

long KtsRetuneSetTuningTable(const float* keysHz, long count, void* retune)
{
    return retune ? cast(retune)->setTuningTable(keysHz, count) : 0;
}

long KtsRetuneGetKeyStatus(long key, void* retune)
{
    return retune ? cast(retune)->keyStatus(key) : 0;
}

void KtsRetuneSetKeyStatus(long key, bool allowed, void* retune)
{
    if (retune)
        cast(retune)->setKeyStatus(key, allowed);
}

uint64_t KtsRetuneGetAllowedKeysMask(void* retune)
{
    return retune ? cast(retune)->allowedKeysMask() : 0;
}

void KtsRetuneSetAllowedKeysMask(uint64_t mask, void* retune)
{
    if (retune)
        cast(retune)->setAllowedKeysMask(mask);
}

// A null handle gives -1, the same answer as an unvoiced block or a mask without an allowed key.
long KtsRetuneGetClosestKey(bool useMask, void* retune)
{
    return retune ? cast(retune)->closestKey(useMask) : -1;
}

float KtsRetuneGetClosestKeyDetuneCent(bool useMask, void* retune)
{
    return retune ? cast(retune)->closestKeyDetuneCent(useMask) : 0.0f;
}

void KtsRetunePrintInternalTuningTable(void* retune)
{
    if (retune)
        cast(retune)->printTuningTable();
}

void KtsRetuneReset(void* retune)
{
    if (retune)
        cast(retune)->reset();
}

// Returns the number of frames handled: either all of them, or 0 when a pointer is null or the
// count isn't positive, in which case out is left untouched.
long KtsRetuneProcess(const int16_t* in, int16_t* out, long frames, void* retune)
{
    if (!retune || !in || !out || frames <= 0)
        return 0;
    cast(retune)->process(in, out, frames);
    return frames;
}

long KtsRetuneProcessFloat(const float* in, float* out, long frames, void* retune)
{
    if (!retune || !in || !out || frames <= 0)
        return 0;
    cast(retune)->processFloat(in, out, frames);
    return frames;
}

long KtsRetuneLatencyFrames(float sampleRate)
{
    return KtsRetune::latencyFrames(sampleRate);
}

} // extern "C"
