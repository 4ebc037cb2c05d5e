// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The transcribe mode's time-stretch and pitch-shift processor. It treats all channels together:
// the average of the channels (the mid signal) is analysed for peaks, phase propagation and
// transients, each channel takes its output phases from the mid signal's plus its own analysed
// offset from it, and the output hop is resampled linearly for the pitch change. A look-ahead
// spectrum 2.5 steps ahead feeds an entropy-based transient detector; at a transient the read
// position jumps a whole output hop and the phases at and above 900 Hz are re-locked.
//
// Sizes: frame F = 4096 at 44.1/48 kHz (scaled with the rate), transform M = F x K (K = 1, 2 or 4
// zero padding), output hop H = F/4. Input comes through the engine's input cache, given at every
// call. All memory is allocated by initialize(); processStep() allocates nothing.

#include "kts/ktsfftfrontend.h"

#include <cstdint>
#include <memory>
#include <vector>

class KtsInputCache;

class KtsTranscribeProcessor
{
public:
    KtsTranscribeProcessor(float sampleRate, long channels, long zeroPadding);
    ~KtsTranscribeProcessor();
    KtsTranscribeProcessor(const KtsTranscribeProcessor&) = delete;
    KtsTranscribeProcessor& operator=(const KtsTranscribeProcessor&) = delete;

    // 0, or -108 when a buffer cannot be allocated (the processor then stays uninitialised).
    int initialize();
    bool initialised() const { return m_initialised; }
    // Positions back to the start and the first-frame path re-armed; clear also empties the
    // overlap-add accumulators.
    void reset(bool clear);
    void release();

    // One output hop per call: out[ch] receives the returned number of frames,
    // trunc(H / pitch + 0.5) (at most H x 2). 0 once the input has ended, -1 when uninitialised.
    // time is clamped to 0.5..4, pitch to 0.5..2. hold: no phase analysis, no read advance.
    long processStep(float** out, void* userData, long double time, long double pitch, bool hold, KtsInputCache* cache);

    // Reads count frames per channel at position through the cache (count without one). While
    // the rate-changing read is on it reads at the pitch rate and interpolates linearly.
    long readInput(float** buffers, long count, int64_t position, void* userData);
    void setRateChangingRead(bool on) { m_rateChangingRead = on; }

    // count zero-filled buffers of length floats; prints a line for each that fails.
    static float** allocf(long count, long length);
    static void deallocf(float** buffers, long count);
    // Zero-phase biquad low-pass of n samples in place (forwards and backwards per pass).
    static void filterBand(float* buffer, long n, float frequency, float q, float rate, long passes);

    long frameLength() const { return m_f; }
    long transformSize() const { return m_m; }
    long hop() const { return m_h; }
    int64_t readPosition() const { return m_readPosition; }
    long double idealPosition() const { return m_idealPosition; }
    bool lastStepWasTransient() const { return m_transient; }

private:
    void centre(float* x) const;
    void uncentre(float* x) const;
    float detectorEntropy(long channels);
    bool detectTransient(float entropy);
    void analyse(long double hopIn);
    void findPeaks();
    void propagatePhases(float hopRatio, bool transient);
    void synthesizeChannel(long ch);
    void handOut(float** out, long frames);

    float m_rate;
    long m_channels;
    long m_k;
    long m_f = 0;
    long m_m = 0;
    long m_len = 0;
    long m_h = 0;
    bool m_initialised = false;

    std::vector<long> m_peaks;
    std::vector<long> m_bounds;
    long m_peakCount = 0;
    float** m_current = nullptr;
    float** m_lookAhead = nullptr;
    float** m_spectra = nullptr;
    float** m_phases = nullptr;
    float** m_synthPhases = nullptr;
    float** m_magnitudes = nullptr;
    float** m_accumulators = nullptr;
    float** m_scratch = nullptr; // rate-changing read: up to 2F + 16 frames per channel
    std::vector<float> m_midFrame;
    std::vector<float> m_midSpectrum;
    std::vector<float> m_synthesisWindow;
    std::vector<float> m_analysisWindow;
    float m_synthesisMean = 0;
    float m_analysisMean = 0;
    KtsInputCache* m_cache = nullptr;
    std::vector<float> m_midPhases;
    std::vector<float> m_midSynthPhases;
    std::vector<float> m_midFrequencies;
    std::vector<float> m_midMagnitudes;

    float m_smoothedEntropy = 0;
    float m_previousSmoothed = 0;
    float m_previousSign = 0;
    bool m_firstFrame = true;
    bool m_transient = false;
    int64_t m_previousReadPosition = 0;
    int64_t m_readPosition = 1;
    long double m_idealPosition = 1.0L;
    bool m_rateChangingRead = false;
    float m_readRatio = 1.0f; // 1 / clamped pitch of the current step
    float m_stepPitch = 1.0f;
    std::unique_ptr<KtsFftFrontEnd> m_frontEnd1; // size M
    std::unique_ptr<KtsFftFrontEnd> m_frontEnd2; // size F
};
