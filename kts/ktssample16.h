// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Helpers shared by the push-model interfaces (Fx, iKts, Retune), which process 16-bit samples
// internally. Every conversion saturates: a float sample of exactly +1.0 scaled by
// 32768 must become 32767, never wrap to -32768.

#include <cmath>
#include <cstdint>
#include <cstdio>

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

// Chunk loaders and storers of the float and interleaved forms: frames at .. at + n - 1 of channel
// ch between the caller's buffers and one channel's 16-bit conversion buffer.
template<class T> void loadInterleaved(int16_t* dst, const T* in, long channels, long ch, long at, long n)
{
    for (long i = 0; i < n; ++i)
        dst[i] = toSample16(in[(at + i) * channels + ch]);
}

template<class T> void storeInterleaved(const int16_t* src, T* out, long channels, long ch, long at, long n)
{
    for (long i = 0; i < n; ++i)
        fromSample16(src[i], out[(at + i) * channels + ch]);
}

template<class T> void loadPlanar(int16_t* dst, T* const* in, long ch, long at, long n)
{
    for (long i = 0; i < n; ++i)
        dst[i] = toSample16(in[ch][at + i]);
}

template<class T> void storePlanar(const int16_t* src, T* const* out, long ch, long at, long n)
{
    for (long i = 0; i < n; ++i)
        fromSample16(src[i], out[ch][at + i]);
}

// The creation limits of the push-model interfaces; prints the library's message when refused.
inline bool pushRateAndChannelsOk(float rate, long channels)
{
    if (!(rate >= 8000.0f && rate <= 96000.0f)) {
        std::printf("!!! KTS ERROR: Sample rate outside supported range\n");
        return false;
    }
    if (channels < 1 || channels > 2) {
        std::printf("!!! KTS ERROR: Number of channels outside supported range\n");
        return false;
    }
    return true;
}

// Null channel pointers refuse a planar call; otherwise reports whether any output aliases its input.
template<class T> bool planarPointersOk(T** in, T** out, long channels, bool& aliased)
{
    aliased = static_cast<void*>(in) == static_cast<void*>(out);
    for (long ch = 0; ch < channels; ++ch) {
        if (!in[ch] || !out[ch])
            return false;
        aliased = aliased || in[ch] == out[ch];
    }
    return true;
}

} // namespace kts
