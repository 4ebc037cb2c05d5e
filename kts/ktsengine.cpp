// SPDX-License-Identifier: GPL-3.0-or-later
#include "kts/ktsengine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace {

struct Layout
{
    long bands;
    long fft[KtsEngine::kMaxBands];
    float edges[KtsEngine::kMaxBands + 1];
};

const Layout kLayout200 = {1, {4096}, {0, 22050}};
const Layout kLayout201 = {1, {2048}, {0, 22050}};
const Layout kLayout202 = {3, {4096, 2048, 1024}, {0, 700, 2500, 22050}};
const Layout kLayout203 = {4, {4096, 4096, 2048, 1024}, {0, 300, 1300, 2700, 22050}};
const Layout kLayout204 = {6, {4096, 4096, 2048, 2048, 1024, 512}, {0, 300, 700, 1300, 2700, 5500, 22050}};
const Layout kLayout205 = {11, {4096, 4096, 4096, 2048, 2048, 2048, 2048, 1024, 1024, 512, 512},
    {0, 350, 600, 720, 864, 1036, 1791, 2579, 3715, 6419, 9244, 22050}};

// Stretch ratio -> alignment weight, in ascending order of the ratio.
struct StretchWeight
{
    float ratio;
    float weight;
};
constexpr StretchWeight stretchWeightTable[13] = {{0.5f, 1.1f}, {0.7f, 0.65f}, {0.85f, 0.33f}, {0.9f, 0.19f},
    {0.95f, 0.15f}, {1.0f, 0.0f}, {1.05f, 0.15f}, {1.15f, 0.27f}, {1.2f, 0.32f}, {1.33f, 0.41f}, {1.5f, 0.49f},
    {1.75f, 0.7f}, {2.0f, 0.71f}};

constexpr long double kMinFactor = 0.1L;
constexpr long double kMaxFactor = 10.0L;

long double clampFactor(long double v)
{
    return std::min(std::max(v, kMinFactor), kMaxFactor);
}

// Private 31-bit generator with a fixed seed: the noise table, and so the output, is reproducible
// and the process-wide rand() state is left alone.
class NoiseSource
{
public:
    uint32_t next()
    {
        m_state = m_state * 1103515245u + 12345u;
        uint32_t x = m_state;
        x ^= x >> 15;
        x *= 0x2c1b3c6du;
        x ^= x >> 12;
        return x & 0x7fffffffu;
    }

private:
    uint32_t m_state = 0x4b545331u;
};

} // namespace

KtsEngine::KtsEngine(long lambda, long quality, long channels, float sampleRate, float overlap, KtsReadCallback planar,
    KtsInterleavedReadCallback interleaved)
    : m_lambda(lambda)
    , m_quality(quality)
    , m_channels(channels)
    , m_rate(sampleRate)
    , m_rho(sampleRate * (1.0f / 44100.0f))
    , m_overlap(overlap)
    , m_planarCb(planar)
    , m_interleavedCb(interleaved)
{
    m_initResult = init();
    if (m_initResult == 0)
        reset(true);
}

KtsEngine::~KtsEngine()
{
    m_blockCallback = nullptr;
    m_blockCallbackData = nullptr;
    m_initialised = false;
}

long double ktsClampHalfToFour(long double value)
{
    if (!(value >= 0.5L))
        return 0.5L;
    return value > 4.0L ? 4.0L : value;
}

void KtsEngine::setBlockCallback(KtsBlockCallback callback, void* userData)
{
    m_blockCallback = callback;
    m_blockCallbackData = userData;
}

float KtsEngine::stretchWeight(float s)
{
    const StretchWeight* t = stretchWeightTable;
    if (s < t[0].ratio)
        return t[0].weight;
    if (s >= t[12].ratio)
        return t[12].weight;
    for (int k = 1; k < 13; ++k) {
        if (s < t[k].ratio) {
            const float f = (s - t[k - 1].ratio) / (t[k].ratio - t[k - 1].ratio);
            return t[k - 1].weight + f * (t[k].weight - t[k - 1].weight);
        }
    }
    return t[12].weight;
}

void KtsEngine::setBandLayout(long lambda, long quality)
{
    const Layout* layout = &kLayout203;
    switch (lambda) {
    case 200:
        layout = &kLayout200;
        break;
    case 201:
        layout = &kLayout201;
        break;
    case 202:
        layout = &kLayout202;
        break;
    case 204:
        layout = &kLayout204;
        break;
    case 205:
        layout = &kLayout205;
        break;
    default:
        break; // 203, 206 (plus the transcribe processor, made in init) and unknown values
    }
    m_bands = layout->bands;
    for (long b = 0; b < m_bands; ++b)
        m_fft44[static_cast<size_t>(b)] = layout->fft[b];
    for (long b = 0; b <= m_bands; ++b)
        m_edges44[static_cast<size_t>(b)] = layout->edges[b];
    m_singleBand = lambda == 200;
    m_compact = lambda != 200;
    if (lambda == 200)
        m_w0 = (quality == 302 || quality == 303) ? 0.29f : 0.2175f; // 303: see dualWindowWeight()
    else if (lambda == 201)
        m_w0 = 0.58f;
    else
        m_w0 = 0.6f;
    m_rampDivisor = 16;
    switch (quality) {
    case 300:
        m_commonHop = false;
        m_narrowed = true;
        m_decimated = true;
        break;
    case 302:
        m_commonHop = true;
        m_narrowed = true;
        m_decimated = false;
        break;
    case 303:
        m_commonHop = true;
        m_narrowed = false;
        m_decimated = false;
        break;
    default:
        m_commonHop = false;
        m_narrowed = false;
        m_decimated = true;
        break;
    }
    // Best quality on the band layouts: every band is a phase vocoder (the spectral path) instead
    // of overlap-adding its input frames. A compact band's read position jumps by whole periods of
    // the one period its search finds, which keeps that note in tune but slides every other note
    // of a chord by a part of its own period at each jump: a chord came out up to 22 cents off. The
    // spectral path advances each partial's phase on its own, so every note of a chord keeps its
    // pitch. Switching compact support on again (kKtsPropertyCompactSupport) brings the compact
    // path back.
    if (m_bands > 1 && quality == 303) {
        m_compact = false;
        m_w0 *= 2.0f;
    }
}

int KtsEngine::init()
{
    if (m_initialised)
        return -6;
    if (m_channels < 1)
        return -1;
    if (!m_planarCb && !m_interleavedCb) {
        std::printf("\nCan't set channel callback\n");
        return -3;
    }
    m_pcEnabled = false;
    m_pcFormant = false;
    m_pcRatio = 1.0f;
    m_tuning = 440.0;
    m_slur = 0.0f;
    m_target = -1.0f;
    m_noteTableFlag = true;

    setBandLayout(m_lambda, m_quality);
    for (long b = 0; b < m_bands; ++b) {
        const float scaled = std::trunc(static_cast<float>(m_fft44[static_cast<size_t>(b)]) * m_rho);
        const float e = std::trunc(std::log2(std::max(scaled, 1.0f)) + 0.5f);
        m_n[static_cast<size_t>(b)] = 1L << static_cast<long>(e);
        m_band[static_cast<size_t>(b)].periodForSearch = -1.0f;
    }
    for (long b = 0; b <= m_bands; ++b)
        m_edges[static_cast<size_t>(b)] = m_edges44[static_cast<size_t>(b)] * m_rho;
    m_n0 = m_n[0];
    if (m_lambda == 200 && m_quality == 303)
        m_w0 = dualWindowWeight();
    m_bufferLength = std::max(m_n0, static_cast<long>(std::trunc(10.0 * static_cast<double>(m_n0) + 0.5))) + 128;
    // A block's B frames come out of the pitch change as B x input ratio / pitch frames, and the
    // input ratio chosen at a reset (a raised pitch, up to the largest factor) stays while the
    // pitch moves anywhere down to the smallest: up to 100 B, which outgrows the read buffer
    // (10 N0) at every layout. The pitch change writes through the read buffer into the block.
    const long double mostOut = std::ceil(static_cast<long double>(blockLength()) * kMaxFactor / kMinFactor);
    m_blockCapacity = std::max(m_bufferLength, static_cast<long>(mostOut) + 64);

    try {
        const size_t n0 = static_cast<size_t>(m_n0);
        const size_t L = static_cast<size_t>(m_bufferLength);
        const size_t blockCapacity = static_cast<size_t>(m_blockCapacity);
        // At least 2*N0: the decimated search and the pitch detector write up to N_b floats here
        // whatever the rate.
        m_decimation.assign(
            std::max<size_t>(2 * n0, static_cast<size_t>(2.0f * m_rho * static_cast<float>(m_n0))), 0.0f);
        m_mix.assign(L, 0.0f);
        m_weights.assign(n0, 0.0f);
        for (long b = 0; b < m_bands; ++b)
            m_bandWindow[static_cast<size_t>(b)].assign(static_cast<size_t>(m_n[static_cast<size_t>(b)]), 0.0f);
        fillBandWindows();
        for (SearchTable& t : m_search) {
            t = SearchTable();
            t.points.assign(n0 / 2 + 1, 0);
            t.weights.assign(n0, 0.0f);
            t.phaseWeights.assign(n0 + 2 * kMaxSearchStride, 0.0f);
        }
        // The phases of the coarse search hold the frame (at most N0 floats) with a spare entry
        // per phase.
        m_phaseFrame.assign(n0 + 2 * kMaxSearchStride, 0.0f);
        m_phaseWeights.assign(n0 + 2 * kMaxSearchStride, 0.0f);
        m_pointX.assign(n0 / 2 + 1, 0.0f);
        m_pointW.assign(n0 / 2 + 1, 0.0f);
        m_offsets.assign(n0 / 2 + 1, 0);
        m_coarse.assign(n0 / 2 + 2, 0.0f);
        m_amdf.assign(n0 / 2 + 1, 0.0f);
        m_magnitudes.assign(n0, 0.0f);
        m_phases.assign(n0, 0.0f);
        m_envelope.assign(n0, 0.0f);
        m_shifted.assign(n0, 0.0f);

        NoiseSource noise;
        for (auto& v : m_noise) {
            float sum = 0.0f;
            for (int i = 0; i < 12; ++i)
                sum += static_cast<float>(noise.next());
            v = static_cast<signed char>(std::trunc(16.0f * sum * (1.0f / 2147483648.0f) / 12.0f));
        }

        const size_t nc = static_cast<size_t>(m_channels);
        m_read.assign(nc, std::vector<float>(blockCapacity, 0.0f));
        m_dry.assign(nc, std::vector<float>(L, 0.0f));
        m_block.assign(nc, std::vector<float>(blockCapacity, 0.0f));
        m_readPtr.resize(nc);
        m_dryPtr.resize(nc);
        m_fadePower.assign(nc, {});
        m_blockPtr.resize(nc);
        for (size_t ch = 0; ch < nc; ++ch) {
            m_readPtr[ch] = m_read[ch].data();
            m_dryPtr[ch] = m_dry[ch].data();
            m_blockPtr[ch] = m_block[ch].data();
        }
        // Constant-CPU mode works in chunks of at most 4096 output frames (n2 <= 8192 inputs) and
        // reads at most 2*N0 frames per band read.
        m_cpuIn.assign(nc, std::vector<float>(2 * n0 + 16, 0.0f));
        m_cpuOut.assign(nc, std::vector<float>(2 * 4096 + 16, 0.0f));
        m_cpuInPtr.resize(nc);
        m_cpuOutPtr.resize(nc);
        for (size_t ch = 0; ch < nc; ++ch) {
            m_cpuInPtr[ch] = m_cpuIn[ch].data();
            m_cpuOutPtr[ch] = m_cpuOut[ch].data();
        }

        m_pitchResamplers.clear();
        m_cpuResamplers.clear();
        for (size_t ch = 0; ch < nc; ++ch) {
            m_pitchResamplers.push_back(std::make_unique<KtsResampler>(m_quality == 300 ? 300 : 303));
            // Flat to 17 kHz whichever way the pitch moves, and filtering what would fold back
            // below Nyquist when raising the pitch decimates the block.
            if (!m_pitchResamplers.back()->setWideband(true))
                return -108;
            m_cpuResamplers.push_back(std::make_unique<KtsResampler>(300));
            // Design the filters now rather than in the first processing call.
            m_pitchResamplers.back()->init(1, 1);
            m_cpuResamplers.back()->init(1, 1);
        }

        m_fe = std::make_unique<KtsFftFrontEnd>(m_n0);
        if (!m_fe->valid())
            return -108;
        m_spectrum.assign(2 * (n0 + 1), 0.0f);
        for (long b = 0; b < m_bands; ++b) {
            const size_t i = static_cast<size_t>(b);
            m_shortFft[i].reset();
            m_shortGain[i].clear();
            m_shortGainStep[i] = -1;
            if (m_bands < 2 || 2 * m_n[i] >= m_n0)
                continue;
            m_shortFft[i] = std::make_unique<KtsFft>(2 * m_n[i]);
            if (!m_shortFft[i]->valid())
                return -108;
            m_shortGain[i].assign(static_cast<size_t>(m_n[i] + 1), 0.0f);
        }
        m_unmasked.assign(nc, std::vector<float>(n0 + 2, 0.0f));

        m_cache = std::make_unique<KtsInputCache>(m_channels, 0, m_rate);
        if (m_cache->size() <= 0 || m_cache->init() == -108)
            return -108;
        if (m_planarCb)
            m_cache->setPlanarCallback(m_planarCb);
        else
            m_cache->setInterleavedCallback(m_interleavedCb);
        m_feedResamplers.clear();
        m_feedQueue.assign(nc, std::vector<float>(kFeedStage + 64, 0.0f));
        m_feedStage.assign(nc, std::vector<float>(kFeedStage, 0.0f));
        m_feedStagePtr.resize(nc);
        for (size_t ch = 0; ch < nc; ++ch) {
            m_feedStagePtr[ch] = m_feedStage[ch].data();
            m_feedResamplers.push_back(std::make_unique<KtsResampler>(303));
            if (!m_feedResamplers.back()->setWideband(true))
                return -108;
            m_feedResamplers.back()->init(1, 1);
        }
        if (m_interleavedCb)
            m_feedInterleaved.assign(static_cast<size_t>(m_cache->size()) * nc, 0.0f);
        m_cache->setFeed(&KtsEngine::feedThunk, this);

        m_vocoders.clear();
        const bool dual = m_lambda == 200 && m_quality == 303;
        for (size_t ch = 0; ch < nc; ++ch) {
            for (long b = 0; b < m_bands; ++b) {
                auto v = std::make_unique<KtsBandVocoder>(m_rate, m_n[static_cast<size_t>(b)], 1,
                    m_edges[static_cast<size_t>(b)], m_edges[static_cast<size_t>(b + 1)], m_compact, dual);
                if (!v->initialised())
                    return -108;
                v->setHeldSpectral(m_bands > 1);
                // The short window of the dual-window synthesis spans three hops. A Hann window
                // overlap-adds to a constant only at a whole fraction of its length: the quarter
                // frame (1,024 at a hop of 455) rippled by about 1 % at the frame rate, which put
                // sidebands 97 Hz either side of every partial the short branch carries (HQ's
                // log-spectral distance on shifted partials 8.7 dB; 6.8 with two hops, 4.7 with
                // three, whose clicks come out no longer than the quarter frame's and whose noise
                // keeps its balance as well).
                if (dual)
                    v->setShortWindow(3 * std::lrintf(static_cast<float>(m_n[0]) / m_overlap));
                m_vocoders.push_back(std::move(v));
            }
        }
        if (m_lambda == 206) {
            // Zero padding by quality: 1 for preview, 2 for good and better, 4 otherwise.
            const long k = m_quality == 300 ? 1 : (m_quality == 301 || m_quality == 302) ? 2 : 4;
            m_transcribe = std::make_unique<KtsTranscribeProcessor>(m_rate, m_channels, k);
            if (!m_transcribe->initialised())
                return -108;
        }
    } catch (const std::bad_alloc&) {
        return -108;
    }

    for (size_t i = 0; i < m_noteTable.size(); ++i)
        m_noteTable[i] = static_cast<float>(13.75 * std::pow(2.0, static_cast<double>(i) / 12.0));
    m_initialised = true;
    recomputeOffsets();
    return 0;
}

float KtsEngine::dualWindowWeight() const
{
    // The dual-window synthesis normalises both of its windows against the analysis window, so the
    // frames overlap-added at hop h sum to N/h times the signal; the analysis doubles magnitudes
    // and the vocoder overlap-adds at 1/4, so with the band gain g the weight that makes factors
    // 1/1 transparent is 2 h / (N g).
    const long n = m_n0;
    const long hop = std::lrintf(static_cast<float>(n) / m_overlap);
    const float gain = static_cast<float>(n / hop) * 0.25f;
    return 2.0f * static_cast<float>(hop) / (static_cast<float>(n) * gain);
}

void KtsEngine::recomputeOffsets()
{
    if (m_bands < 1)
        return;
    const long double s = std::max(m_time * m_pitch, 0.03L);
    const float w = stretchWeight(static_cast<float>(s));
    int64_t raw[kMaxBands];
    int64_t lo = 999999;
    int64_t hi = 0;
    for (long b = 0; b < m_bands; ++b) {
        const long nb = m_n[static_cast<size_t>(b)];
        int64_t r = 0;
        if (m_bands > 1) {
            const long diff = s < 1 ? (nb / 2 - m_n0 / 2) : (m_n0 / 2 - nb / 2);
            r = static_cast<int64_t>(w * static_cast<float>(diff));
        }
        raw[b] = r;
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    const int64_t k = static_cast<int64_t>(w * 512.0f);
    const int64_t t = s < 1 ? -k : k;
    for (long b = 0; b < m_bands; ++b)
        m_offset[static_cast<size_t>(b)] = raw[b] - hi - lo - t;
    if (m_bands == 1 && !m_pcEnabled) {
        // A frame read at p sounds centred about 5/8 of its length after the output frame of its
        // hop, so output o stands for input o / s only when the read runs 5/8 N (1 / s - 1) ahead.
        // The stretch-weighted offset above left HQ's output 24 ms late at tempo 200 % and 43 ms
        // early at 50 % (a song's end rang on 25 ms past its length at 125 %). Pitch correction
        // keeps it: it moves the pitch by a few percent every block (an offset of 1 ms at most),
        // and its detector came out 1.3 % sharp on reads placed by this rule.
        const double n = static_cast<double>(m_n[0]);
        m_offset[0] = static_cast<int64_t>(std::llround(0.625 * n * (1.0 / static_cast<double>(s) - 1.0)));
    }
    if (m_bands > 1 && !m_compact) {
        // The spectral bands of a band layout follow the stretch without period jumps: a band's
        // frame, read at p, sounds centred half its length after the output frame of its hop, so
        // each band's read runs N_b / 2 (1 / s - 1) ahead (bursts land within 2 ms).
        for (long b = 0; b < m_bands; ++b) {
            const double n = static_cast<double>(m_n[static_cast<size_t>(b)]);
            m_offset[static_cast<size_t>(b)]
                = static_cast<int64_t>(std::llround(0.5 * n * (1.0 / static_cast<double>(s) - 1.0)));
        }
    }
}

long KtsEngine::setProperty(long id, long double v)
{
    long result = 0;
    const bool oneBand = m_bands == 1;
    if (std::isnan(v)) {
        // Refused: a NaN factor would poison every read position.
        recomputeOffsets();
        return -1;
    }
    switch (id) {
    case 100: {
        const long double p = clampFactor(v);
        if (p != m_pitch && !m_startup)
            m_streamChanged = true;
        m_pitch = p;
        break;
    }
    case 101: {
        const long double t = clampFactor(v);
        if (t != m_time && !m_startup)
            m_streamChanged = true;
        m_time = t;
        break;
    }
    case 102:
        m_formant = clampFactor(v);
        break;
    case 103:
        if (m_lambda != 200) {
            const bool f = static_cast<int>(v) != 0;
            if (f != m_compact) {
                m_compact = f;
                m_w0 = f ? m_w0 * 0.5f : m_w0 * 2.0f;
            }
            for (auto& u : m_vocoders)
                u->setCompact(m_compact);
        }
        break;
    case 104:
        if (m_cache)
            m_cache->setGranularity(static_cast<long>(std::max(std::min(v, 1e9L), -1e9L)));
        break;
    case 105:
    case 106:
        result = -7;
        break;
    case 107:
        if (!m_startup)
            std::printf("!!! KTS WARNING: Property kKtsPropertyUseConstantCpuPitchShift should only be set before "
                        "starting processing. Setting this during processing might cause drop-outs in the audio "
                        "stream.\n");
        m_constantCpu = static_cast<int>(v) != 0;
        if (m_transcribe)
            m_transcribe->setRateChangingRead(m_constantCpu);
        break;
    case 108:
        m_pcEnabled = static_cast<int>(v) != 0;
        result = oneBand ? 0 : -7;
        break;
    case 109: {
        const long double db = std::min(std::max(v, -90.0L), 24.0L);
        m_gain = static_cast<float>(std::pow(10.0L, db * 0.05L));
        break;
    }
    case 400:
        m_tuning = static_cast<double>(std::min(std::max(v, 400.0L), 500.0L));
        result = (m_pcEnabled && oneBand) ? 0 : -7;
        break;
    case 401:
        m_slur = static_cast<float>(std::min(std::max(v, 0.0L), 20.0L)) * m_rho;
        result = (m_pcEnabled && oneBand) ? 0 : -7;
        break;
    case 500:
        m_pcFormant = static_cast<int>(v) != 0;
        result = oneBand ? 0 : -7;
        break;
    case 501:
        m_target = static_cast<float>(v);
        result = (m_pcEnabled && oneBand) ? 0 : -7;
        break;
    default:
        result = -1;
        break;
    }
    const std::array<int64_t, kMaxBands> before = m_offset;
    recomputeOffsets();
    if (m_bands > 1 && !m_compact && !m_startup) {
        // The spectral bands read at their new offsets from the next hop on: the read jumps by the
        // change, and the analysis measures each partial's frequency from its phase advance over
        // the read's real advance, the jump included (counted as a plain hop, a tone came out off
        // its frequency for a frame, and half out of phase with the frames around it: a dip of
        // 4-5 dB over 5 ms at a key change). Also into and out of a stretch of 1: the bands carry
        // the phases on from the analysed ones there, and on the way back ease over to them (see
        // KtsBandVocoder::synthesize).
        for (long b = 0; b < m_bands; ++b)
            m_band[static_cast<size_t>(b)].previousPosition
                -= m_offset[static_cast<size_t>(b)] - before[static_cast<size_t>(b)];
    }
    const bool periodBands = m_bands > 1 && m_compact;
    if (((m_bands == 1 && !m_pass && !m_pcEnabled) || periodBands) && !m_startup) {
        // A change of the stretch moves the bands' read offsets (see recomputeOffsets): each band
        // goes on reading where it was and is brought to its new place in whole periods like any
        // stretch. A jump of up to a frame length came out as a dip of up to 5 dB where the frames
        // before and after it overlap in the one band; the compact bands of a band layout, whose
        // offsets all move with the stretch's weight, dipped 15-25 dB over 5 ms at a key change.
        for (long b = 0; b < m_bands; ++b) {
            Band& band = m_band[static_cast<size_t>(b)];
            const int64_t shift = m_offset[static_cast<size_t>(b)] - before[static_cast<size_t>(b)];
            band.position -= shift;
            band.previousPosition -= shift;
            band.actual -= static_cast<long double>(shift);
        }
    }
    return result;
}

long double KtsEngine::getProperty(long id) const
{
    switch (id) {
    case 100:
        return m_pitch;
    case 101:
        return m_time;
    case 102:
        return m_formant;
    case 103:
        return m_compact ? 1 : 0;
    case 104:
        return m_cache ? std::trunc(static_cast<long double>(m_cache->readAhead()) / m_cache->unit()) : 0;
    case 105:
        return m_cache ? m_cache->size() : 0;
    case 106:
        return m_cache ? static_cast<long double>(m_cache->framesHeld()) : 0;
    case 107:
        return m_constantCpu ? 1 : 0;
    case 108:
        return m_pcEnabled ? 1 : 0;
    case 109:
        return 20.0L * std::log10(static_cast<long double>(m_gain));
    case 400:
        return m_tuning;
    case 401:
        return m_slur;
    case 500:
        return m_pcFormant ? 1 : 0;
    case 501: {
        if (m_bands != 1)
            return 0;
        const float p = m_band[0].periodForReading;
        return p > 0 ? static_cast<long double>(m_rate) / p : 0; // no measurement yet: 0, not rate/0
    }
    default:
        return 0;
    }
}

void KtsEngine::reset(bool clear)
{
    if (!m_initialised)
        return;
    for (long b = 0; b < m_bands; ++b)
        m_band[static_cast<size_t>(b)].periodForSearch = -1.0f;
    if (clear) {
        for (auto& r : m_pitchResamplers)
            r->reset(true);
        for (auto& r : m_cpuResamplers)
            r->reset(true);
    }
    m_blockPosition = 0;
    m_blockLength = 0;
    m_ended = false;
    for (long b = 0; b < m_bands; ++b) {
        Band& band = m_band[static_cast<size_t>(b)];
        band.position = band.previousPosition = 0;
        band.actual = band.ideal = 0;
    }
    if (clear)
        for (auto& v : m_vocoders)
            v->reset(true);
    m_totalOutput = 0;
    if (clear)
        m_pass = false;
    m_passFade = -1;
    m_resume = false;
    resetFeed();
    if (m_transcribe)
        m_transcribe->reset(clear);
    if (clear) {
        m_startup = true;
        m_blocksSinceClear = 0;
        m_pitchCarry = 0;
    }
    m_cache->reset();
}

long KtsEngine::inputBlockSize() const
{
    // The frames a block takes at tempo 100 %: the block's B output frames stand for B / pitch
    // frames of the stretcher's input, which is the caller's input resampled by the input ratio
    // (a raised key goes in that way, so a block then takes B of the caller's frames).
    const long nl = m_n[static_cast<size_t>(m_bands - 1)];
    const long double ratio = m_inputTouched ? m_inRatio : inputRatioFor(m_pitch);
    const long double v = static_cast<long double>(static_cast<long>(static_cast<float>(nl) / m_overlap))
        * static_cast<long double>(m_n0 / nl) * ratio / m_pitch;
    return static_cast<long>(std::llround(static_cast<double>(v)));
}

long double KtsEngine::inputRatioFor(long double pitch) const
{
    return pitch > 1.0L && !m_constantCpu && !m_transcribe ? pitch : 1.0L;
}

void KtsEngine::resetFeed()
{
    m_feedAt = m_feedCount = 0;
    m_feedEnded = false;
    m_feedFlushed = false;
    m_inputTouched = false;
    for (auto& r : m_feedResamplers)
        r->reset(true);
}

void KtsEngine::updateInputResampling()
{
    // The input ratio is chosen while the stretcher has taken no input since the last reset, and
    // kept until the next: a key changed later goes through the output resampling alone, from the
    // next block on (the input already resampled lies up to a frame and the cache's read-ahead
    // ahead of what is heard, 0.15 to 0.19 s, and resampling it again would be heard as a gap).
    // The modes that pull the input themselves take it as it is.
    if (m_constantCpu || m_transcribe)
        m_inRatio = 1.0L;
    else if (!m_inputTouched)
        m_inRatio = inputRatioFor(m_pitch);
    m_preResample = m_inRatio > 1.0L;
    if (m_preResample)
        for (auto& r : m_feedResamplers)
            r->init(m_inRatio, 1.0L);
}

long KtsEngine::feedThunk(float** channels, long frames, void* engine)
{
    return static_cast<KtsEngine*>(engine)->feed(channels, frames);
}

long KtsEngine::feed(float** out, long n)
{
    const size_t nc = static_cast<size_t>(m_channels);
    long made = 0;
    // Frames resampled earlier go first, whatever the mode now.
    auto drain = [&] {
        const long c = std::min(n - made, m_feedCount - m_feedAt);
        if (c <= 0)
            return;
        for (size_t ch = 0; ch < nc; ++ch)
            std::copy(m_feedQueue[ch].data() + m_feedAt, m_feedQueue[ch].data() + m_feedAt + c, out[ch] + made);
        m_feedAt += c;
        made += c;
    };
    m_inputTouched = true;
    drain();
    if (made == n)
        return n;
    m_feedAt = m_feedCount = 0;

    if (!m_preResample) {
        // Straight through: the caller fills the rest of the request.
        float* rest[2] = {out[0] + made, nc > 1 ? out[1] + made : nullptr};
        const long want = n - made;
        long got;
        if (m_planarCb) {
            got = m_planarCb(rest, want, m_feedUser);
        } else {
            float* inter = m_feedInterleaved.data();
            const size_t count = static_cast<size_t>(want) * nc;
            std::fill(inter, inter + count, 0.0f); // a short delivery leaves no stale frames
            got = m_interleavedCb(inter, want, m_feedUser);
            for (long i = 0; i < want; ++i)
                for (size_t ch = 0; ch < nc; ++ch)
                    rest[ch][i] = inter[static_cast<size_t>(i) * nc + ch];
        }
        if (got < 1)
            return made > 0 ? made : got;
        return made + std::min(got, want);
    }

    // Resampled: read the caller's frames in stages of at most kFeedStage and queue what the
    // resamplers make of them.
    const float ratio = static_cast<float>(m_inRatio);
    while (made < n) {
        long inputs = 0;
        if (!m_feedEnded) {
            const long want
                = std::min(kFeedStage, static_cast<long>(std::ceil(static_cast<float>(n - made) * ratio)) + 4);
            for (size_t ch = 0; ch < nc; ++ch)
                std::fill(m_feedStage[ch].begin(), m_feedStage[ch].begin() + want, 0.0f);
            long got;
            if (m_planarCb) {
                got = m_planarCb(m_feedStagePtr.data(), want, m_feedUser);
            } else {
                float* inter = m_feedInterleaved.data();
                std::fill(inter, inter + static_cast<size_t>(want) * nc, 0.0f);
                got = m_interleavedCb(inter, want, m_feedUser);
                for (long i = 0; i < want; ++i)
                    for (size_t ch = 0; ch < nc; ++ch)
                        m_feedStage[ch][static_cast<size_t>(i)] = inter[static_cast<size_t>(i) * nc + ch];
            }
            if (got < 1)
                m_feedEnded = true;
            else
                inputs = std::min(got, want);
        }
        if (m_feedEnded && inputs == 0) {
            if (m_feedFlushed)
                break;
            // Push the resamplers' delay out with silence once, so the input's last frames arrive.
            m_feedFlushed = true;
            inputs = std::min(kFeedStage,
                static_cast<long>(std::ceil(static_cast<float>(KtsResampler::kWideTaps) * ratio / 2.0f)) + 2);
            for (size_t ch = 0; ch < nc; ++ch)
                std::fill(m_feedStage[ch].begin(), m_feedStage[ch].begin() + inputs, 0.0f);
        }
        long produced = 0;
        for (size_t ch = 0; ch < nc; ++ch)
            m_feedResamplers[ch]->resample(m_feedStagePtr[ch], m_feedQueue[ch].data(), inputs, &produced,
                static_cast<long>(m_feedQueue[ch].size()), false);
        m_feedAt = 0;
        m_feedCount = produced;
        drain();
    }
    return made;
}
