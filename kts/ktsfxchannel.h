// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One channel of the Fx interface: a root-Hann phase vocoder that shifts the pitch of 16-bit audio
// in the frequency domain while keeping its duration. Each frame's spectral peaks (searched in the
// lowest eighth of the bins) get a region of influence, and every region is moved by its peak's
// shift with a phase rotation that keeps the moved partials coherent from frame to frame.
// The channel also owns the resampler that the Fx handle runs afterwards to set the duration.
//
// Frame size N = 4096 at 44.1/48 kHz (scaled with the rate), hop N/2.5, N/2.8 or N/3 by quality.
// Delay: N samples. All memory is allocated at construction.

#include "kts/ktsfftfrontend.h"
#include "kts/ktsresampler.h"

#include <cstdint>
#include <memory>
#include <vector>

class KtsFxChannel
{
public:
    KtsFxChannel(int quality, double sampleRate);
    KtsFxChannel(const KtsFxChannel&) = delete;
    KtsFxChannel& operator=(const KtsFxChannel&) = delete;

    bool valid() const { return m_frontEnd && m_frontEnd->valid(); }

    // Processes count samples; out may be in (the Fx handle always passes one buffer for both).
    void processBlock(const int16_t* in, int16_t* out, long count);

    void setShiftFactor(long double s) { m_shift = s; }
    void setTimeFactor(long double t) { m_time = t; }
    KtsResampler& resampler() { return *m_resampler; }

    // Restarts the rotation clock; clear also restarts the hop and empties the sample buffers.
    void reset(bool clear);

    long fftSize() const { return m_n; }
    long hop() const { return m_hop; }
    static long fftSizeFor(double sampleRate);

private:
    void frameStep();
    void findRegions(long entries);

    std::unique_ptr<KtsFftFrontEnd> m_frontEnd;
    long double m_clock = 0; // advances by 1/N per input sample
    long double m_clockStep = 0;
    long double m_shift = 1;
    long double m_time = 1;
    long m_counter = 0; // position inside the current hop
    long m_n = 0;
    long m_hop = 0;
    [[maybe_unused]] int m_quality = 0; // the creation quality (the resampler is built with it)

    std::vector<float> m_spectrum; // N complex values, interleaved; also the inverse's 2N floats
    std::vector<int16_t> m_hopInput;
    std::vector<int16_t> m_frame;
    std::vector<int16_t> m_synthesis;
    std::vector<float> m_analysisWindow;
    std::vector<float> m_synthesisWindow;
    std::vector<long> m_peaks;
    std::vector<float> m_outRe;
    std::vector<float> m_outIm;
    std::vector<float> m_power;
    std::vector<float> m_threshold;
    std::vector<long> m_regionStart;
    std::vector<long> m_regionEnd;
    [[maybe_unused]] double m_rate = 44100.0; // the creation rate
    std::unique_ptr<KtsResampler> m_resampler;
};
