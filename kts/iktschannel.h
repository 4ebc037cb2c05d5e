// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One channel of the iKts interface: slows 16-bit audio down by a whole factor k with the pitch
// kept. Frames of N samples are taken every H input samples and laid down every k x H output
// samples; because k is an integer, multiplying every bin's phase by k keeps each partial's phase
// advancing k times as far between output frames, so no phase unwrapping is needed. Each frame is
// split into a smooth part (long window) and a detail part (short window) before and after the
// transform. N = 4096 at 44.1/48 kHz (scaled with the rate); the transform is 2N long.
// All memory is allocated at construction.

#include "kts/ktsfftfrontend.h"

#include <cstdint>
#include <memory>
#include <vector>

class iKtsChannel
{
public:
    iKtsChannel(int setting, long maxFactor, double sampleRate);
    iKtsChannel(const iKtsChannel&) = delete;
    iKtsChannel& operator=(const iKtsChannel&) = delete;

    bool valid() const { return m_frontEnd && m_frontEnd->valid(); }

    // k below 1 counts as 1, above the maximum as the maximum; restarts the hop positions and
    // keeps the buffers.
    void setFactor(long double factor);
    // count input samples in, count x k samples out.
    void process(const int16_t* in, int16_t* out, long count);
    // Restarts the hop positions and empties the frame and the overlap-add buffers.
    void clear();

    long factor() const { return m_k; }
    long frameLength() const { return m_n; }
    long inputHop() const { return m_hop; }
    long outputHop() const { return m_outHop; }
    long maxFactor() const { return m_maxFactor; }

    static long frameLengthFor(double sampleRate);
    // The largest factor that still leaves an input hop of at least one sample.
    static long factorLimit(double sampleRate) { return frameLengthFor(sampleRate) / 10; }

private:
    void plan(long k);
    void frameStep();
    void splitWindow(float* x) const;

    std::unique_ptr<KtsFftFrontEnd> m_frontEnd;
    long m_k = 1;
    long m_inIndex = 0;
    long m_outIndex = 0;
    long m_n = 0;
    long m_hop = 0;
    long m_outHop = 0;
    long m_maxFactor = 1;
    [[maybe_unused]] int m_setting = 0; // kept for the caller; processing does not read it
    std::vector<float> m_work;        // 4N: the 2N transform and the inverse's zeroed upper half
    std::vector<float> m_shortWindow; // N
    std::vector<float> m_longWindow;  // N
    std::vector<int16_t> m_frame;     // the last N input samples
    std::vector<int16_t> m_ola;       // N + output hop; beyond N always zero
    std::vector<int16_t> m_outHopBuffer;
    long m_inRestart = 0;
    long m_outRestart = 0;
    [[maybe_unused]] double m_rate = 44100.0; // the creation rate; processing does not read it
};
