// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The Fx push interface behind KtsFx*: blocks of audio go in with a time and a pitch factor and
// the transformed block comes out at once. Per channel, a KtsFxChannel shifts the pitch by
// time x pitch keeping the duration, then the channel's resampler stretches by time (which also
// takes the pitch back down by time). All processing is on 16-bit samples; the float and
// interleaved forms convert through fixed buffers in chunks, so no call allocates.

#include "kts/ktsfxchannel.h"

#include <cstdint>
#include <memory>
#include <vector>

class KtsFxHandle
{
public:
    // Null when the rate is outside 8000..96000 Hz (or NaN), or the channel count outside 1..2.
    static std::unique_ptr<KtsFxHandle> create(int quality, long channels, float sampleRate);

    long process(int16_t** in, int16_t** out, long frames, long double time, long double pitch);
    long processInterleaved(const int16_t* in, int16_t* out, long frames, long double time, long double pitch);
    long processFloat(float** in, float** out, long frames, long double time, long double pitch);
    long processFloatInterleaved(const float* in, float* out, long frames, long double time, long double pitch);
    long outputFramesNextCall(long frames, long double time, long double pitch);
    void reset(bool clear);
    void beginDestroy() { m_busy = true; }

    long channelCount() const { return m_channelCount; }
    KtsFxChannel& channel(long ch) { return *m_channels[static_cast<size_t>(ch)]; }

    static long latencyFrames(float sampleRate);
    static long maxOutputFrames(long frames, long double time);

private:
    KtsFxHandle() = default;
    // Clamps the factors to 0.1..10 and hands changes to the channels; false for NaN factors.
    bool applyFactors(long double time, long double pitch, long double& clampedTime);
    // Feeds the frames through the fixed conversion buffers chunk by chunk: load(dst, ch, at, n)
    // fills a channel's 16-bit input, store(src, ch, at, n) takes its output frames.
    template<class Load, class Store> long runChunks(long frames, Load load, Store store);
    template<class T> long interleavedForm(const T* in, T* out, long frames, long double time, long double pitch);

    float m_rate = 44100.0f;
    bool m_busy = false;
    std::vector<std::unique_ptr<KtsFxChannel>> m_channels;
    long m_channelCount = 0;
    long double m_time = 1;
    long double m_shift = 1;
    std::vector<std::vector<int16_t>> m_convIn;
    std::vector<std::vector<int16_t>> m_convOut;
    std::vector<int16_t*> m_convInPtr;
    std::vector<int16_t*> m_convOutPtr;
};
