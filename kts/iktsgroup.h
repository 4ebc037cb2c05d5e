// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The iKts interface behind iKts*: one iKtsChannel per channel, the factor in force, and fixed
// conversion buffers through which the float and interleaved forms run chunk by chunk, so that no
// processing call allocates.

#include "kts/iktschannel.h"

#include <cstdint>
#include <memory>
#include <vector>

class iKtsGroup
{
public:
    // Null when the rate is outside 8000..96000 Hz (or NaN), the channel count outside 1..2 or
    // the maximum factor below 1.
    static std::unique_ptr<iKtsGroup> create(int setting, long maxFactor, long channels, float sampleRate);

    long process(long factor, int16_t** in, int16_t** out, long frames);
    long processInterleaved(long factor, const int16_t* in, int16_t* out, long frames);
    long processFloat(long factor, float** in, float** out, long frames);
    long processFloatInterleaved(long factor, const float* in, float* out, long frames);
    void reset(bool clear);
    void beginDestroy() { m_busy = true; }

    iKtsChannel& channel(long ch) { return *m_channels[static_cast<size_t>(ch)]; }

private:
    iKtsGroup() = default;
    void applyFactor(long factor);
    // Common checks of every form; false when the call must return 0.
    bool accepts(long factor, bool aliased, long frames);
    template<class T> bool planarAccepts(long factor, T** in, T** out, long frames);
    template<class T> long interleavedForm(long factor, const T* in, T* out, long frames);
    template<class Load, class Store> long runChunks(long frames, Load load, Store store);

    float m_rate = 44100.0f;
    bool m_busy = false;
    std::vector<std::unique_ptr<iKtsChannel>> m_channels;
    long m_channelCount = 0;
    long double m_factor = 1;
    std::vector<std::vector<int16_t>> m_convIn;
    std::vector<std::vector<int16_t>> m_convOut;
};
