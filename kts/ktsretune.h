// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Monophonic pitch corrector. It follows the pitch of one voice once per block (autocorrelation on
// a low-passed, four-times decimated copy), finds the closest allowed key of a tuning (or a fixed
// target pitch) and moves the voice towards it by cutting pitch-synchronous grains every detected
// period and laying them down every corrected period. One channel of 16-bit samples, one output
// sample per input sample, a fixed delay of L samples (2400 at 44.1 kHz).
//
// Keys: a cents table describes one octave (up to 32 keys, so that every key of the octave has a
// bit in the allowed-keys mask); the key list is generated from it up to 4200 Hz, or given directly
// as frequencies (then the mask does not apply).

#include <cstdint>
#include <memory>
#include <vector>

class KtsRetune
{
public:
    // Null when the rate is not finite or outside 8000..192000 Hz.
    static std::unique_ptr<KtsRetune> create(long quality, float sampleRate, float referenceHz);
    ~KtsRetune();
    KtsRetune(const KtsRetune&) = delete;
    KtsRetune& operator=(const KtsRetune&) = delete;

    void setProperties(float amountPercent, float toleranceCents, float zeroCrossingLimit, float levelThreshold);
    void setPitchHz(float targetHz);
    float pitchHz() const { return m_detectedPitch; }

    // 0 when installed or ignored (null table, count 0), -1 when refused.
    long setKeyList(const float* cents, long period, long offset);
    long setTuningTable(const float* keysHz, long count);

    long keyStatus(long key) const;
    void setKeyStatus(long key, bool allowed);
    uint64_t allowedKeysMask() const { return m_mask; }
    void setAllowedKeysMask(uint64_t mask) { m_mask = mask; }
    long closestKey(bool useMask) const;
    float closestKeyDetuneCent(bool useMask) const;
    void printTuningTable() const;

    void reset();
    void process(const int16_t* in, int16_t* out, long frames);
    void processFloat(const float* in, float* out, long frames);
    static long latencyFrames(float sampleRate);

    // Read-only views for tests and diagnostics.
    long blockLength() const { return m_h; }
    long blockAdvance() const { return m_advance; }
    long grainLength() const { return m_grainLength; }
    long unvoicedPeriod() const { return m_unvoicedPeriod; }
    long keyCount() const { return static_cast<long>(m_keys.size()); }
    float key(long index) const { return m_keys[static_cast<size_t>(index)]; }
    float amount() const { return m_amount; }
    float tolerance() const { return m_tolerance; }
    long zeroCrossingLimit() const { return m_zeroCrossingLimit; }
    float levelThreshold() const { return m_levelThreshold; }

private:
    KtsRetune() = default;
    bool allocate();
    long keyModPeriod(long key) const;
    bool generateKeys();
    long closestIndex(float pitch, bool useMask) const;
    int16_t processSample(int16_t x);
    void blockStep();
    float detectPeriod(float& level);

    // Grain placement.
    float m_grainPosition = 0.0f;
    float m_analysisPosition = 0.0f;

    // Sample buffers (see allocate() for their sizes).
    std::vector<int16_t> m_input;
    std::vector<int16_t> m_output;
    std::vector<int16_t> m_analysis;
    std::vector<int16_t> m_decimated;
    std::vector<int16_t> m_grain;
    std::vector<float> m_lags;
    std::vector<float> m_window;

    long m_h = 0;          // block length (samples analysed per block)
    long m_advance = 0;    // block advance K = h / 2
    long m_readOffset = 0; // h - K
    long m_writeIndex = 0; // h - K .. h - 1
    long m_qualityLevel = 0;

    // Keys.
    std::vector<float> m_keys;
    std::vector<float> m_cents;
    long m_offset = 3;
    long m_period = 12;
    bool m_periodic = true;
    uint64_t m_mask = 0xFFFFFFFFu;
    bool m_keyCorrection = true;
    float m_reference = 440.0f;

    // Fixed-point DC high-pass.
    int64_t m_dcAccumulator = 0;
    int64_t m_previousScaledInput = 0;
    int64_t m_previousDcOutput = 0;
    static constexpr int64_t kDcCoefficient = 294;

    // Detection low-pass: b0, b1, b2, a1, a2.
    float m_lp[5] = {0, 0, 0, 0, 0};

    float m_rate = 44100.0f;  // clamped to 8000..192000, turns periods into Hz
    float m_rateRatio = 1.0f; // 44100 / creation rate
    long m_grainLength = 0;   // W
    long m_halfGrain = 0;
    float m_heldTargetPeriod = 1.0f;
    long m_unvoicedPeriod = 256;

    float m_amount = 1.0f;
    float m_tolerance = 0.0f;
    float m_fixedTarget = -1.0f;
    long m_zeroCrossingLimit = 100;
    float m_detectedPitch = 0.0f;
    float m_levelThreshold = 0.2f;
    float m_period0 = 1.0f; // period of the current block, in samples

    // Conversion buffers of the float form, fixed size.
    std::vector<int16_t> m_floatIn;
    std::vector<int16_t> m_floatOut;
};
