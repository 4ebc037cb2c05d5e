// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

namespace tlbass {

// Streaming sample-rate converter for interleaved float audio: windowed-sinc polyphase filter
// (32 taps, 256 phases with linear interpolation between them, cut-off below the lower Nyquist
// frequency). All memory is allocated by configure(); process() neither allocates nor locks.
class Resampler
{
public:
    static constexpr int kTaps = 32;
    static constexpr int kPhases = 256;
    static constexpr int kMaxPull = 1024; // input frames pulled at once

    // Pull function: writes up to maxFrames frames into dst and returns the count (0 = none now).
    using Pull = int (*)(void* ctx, float* dst, int maxFrames);

    void configure(double inRate, double outRate, int channels);
    bool bypass() const { return m_bypass; }

    // Produces up to outFrames frames into out (interleaved, `channels` wide). Returns fewer when
    // the input runs dry; the rest of out is left alone.
    int process(float* out, int outFrames, Pull pull, void* ctx);

private:
    bool m_bypass = true;
    int m_channels = 0;
    double m_step = 1.0;        // input frames per output frame
    std::vector<float> m_table; // (kPhases + 1) x kTaps
    std::vector<float> m_in;    // input history + pulled frames
    int m_inFrames = 0;         // valid frames in m_in
    double m_t = 0;             // position of the next output frame, in input frames of m_in
    int m_capacityFrames = 0;
};

} // namespace tlbass
