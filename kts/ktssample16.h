#pragma once

// 16-bit sample helpers shared by the push-model interfaces (Fx, iKts, Retune), which process
// 16-bit samples internally. Every conversion saturates: a float sample of exactly +1.0 scaled by
// 32768 must become 32767, never wrap to -32768.

#include <cmath>
#include <cstdint>

namespace kts {

// Truncates toward zero, then saturates to the 16-bit range; NaN becomes 0.
inline int16_t saturate16(float v)
{
    if (!(v == v))
        return 0;
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return static_cast<int16_t>(v);
}

inline int16_t saturate16(long v)
{
    return static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
}

// The sample forms of the float and interleaved entry points: float full scale is +-1.0 (x 32768,
// saturated), 16-bit samples pass unchanged.
inline int16_t toSample16(int16_t v)
{
    return v;
}

inline int16_t toSample16(float v)
{
    return saturate16(v * 32768.0f);
}

inline void fromSample16(int16_t s, int16_t& d)
{
    d = s;
}

inline void fromSample16(int16_t s, float& d)
{
    d = static_cast<float>(s) * (1.0f / 32768.0f);
}

// Frames the float and interleaved forms convert per pass through their fixed conversion buffers,
// so that no processing call allocates whatever frame count it is given.
constexpr long kConversionChunkFrames = 1024;

} // namespace kts
