// SPDX-License-Identifier: GPL-3.0-or-later
// The time-stretch library's C interface as a caller drives it: one handle (any layout and
// quality, 8-96 kHz, one or two channels, planar or interleaved) and a sequence of property
// changes, resets and processing calls, every value inside the range kts.h documents, the
// extremes often. Whatever the order, every call must stay inside its buffers, every result
// must be what kts.h promises, and every output sample a finite number.
//
// Input: a header of 6 bytes (layout, quality, channels and form, rate, read-ahead), then
// operations of 3 bytes each (see LLVMFuzzerTestOneInput).
#include "kts/kts.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr long kMostFrames = 4096; // frames of one processing call
// Output frames asked for by one input over all its calls, each counted pitch factor times when
// the pitch is raised (the stretcher then makes that many blocks per output block): a block made
// after a change can be 100 times its usual length, and it is made in full by the first frame
// asked for after it.
constexpr long kBudget = 1L << 15;
constexpr long kMostOperations = 120;

// The caller's input: two different tones and a little noise per channel, ending after `length`
// frames (0: never), and short deliveries when asked.
struct Source
{
    long channels = 2;
    long position = 0;
    long length = 0;
    bool shortDeliveries = false;
    uint32_t noise = 1;

    float sample(long i, long ch)
    {
        noise = noise * 1664525u + 1013904223u;
        const double f = ch == 0 ? 440.0 : 443.0;
        return static_cast<float>(0.4 * std::sin(0.0000712 * f * static_cast<double>(i))
            + 0.05 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0));
    }

    long frames(long n)
    {
        if (n < 1 || n > 1L << 20)
            std::abort(); // a request no cache could have made
        long k = length > 0 ? std::max(0L, std::min(n, length - position)) : n;
        if (shortDeliveries && k > 1 && (position / 997) % 3 == 1)
            k /= 2;
        return k;
    }

    static long planar(float** ch, long n, void* ud)
    {
        auto* s = static_cast<Source*>(ud);
        const long k = s->frames(n);
        for (long c = 0; c < s->channels; ++c) {
            // The whole request must be writable, not only the part delivered.
            ch[c][n - 1] = 0.0f;
            for (long i = 0; i < k; ++i)
                ch[c][i] = s->sample(s->position + i, c);
        }
        s->position += k;
        return k;
    }

    static long interleaved(float* frames, long n, void* ud)
    {
        auto* s = static_cast<Source*>(ud);
        const long k = s->frames(n);
        frames[n * s->channels - 1] = 0.0f;
        for (long i = 0; i < k; ++i)
            for (long c = 0; c < s->channels; ++c)
                frames[i * s->channels + c] = s->sample(s->position + i, c);
        s->position += k;
        return k;
    }
};

// A factor in 0.1 .. 10: one of the extremes (or 1) for a quarter of the values, otherwise spread
// evenly over the logarithm of the range.
long double factor(uint8_t a, uint8_t b)
{
    if (a < 64) {
        static const long double kEdges[] = {0.1L, 10.0L, 1.0L, 0.1L, 10.0L, 0.5L, 2.0L, 1.0L};
        return kEdges[b % 8];
    }
    const double u = static_cast<double>(((a - 64) << 8) | b) / static_cast<double>((192 << 8) - 1);
    return static_cast<long double>(std::pow(10.0, 2.0 * u - 1.0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    const long lambda = 200 + data[0] % 7;
    const long quality = 300 + data[1] % 4;
    Source src;
    src.channels = 1 + (data[2] & 1);
    const bool interleaved = (data[2] & 2) != 0;
    src.shortDeliveries = (data[2] & 4) != 0;
    src.length = (data[2] & 8) ? 1000L * (data[2] >> 4) : 0;
    // The usual rates exactly, or any rate in 8 .. 96 kHz.
    static const float kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000};
    const float rate = data[3] >= 0xf0
        ? kRates[data[4] % 9]
        : 8000.0f + 88000.0f * static_cast<float>((data[3] << 8) | data[4]) / static_cast<float>(0xefff);
    const long granularity = data[5] < 200 ? -1 : (data[5] - 200) * 73; // -1: the default

    void* h = interleaved ? KtsCreateInterleaved(lambda, quality, src.channels, rate, Source::interleaved, &src)
                          : KtsCreate(lambda, quality, src.channels, rate, Source::planar, &src);
    if (!h)
        std::abort(); // every documented set-up is accepted
    if (granularity >= 0)
        KtsSetProperty(kKtsPropertyCacheGranularity, h, granularity);

    std::vector<float> out(static_cast<size_t>(2 * kMostFrames));
    float* planes[2] = {out.data(), out.data() + kMostFrames};
    long budget = kBudget;
    long double pitch = 1.0L;
    long operations = 0;
    for (size_t at = 6; at + 3 <= size && budget > 0 && operations < kMostOperations; at += 3, ++operations) {
        const uint8_t op = data[at], a = data[at + 1], b = data[at + 2];
        switch (op % 16) {
        case 0:
        case 1:
        case 2:
        case 3:
            pitch = factor(a, b);
            KtsSetProperty(kKtsPropertyPitchFactor, h, pitch);
            break;
        case 4:
        case 5:
        case 6:
            KtsSetProperty(kKtsPropertyTimeFactor, h, factor(a, b));
            break;
        case 7:
        case 8:
            KtsSetProperty(kKtsPropertyFormantFactor, h, factor(a, b));
            break;
        case 9:
            KtsReset((a & 1) != 0, h);
            break;
        case 10: {
            // The rarer settings: compact support, gain, pitch correction and its parameters.
            static const long kIds[] = {kKtsPropertyCompactSupport, kKtsPropertyOutputGainDb,
                kKtsPropertyDoPitchCorrection, kKtsPropertyPitchCorrectionBasicTuningHz,
                kKtsPropertyPitchCorrectionSlurTime, kKtsPropertyPitchCorrectionDoFormantCorrection,
                kKtsPropertyPitchCorrectionTargetHz, kKtsPropertyUseConstantCpuPitchShift};
            const long id = kIds[a % 8];
            long double v = b & 1;
            if (id == kKtsPropertyOutputGainDb)
                v = -90.0L + 114.0L * b / 255.0L;
            else if (id == kKtsPropertyPitchCorrectionBasicTuningHz)
                v = 400.0L + 100.0L * b / 255.0L;
            else if (id == kKtsPropertyPitchCorrectionSlurTime)
                v = 20.0L * b / 255.0L;
            else if (id == kKtsPropertyPitchCorrectionTargetHz)
                v = b < 16 ? -1.0L : 20.0L * b;
            KtsSetProperty(id, h, v);
            break;
        }
        default: {
            const long frames = 1 + (((a << 8) | b) % kMostFrames);
            const long got = interleaved ? KtsProcessInterleaved(out.data(), frames, h) : KtsProcess(planes, frames, h);
            if (got < 0 || got > frames)
                std::abort();
            budget -= static_cast<long>(static_cast<long double>(frames) * std::max(1.0L, pitch));
            const long values = interleaved ? frames * src.channels : frames;
            for (long c = 0; c < (interleaved ? 1 : src.channels); ++c)
                for (long i = 0; i < values; ++i)
                    if (!std::isfinite((interleaved ? out.data() : planes[c])[i]))
                        std::abort();
            break;
        }
        }
    }
    KtsDestroy(h);
    return 0;
}
