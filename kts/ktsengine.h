// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The object behind a handle: set-up from lambda (band layout), quality (hop and search flags),
// channel count, sample rate and overlap; the property store with its clamps; reset; and the
// processing that turns the input pulled through the cache into time-, pitch- and formant-changed
// output blocks. Every buffer is allocated in init(); processing allocates nothing.

#include "kts/ktsbandvocoder.h"
#include "kts/ktsfftfrontend.h"
#include "kts/ktsinputcache.h"
#include "kts/ktsresampler.h"
#include "kts/ktstranscribeprocessor.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Block-start notification: called before each new block of the planar processing form with the
// mean read position of the bands (p_b + o_b summed and divided by the band count), the user data
// and the remainder of that division.
typedef void (*KtsBlockCallback)(int64_t meanPosition, void* userData, int64_t remainder);

// Clamps a factor to 0.5 .. 4 (NaN gives 0.5).
long double ktsClampHalfToFour(long double value);

class KtsEngine
{
public:
    static constexpr long kMaxBands = 11;
    static constexpr long kFeedStage = 4096; // input frames read from the caller per resampled fetch
    // Widest lag step of the period search's coarse pass (see measurePeriod()).
    static constexpr long kMaxSearchStride = 8;

    KtsEngine(long lambda, long quality, long channels, float sampleRate, float overlap, KtsReadCallback planar,
        KtsInterleavedReadCallback interleaved);
    ~KtsEngine();
    KtsEngine(const KtsEngine&) = delete;
    KtsEngine& operator=(const KtsEngine&) = delete;

    // 0, -6 when already initialised, -108 when memory is short, -3 without a read callback.
    int init();
    int initResult() const { return m_initResult; }
    bool initialised() const { return m_initialised; }
    void setBandLayout(long lambda, long quality);

    long setProperty(long id, long double value);
    long double getProperty(long id) const;
    void reset(bool clear);
    long inputBlockSize() const;
    // Block-start slot (null after set-up; cleared on destruction).
    void setBlockCallback(KtsBlockCallback callback, void* userData);
    KtsBlockCallback blockCallback() const { return m_blockCallback; }

    // Output side. process/processInterleaved fill `frames` frames and return frames; once the input
    // has ended they return the frames still made in that call, then 0; -1 for frames <= 0 or null out.
    long process(float** out, long frames, void* userData);
    long processInterleaved(float* out, long frames, void* userData);
    long processStep(float** blocks, void* userData);
    long readInput(float** buffers, long n, int64_t position, void* userData);
    // True while a raised pitch is applied to the input on its way into the cache (see feed()).
    bool resamplingInput() const { return m_preResample; }
    // The factor the input is resampled by on its way in (1: not resampled).
    long double inputRatio() const { return m_inRatio; }

    // Band preparation and period measurement (exposed for tests).
    void prepareBand(float* frame, long band);
    // prepareBand() up to the inverse transform: the band's spectrum (KtsFft's packed real layout
    // of N0 floats), valid until the next call. unmasked (N0 + 2 floats), when given, keeps the
    // frame's spectrum before the band mask; reuse takes it from there instead of transforming
    // the frame again (the same frame, read for a band of the same length).
    float* prepareBandSpectrum(const float* frame, long band, float* unmasked = nullptr, bool reuse = false);
    float measurePeriod(const float* mix, long band);
    static void biquadLowPass(float* x, long n, float cutoff, float q, float sampleRate, long passes);
    static float detectPeriod(long length, const float* z, float* correlation);
    static float stretchWeight(float s);
    // Entry j (0 .. 4095, taken modulo 4096) of the Welch window table: 1 - ((j - 2048) / 2048)^2.
    static float welch(long j);
    // The linear-interpolation pitch change: x = B / pitch; n = trunc(x + carry), the fraction
    // carried to the next block so the long-run length is exact (227 and 228 alternate at pitch 2
    // for B = 455). Each channel's first B samples are interpolated to n (from a copy, so a
    // longer result never reads samples it already overwrote); returns n. Blocks must hold
    // max(B, n) floats per channel.
    long pitchChangeLinear(float** blocks, long B);
    long double pitchCarry() const { return m_pitchCarry; }

    // Read-only views for tests and the settings print.
    long lambda() const { return m_lambda; }
    long quality() const { return m_quality; }
    long channels() const { return m_channels; }
    float sampleRate() const { return m_rate; }
    long bandCount() const { return m_bands; }
    long bandSize(long b) const { return m_n[static_cast<size_t>(b)]; }
    float bandEdgeHz(long i) const { return m_edges[static_cast<size_t>(i)]; }
    int64_t alignmentOffset(long b) const { return m_offset[static_cast<size_t>(b)]; }
    float windowWeight() const { return m_w0; }
    float bandGain(long b) const;
    long blockLength() const; // B, before the pitch change
    bool compact() const { return m_compact; }
    bool commonHop() const { return m_commonHop; }
    bool narrowedSearch() const { return m_narrowed; }
    bool decimatedSearch() const { return m_decimated; }
    bool startingUp() const { return m_startup; }
    // Factors 1/1 (time, pitch and formant, no pitch correction) on a one-band layout: the input
    // is handed out as it is, after a short cross-fade from the vocoder's output; any other factor
    // restarts the vocoder from there with the start-up fade from the dry input.
    bool passingThrough() const { return m_pass; }
    bool streamChanged() const { return m_streamChanged; }
    const KtsInputCache* cache() const { return m_cache.get(); }
    const signed char* noiseTable() const { return m_noise.data(); }
    // The notes pitch correction steers to: 160 frequencies 13.75 * 2^(i / 12) Hz (A at 440 Hz
    // reference tuning).
    const std::array<float, 160>& noteTable() const { return m_noteTable; }

private:
    struct Band
    {
        int64_t position = 0;
        int64_t previousPosition = 0;
        long double actual = 0;
        long double ideal = 0;
        float periodForSearch = -1.0f;
        float periodForReading = 0.0f;
    };

    void recomputeOffsets();
    void fillBandWindows();
    bool passThroughAllowed() const;
    void leavePassThrough();
    // The start-up (or resume) fade from the dry input into the vocoder's block of B frames, the
    // k-th block of the fade.
    void fadeFromDry(float** blocks, long B, long k, float ratio);
    // Mixes the dry input (m_dryPtr) into the vocoder's block keeping the sound's power: the
    // vocoder's weight rises from 0 at frame -start to 1 at span - start, or falls so towardsDry.
    // first: the fade's first block (no block before it to interpolate the powers from).
    void mixKeepingPower(float** blocks, long B, float start, float span, bool first, bool towardsDry);
    float dualWindowWeight() const;
    void formantCorrect(float* spectrum);
    // The band mask on a front-end spectrum of n0 points, left in KtsFft's packed layout.
    void applyBandMask(float* spectrum, long band) const;
    // prepareBand() on a transform of twice the band's length when that is shorter than n0.
    bool prepareShortBand(float* frame, long band);
    float pitchCorrectionDetect(float* mix, long n);
    void updatePitchCorrection();
    void bandHopAndGain(long band, long blockLength, long lastHop, long* hops, long* hop, float* gain) const;
    void endAtInputEnd(float** blocks, long B, long double firstInput, long double s);
    KtsBandVocoder& vocoder(long ch, long band) { return *m_vocoders[static_cast<size_t>(ch * m_bands + band)]; }
    template<class Sink> long handOut(long frames, void* userData, Sink sink, bool notify);
    long processConstantCpu(float** planarOut, float* interleavedOut, long frames, void* userData);
    static long feedThunk(float** channels, long frames, void* engine);
    long feed(float** out, long n);
    void updateInputResampling();
    long double inputRatioFor(long double pitch) const;
    void resetFeed();

    // Parameters.
    long m_lambda;
    long m_quality;
    long m_channels;
    float m_rate;
    float m_rho;
    float m_overlap;
    KtsReadCallback m_planarCb;
    KtsInterleavedReadCallback m_interleavedCb;

    // Layout.
    long m_bands = 0;
    std::array<long, kMaxBands> m_fft44 {};
    std::array<long, kMaxBands> m_n {};
    std::array<float, kMaxBands + 1> m_edges44 {};
    std::array<float, kMaxBands + 1> m_edges {};
    bool m_compact = false;
    bool m_singleBand = false;
    float m_w0 = 0.6f;
    long m_rampDivisor = 16;
    bool m_commonHop = false;
    bool m_narrowed = false;
    bool m_decimated = false;
    long m_n0 = 0;
    long m_bufferLength = 0;
    // Frames of the read and block buffers: the longest block the pitch change can make.
    long m_blockCapacity = 0;

    // Factors and flags.
    long double m_time = 1;
    long double m_pitch = 1;
    long double m_formant = 1;
    float m_gain = 1.0f;
    bool m_constantCpu = false;

    // Pitch correction.
    bool m_pcEnabled = false;
    bool m_pcFormant = false;
    double m_tuning = 440.0;
    float m_slur = 0.0f;
    float m_target = -1.0f;
    bool m_noteTableFlag = true;
    float m_pcRatio = 1.0f;

    std::array<Band, kMaxBands> m_band {};
    std::array<int64_t, kMaxBands> m_offset {};

    // Processing state.
    bool m_initialised = false;
    int m_initResult = 0;
    bool m_busy = false;
    bool m_startup = true;
    bool m_streamChanged = false;
    long m_blocksSinceClear = 0;
    long m_blockLength = 0;
    long m_blockPosition = 0;
    // Set when a block meets the end of the input; until the next reset no block is made and
    // the source is not read again (a band whose read position moved back by its period jump
    // would otherwise find input again and make more output after the end was reported).
    bool m_ended = false;
    bool m_stepEnded = false; // the last processStep met the end of the input
    long double m_pitchCarry = 0;
    KtsBlockCallback m_blockCallback = nullptr;
    void* m_blockCallbackData = nullptr;
    int64_t m_totalOutput = 0;

    // Pass-through at factors 1/1 (see passingThrough()).
    bool m_pass = false;
    long m_passFade = -1;  // output frames of the fade into pass-through made so far; -1: not fading
    bool m_resume = false; // fading from the dry input into the restarted vocoder
    std::vector<std::array<double, 3>> m_fadePower; // per channel, that fade's dry, vocoder and cross power in the last block
    long m_resumeBlocks = 0;
    int64_t m_resumeBase = 0; // input position of the first block after pass-through
    int64_t m_passDryAt = 0;  // band 0's read position of the dry input in the fade into pass-through

    // Tables.
    std::array<signed char, 8192> m_noise {};
    std::array<float, 160> m_noteTable {}; // 13.75 * 2^(i / 12) Hz

    // Units.
    std::unique_ptr<KtsFftFrontEnd> m_fe;
    std::vector<std::unique_ptr<KtsBandVocoder>> m_vocoders;
    std::vector<std::unique_ptr<KtsResampler>> m_pitchResamplers;
    std::vector<std::unique_ptr<KtsResampler>> m_cpuResamplers;
    std::unique_ptr<KtsInputCache> m_cache;
    // Lambda 206 only: replaces the band vocoders' step.
    std::unique_ptr<KtsTranscribeProcessor> m_transcribe;

    // Buffers.
    std::vector<std::vector<float>> m_read, m_dry, m_block;
    std::vector<float*> m_readPtr, m_dryPtr, m_blockPtr;
    // The period search's per-band tables, made on a band's first search (and again should its
    // frame length change): the sample points, and the weights of a frame past the start-up.
    struct SearchTable
    {
        long length = 0; // the searched frame length the tables were made for (0: none yet)
        long dec = 0;
        bool windowed = false;
        long count = 0;
        long stride = 0; // the coarse search's stride phaseWeights were split for (0: none)
        std::vector<int64_t> points;
        std::vector<float> weights, phaseWeights;
    };
    std::array<SearchTable, kMaxBands> m_search {};
    // Bands at most half as long as n0: a transform of twice the band's length and the band
    // mask's gains on it (bins 0 .. nb), made for the in-step state in m_shortGainStep (-1: none).
    std::array<std::unique_ptr<KtsFft>, kMaxBands> m_shortFft {};
    std::array<std::vector<float>, kMaxBands> m_shortGain {};
    std::array<int, kMaxBands> m_shortGainStep {};
    // Each band's frame window (the Welch table stepped to the band's length), so preparing a
    // frame is one vector multiply.
    std::array<std::vector<float>, kMaxBands> m_bandWindow {};
    // Coarse-to-fine search: the frame and its weights split into `stride` phases, the per-point
    // offsets into them, the points' own values, and the coarse differences.
    std::vector<float> m_phaseFrame, m_phaseWeights, m_pointX, m_pointW, m_coarse;
    std::vector<int64_t> m_offsets;
    // Per channel: the last spectrum prepareBandSpectrum() kept before the band mask, and where
    // and for which frame length its frame was read.
    std::vector<std::vector<float>> m_unmasked;
    int64_t m_unmaskedAt = 0;
    long m_unmaskedLength = 0;
    std::vector<float> m_decimation, m_mix, m_weights, m_amdf, m_magnitudes, m_phases, m_envelope, m_shifted,
        m_spectrum;
    // Constant-CPU mode: bounded chunks, so these are sized once here.
    std::vector<std::vector<float>> m_cpuIn, m_cpuOut;
    std::vector<float*> m_cpuInPtr, m_cpuOutPtr;

    // Input-side pitch change: every fetch of the cache goes through feed(). With the pitch raised
    // when the stretcher starts taking input (after a reset), the input is resampled by the pitch
    // factor before it is stretched (so the engine makes one block per output block instead of
    // pitch-factor many), and that input ratio stays until the next reset; the output resampling
    // makes up the rest of the pitch (the pitch factor over the input ratio). Otherwise feed()
    // passes the caller's frames through.
    bool m_preResample = false;
    long double m_inRatio = 1;
    bool m_inputTouched = false; // feed() was asked for input since the last reset
    void* m_feedUser = nullptr;
    std::vector<std::unique_ptr<KtsResampler>> m_feedResamplers;
    std::vector<std::vector<float>> m_feedQueue, m_feedStage;
    std::vector<float*> m_feedStagePtr;
    std::vector<float> m_feedInterleaved;
    long m_feedAt = 0;
    long m_feedCount = 0;
    bool m_feedEnded = false;
    bool m_feedFlushed = false;
};
