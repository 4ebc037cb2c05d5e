// SPDX-License-Identifier: GPL-3.0-or-later
// The exported C functions: thin wrappers over KtsHandle.

#include "kts/kts.h"
#include "kts/ktshandle.h"
#include "kts/ktsresampler.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace {
timeval g_clockStart {}; // process-wide, unsynchronised by contract

KtsHandle* asHandle(void* h)
{
    return static_cast<KtsHandle*>(h);
}

void* create(long lambda, long quality, long channels, float sampleRate, KtsReadCallback planar,
    KtsInterleavedReadCallback interleaved, void* userData)
{
    KtsHandle* h = new (std::nothrow) KtsHandle(lambda, quality, channels, sampleRate, planar, interleaved, userData);
    if (h && h->constructionResult() != 0) {
        delete h;
        h = nullptr;
    }
    return h;
}
} // namespace

extern "C" {

void* KtsCreate(long lambda, long quality, long channels, float sampleRate, KtsReadCallback read, void* userData)
{
    if (!read) {
        std::printf("\nCan't set channel callback\n");
        return nullptr;
    }
    return create(lambda, quality, channels, sampleRate, read, nullptr, userData);
}

void* KtsCreateInterleaved(
    long lambda, long quality, long channels, float sampleRate, KtsInterleavedReadCallback read, void* userData)
{
    if (!read) {
        std::printf("\nCan't set channel callback\n");
        return nullptr;
    }
    return create(lambda, quality, channels, sampleRate, nullptr, read, userData);
}

void KtsDestroy(void* handle)
{
    delete asHandle(handle);
}

void KtsReset(bool clear, void* handle)
{
    if (handle)
        asHandle(handle)->reset(clear);
}

long KtsSetProperty(long id, void* handle, long double value)
{
    return handle ? asHandle(handle)->setProperty(id, value) : 0;
}

long double KtsGetProperty(long id, void* handle)
{
    return handle ? asHandle(handle)->getProperty(id) : 0;
}

long KtsProcess(float** out, long frames, void* handle)
{
    return handle ? asHandle(handle)->process(out, frames) : 0;
}

long KtsProcessInterleaved(float* out, long frames, void* handle)
{
    return handle ? asHandle(handle)->processInterleaved(out, frames) : 0;
}

long KtsSettleFrames(long lambda, float sampleRate, long double pitchFactor)
{
    if (!(sampleRate >= 8000.0f && sampleRate <= 96000.0f) || pitchFactor != pitchFactor)
        return 0;
    // The longest analysis frame: 4096 frames at 44.1 kHz (2048 for the short one-band layout),
    // scaled to the rate as a power of two, as the engine sizes it.
    const float scaled = std::trunc((lambda == kKtsLambda1 ? 2048.0f : 4096.0f) * (sampleRate / 44100.0f));
    const long n0 = 1L << static_cast<long>(std::trunc(std::log2(std::max(scaled, 1.0f)) + 0.5f));
    // An output frame is the overlap-add of the frames begun within the last n0 frames (the fades
    // after a reset are no longer); the output block and the bands' alignment offsets (at most
    // about half a frame plus 512 x 1.1) move where the first whole frame after the reset lands,
    // and the resamplers add their delay. Below pitch 1 every engine frame comes out 1 / pitch
    // frames long.
    const long span = n0 + n0 / 4 + n0 / 2 + 600 + 2 * KtsResampler::kWideTaps;
    const long double pitch = std::min(std::max(pitchFactor, 0.1L), 10.0L);
    return static_cast<long>(std::ceil(static_cast<long double>(span) / std::min(pitch, 1.0L)));
}

long KtsGetInputBufferSizeInFrames(void* handle)
{
    return handle ? asHandle(handle)->inputBlockSize() : 0;
}

float KtsPeakCpuUsagePercent(void* handle)
{
    return handle ? asHandle(handle)->peakCpuUsage() : 0.0f;
}

void KtsPrintSettings(void* handle)
{
    if (handle)
        asHandle(handle)->printSettings();
}

const char* KtsErrorToString(long code)
{
    return ktsErrorText(code);
}

const char* KtsVersion(void)
{
    return "1.0.0 [1501010000]";
}

long double KtsValidateStretchFactor(long double factor)
{
    if (factor != factor)
        return factor;
    return std::min(std::max(factor, 0.1L), 10.0L);
}

void KtsStartClock(void)
{
    gettimeofday(&g_clockStart, nullptr);
}

long double KtsClockTimeSeconds(void)
{
    timeval now {};
    gettimeofday(&now, nullptr);
    return static_cast<long double>(now.tv_usec - g_clockStart.tv_usec) * 1e-6L
        + static_cast<long double>(now.tv_sec - g_clockStart.tv_sec);
}

void KtsSetProcessingBeganCallback(void*, void*, void*)
{
    std::printf("!!! KTS ERROR: KtsSetProcessingBeganCallback not supported in this version\n");
}

long KtsSetTuningTable(const float*, long, long mode)
{
    return mode != 0 ? -7 : 0;
}

} // extern "C"
