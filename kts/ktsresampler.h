// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One channel's sample-rate changer: Kaiser-windowed sinc (60 dB) in polyphase form, 100 phases x 4
// taps for the preview..better qualities, 500 phases x 6 taps otherwise. The ratio is input samples
// consumed per output sample; the phase and a short history carry over between calls, so a stream
// cut into blocks resamples exactly as one piece. Delay: taps/2 input samples. Never allocates.

#include <array>
#include <cstddef>
#include <vector>

class KtsResampler
{
public:
    explicit KtsResampler(int quality);

    // ratio := numerator / denominator. The filter is designed at the first call.
    void init(long double numerator, long double denominator);
    // Consumes inCount samples of in and writes the outputs to out; *outWritten is their number.
    // capacity > 0 bounds the outputs written: outputs beyond it are computed (the phase walk
    // stays exact) but not stored. capacity <= 0 means no bound. dropLeadIn discards the first
    // taps/2 + 1 outputs after a clearing reset.
    void resample(const float* in, float* out, long inCount, long* outWritten, long capacity, bool dropLeadIn);
    // As resample, output i going to out[outOffset + outStride * i].
    void resampleInterleaved(const float* in, float* out, long outStride, long outOffset, long inCount,
        long* outWritten, long capacity, bool dropLeadIn);
    // 16-bit form: each output clipped to -32768..32767 and truncated toward zero.
    void resample16(const short* in, short* out, long inCount, long* outWritten);
    // Wide-band mode (for pitch changes of whole programmes): a Kaiser-windowed sinc of
    // kWideTaps inputs instead of the polyphase table, flat to 0.39 of the rate; a ratio above 1
    // (fewer outputs than inputs) widens it by the ratio (up to kMaxRatio), which moves the
    // cut-off down to the output's Nyquist frequency, so what the output cannot carry is filtered
    // out instead of folding back into the band. Delay kWideTaps / 2 output samples. Allocates
    // its tables on the first switch on (false when memory is short) and clears the state.
    bool setWideband(bool on);
    bool wideband() const { return m_wideband; }
    // clear: phase, history and output counter to zero; otherwise nothing.
    void reset(bool clear);

    // Inputs consumed by count outputs / outputs made from count inputs, from the current phase,
    // without changing any state.
    long inputSamplesFor(long count) const;
    long outputSamplesFrom(long count) const;

    static void interpolateLinear16(const short* in, short* out, long inCount, long outCount);
    // Kaiser window for an attenuation in dB and a normalised transition width: returns the length
    // and stores beta.
    static long kaiserDesign(float attenuationDb, float width, float* beta);
    static float besselI0(float x);

    long double ratio() const { return m_ratio; }
    long phases() const { return m_phases; }
    long taps() const { return m_taps; }
    long designedLength() const { return m_designedLength; }
    long double phase() const { return m_phase; }
    // Tap t of phase row p.
    float coefficient(long p, long t) const { return m_table[static_cast<std::size_t>(p * m_taps + t)]; }

private:
    void design();
    template<class In, class Emit> void run(const In* in, long inCount, bool dropLeadIn, Emit emit);
    template<class In, class Emit> void runWideband(const In* in, long inCount, bool dropLeadIn, Emit emit);

    static constexpr long kMaxPhases = 500;
    static constexpr long kMaxTaps = 6;
public:
    static constexpr long kWideTaps = 32;
    static constexpr long kMaxRatio = 10;
    static constexpr long kRingLength = kWideTaps * kMaxRatio + 8;

private:
    static constexpr long kKernelSteps = 512;
    static constexpr long kPolyRatio = 4; // ratios up to this use a phase table built per ratio
    static constexpr long kPolyTaps = kWideTaps * kPolyRatio + 1;
    // A table row's stride: kPolyTaps rounded up to whole vectors of 8.
    static constexpr long kPolyStride = (kPolyTaps + 7) / 8 * 8;

    long double m_ratio = 0;
    long double m_ratioCopy = 0;
    long m_phases = 0;
    long m_taps = 0;
    long m_designedLength = -1;
    long double m_phase = 0;
    long double m_step = 0;
    std::array<float, kMaxTaps> m_history {};            // oldest first
    std::array<float, kMaxPhases * kMaxTaps> m_table {}; // row p: taps p*m_taps ..
    long m_outputCount = 0;
    int m_quality = 0;
    bool m_wideband = false;
    const std::vector<float>* m_kernel = nullptr; // wide-band kernel, shared by every resampler
    static const std::vector<float>& wideKernel();
    std::vector<float> m_ring;   // the last kRingLength inputs, stored twice for contiguous reads
    long m_ringAt = 0;
    // Phase table for the current ratio: row q (q = 0 .. kKernelSteps) holds the weights of the
    // taps for an output q / kKernelSteps of an input after the newest one, oldest tap first and
    // padded with zeros at the front to m_polyWidth (a multiple of 8), so an output is one
    // ascending dot product with the inputs that vectorises.
    std::vector<float> m_poly;
    float m_polyRatio = 0.0f;
    long m_polyCount = 0;
    long m_polyWidth = 0;
    void buildPhaseTable(float ratio);
};
