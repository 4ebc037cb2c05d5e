// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace tlbass {

// A bank of peaking-EQ biquads (cookbook form, double precision) filtering interleaved float
// audio in place. Coefficients are computed by the owner of the parameters (any thread) into a
// Coefficients value; the audio thread only runs process(). Bands at or above half the sample
// rate, with 0 dB gain, or without a width are bypassed, so no band can become unstable.
class PeakEqBank
{
public:
    static constexpr int kMaxBands = 64;
    static constexpr int kMaxChannels = 8;
    static constexpr int kMaxBlock = 1024; // frames per process() call

    struct Band
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        uint32_t channelMask = 0; // bit c = channel c; 0 = band bypassed
    };
    struct Coefficients
    {
        int count = 0; // bands in use: [0, count)
        Band band[kMaxBands];
    };

    // One band's design. bandwidthOctaves is used when q <= 0. Returns a bypassed band (mask 0)
    // when the band cannot or need not filter.
    static Band design(
        double sampleRate, double centreHz, double bandwidthOctaves, double q, double gainDb, uint32_t channelMask);

    // Filters `frames` (<= kMaxBlock) interleaved frames of `channels` (<= kMaxChannels) in place.
    void process(const Coefficients& c, float* data, int frames, int channels);
    // Clears the filters' history.
    void clear();

private:
    struct State
    {
        double z1 = 0, z2 = 0;
    };
    State m_state[kMaxBands][kMaxChannels];
    double m_work[kMaxBlock];
};

} // namespace tlbass
