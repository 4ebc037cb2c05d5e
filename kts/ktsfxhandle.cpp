// SPDX-License-Identifier: GPL-3.0-or-later
#include "kts/ktsfxhandle.h"

#include "kts/kts_side.h"
#include "kts/ktssample16.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Shifts the pitch and stretches the duration of audio block by block, and offers this to C
// callers through an opaque pointer. A processing call first runs applyFactors, which clamps the
// factors and passes changes on, then checks its pointers. Planar 16-bit data goes straight
// through each channel's shifter and resampler, while the other layouts pass through runChunks and
// its conversion buffers. The last factors stay in the handle, so equal ones set nothing up again.
// While m_busy is raised, the processing calls return 0 frames.
constexpr long double kMinFactor = 0.1L;
constexpr long double kMaxFactor = 10.0L;
// Output frames one conversion chunk can make at the largest time factor.
constexpr long kChunkOutputFrames = kts::kConversionChunkFrames * 10 + 2;

// NaN comes back unchanged, because both comparisons are false for it, so callers test isfinite
// first.
long double clampFactor(long double v)
{
    return v < kMinFactor ? kMinFactor : (v > kMaxFactor ? kMaxFactor : v);
}

} // namespace

std::unique_ptr<KtsFxHandle> KtsFxHandle::create(int quality, long channels, float sampleRate)
{
    if (!kts::pushRateAndChannelsOk(sampleRate, channels))
        return nullptr;
    std::unique_ptr<KtsFxHandle> h(new KtsFxHandle);
    h->m_rate = sampleRate;
    h->m_channelCount = channels;
    try {
        // A channel that reports itself invalid, or an allocation that throws in this loop, ends
        // in a null result, and the unique_ptr frees the channels built so far.
        for (long ch = 0; ch < channels; ++ch) {
            h->m_channels.push_back(std::make_unique<KtsFxChannel>(quality, sampleRate));
            if (!h->m_channels.back()->valid())
                return nullptr;
            h->m_convIn.emplace_back(static_cast<size_t>(kts::kConversionChunkFrames), int16_t(0));
            h->m_convOut.emplace_back(static_cast<size_t>(kChunkOutputFrames), int16_t(0));
        }
    } catch (...) {
        return nullptr;
    }
    for (long ch = 0; ch < channels; ++ch) {
        h->m_convInPtr.push_back(h->m_convIn[static_cast<size_t>(ch)].data());
        h->m_convOutPtr.push_back(h->m_convOut[static_cast<size_t>(ch)].data());
    }
    return h;
}

long KtsFxHandle::latencyFrames(float sampleRate)
{
    if (!(sampleRate > 0.0f) || !std::isfinite(sampleRate))
        return 0;
    // The scaled count is rounded to the nearest power of two on the log scale: 48000 Hz gives
    // 4458, log2 about 12.12, so 4096 frames; 8000 Hz gives 743, log2 about 9.54, so 1024.
    const float scaled = std::trunc(sampleRate * 0.09287982f);
    return static_cast<long>(std::pow(2.0f, std::trunc(std::log2(scaled) + 0.5f)));
}

long KtsFxHandle::maxOutputFrames(long frames, long double time)
{
    if (frames <= 0 || !std::isfinite(time))
        return 0;
    // The added 1 makes up for the fraction lost by the cast: 1001 frames at time 1.5 make 1501.5,
    // and the result is 1502.
    return static_cast<long>(static_cast<long double>(frames) * clampFactor(time) + 1.0L);
}

bool KtsFxHandle::applyFactors(long double time, long double pitch, long double& clampedTime)
{
    // Unclamped, a negative time factor makes the resampler's phase walk backwards for ever and
    // a zero one makes no output at all.
    if (!std::isfinite(time) || !std::isfinite(pitch))
        return false;
    // Each factor is clamped on its own, so their product s can run from 0.01 to 100.
    time = clampFactor(time);
    pitch = clampFactor(pitch);
    clampedTime = time;
    const long double s = time * pitch;
    // Time 2 with pitch 1 gives s = 2: the channel shifts up an octave, then the resampler doubles
    // the frames and brings the pitch back down. A change of pitch alone leaves the resampler
    // untouched.
    if (s != m_shift) {
        m_shift = s;
        for (auto& c : m_channels)
            c->setShiftFactor(s);
    }
    if (time != m_time) {
        m_time = time;
        const long double rate = m_rate;
        for (auto& c : m_channels) {
            c->setTimeFactor(time);
            c->resampler().init(rate, time * rate);
        }
    }
    return true;
}

namespace {

// The resampler writes more frames than it reads when time > 1, so it cannot work in place.
bool refusesInPlace(bool aliased, long double time)
{
    if (time == 1.0L || !aliased)
        return false;
    std::printf("!!! KTS ERROR: KtsFxProcess cannot process data in place!\n");
    return true;
}

} // namespace

template<class Load, class Store> long KtsFxHandle::runChunks(long frames, Load load, Store store)
{
    long total = 0;
    for (long done = 0; done < frames;) {
        const long n = std::min(kts::kConversionChunkFrames, frames - done);
        for (long ch = 0; ch < m_channelCount; ++ch)
            load(m_convInPtr[static_cast<size_t>(ch)], ch, done, n);
        // Every channel writes its count here and the last one stands for all, which relies on the
        // channels getting the same factors and frame counts.
        long made = 0;
        for (long ch = 0; ch < m_channelCount; ++ch) {
            KtsFxChannel& c = *m_channels[static_cast<size_t>(ch)];
            int16_t* buf = m_convInPtr[static_cast<size_t>(ch)];
            c.processBlock(buf, buf, n);
            c.resampler().resample16(buf, m_convOutPtr[static_cast<size_t>(ch)], n, &made);
        }
        for (long ch = 0; ch < m_channelCount; ++ch)
            store(m_convOutPtr[static_cast<size_t>(ch)], ch, total, made);
        // Input and output positions advance separately, since at time 2 a chunk of n frames makes
        // about 2n.
        total += made;
        done += n;
    }
    return total;
}

long KtsFxHandle::process(int16_t** in, int16_t** out, long frames, long double time, long double pitch)
{
    long double t = 1;
    bool aliased = false;
    // The operands run left to right: applyFactors sets t and planarPointersOk sets aliased before
    // refusesInPlace reads them. New factors therefore stay in force even when a later operand
    // refuses the call.
    if (!applyFactors(time, pitch, t) || m_busy || !in || !out || frames <= 0
        || !kts::planarPointersOk(in, out, m_channelCount, aliased) || refusesInPlace(aliased, t))
        return 0;
    long written = 0;
    for (long ch = 0; ch < m_channelCount; ++ch) {
        KtsFxChannel& c = *m_channels[static_cast<size_t>(ch)];
        // The shifted audio is written back into the caller's input, so in[ch] no longer holds the
        // original afterwards. The chunked forms shift a copy instead.
        c.processBlock(in[ch], in[ch], frames);
        c.resampler().resample16(in[ch], out[ch], frames, &written);
    }
    return written;
}

template<class T>
long KtsFxHandle::interleavedForm(const T* in, T* out, long frames, long double time, long double pitch)
{
    long double t = 1;
    if (!applyFactors(time, pitch, t) || m_busy || !in || !out || frames <= 0
        || refusesInPlace(static_cast<const void*>(in) == static_cast<const void*>(out), t))
        return 0;
    const long nc = m_channelCount;
    return runChunks(
        frames, [&](int16_t* dst, long ch, long at, long n) { kts::loadInterleaved(dst, in, nc, ch, at, n); },
        [&](const int16_t* src, long ch, long at, long n) { kts::storeInterleaved(src, out, nc, ch, at, n); });
}

long KtsFxHandle::processInterleaved(const int16_t* in, int16_t* out, long frames, long double time, long double pitch)
{
    return interleavedForm(in, out, frames, time, pitch);
}

long KtsFxHandle::processFloatInterleaved(const float* in, float* out, long frames, long double time, long double pitch)
{
    return interleavedForm(in, out, frames, time, pitch);
}

long KtsFxHandle::processFloat(float** in, float** out, long frames, long double time, long double pitch)
{
    long double t = 1;
    bool aliased = false;
    if (!applyFactors(time, pitch, t) || m_busy || !in || !out || frames <= 0
        || !kts::planarPointersOk(in, out, m_channelCount, aliased) || refusesInPlace(aliased, t))
        return 0;
    return runChunks(
        frames, [&](int16_t* dst, long ch, long at, long n) { kts::loadPlanar(dst, in, ch, at, n); },
        [&](const int16_t* src, long ch, long at, long n) { kts::storePlanar(src, out, ch, at, n); });
}

long KtsFxHandle::outputFramesNextCall(long frames, long double time, long double pitch)
{
    long double t = 1;
    if (!applyFactors(time, pitch, t) || frames <= 0)
        return 0;
    // One channel answers for all, as they are driven alike. The factors asked about have been
    // handed to the channels by now, so this query changes the handle's state.
    return m_channels.front()->resampler().outputSamplesFrom(frames);
}

void KtsFxHandle::reset(bool clear)
{
    m_busy = true;
    for (auto& c : m_channels) {
        c->reset(clear);
        if (clear)
            c->resampler().reset(true);
    }
    m_busy = false;
}

// ---- C interface --------------------------------------------------------------------------------

namespace {
KtsFxHandle* cast(void* fx)
{
    return static_cast<KtsFxHandle*>(fx);
}
} // namespace

extern "C" {

void* KtsFxCreate(long quality, long channels, float sampleRate)
{
    // Ownership passes to the caller, who gives the pointer back through KtsFxDestroy; null means
    // that creation was refused.
    return KtsFxHandle::create(static_cast<int>(quality), channels, sampleRate).release();
}

void KtsFxDestroy(void* fx)
{
    if (!fx)
        return;
    cast(fx)->beginDestroy();
    delete cast(fx);
}

void KtsFxReset(bool clear, void* fx)
{
    if (fx)
        cast(fx)->reset(clear);
}

long KtsFxProcess(int16_t** in, int16_t** out, long frames, void* fx, long double time, long double pitch)
{
    return fx ? cast(fx)->process(in, out, frames, time, pitch) : 0;
}

long KtsFxProcessInterleaved(
    const int16_t* in, int16_t* out, long frames, void* fx, long double time, long double pitch)
{
    return fx ? cast(fx)->processInterleaved(in, out, frames, time, pitch) : 0;
}

long KtsFxProcessFloat(float** in, float** out, long frames, void* fx, long double time, long double pitch)
{
    return fx ? cast(fx)->processFloat(in, out, frames, time, pitch) : 0;
}

long KtsFxProcessFloatInterleaved(
    const float* in, float* out, long frames, void* fx, long double time, long double pitch)
{
    return fx ? cast(fx)->processFloatInterleaved(in, out, frames, time, pitch) : 0;
}

long KtsFxLatencyFrames(float sampleRate)
{
    return KtsFxHandle::latencyFrames(sampleRate);
}

long KtsFxMaxOutputBufferFramesRequired(long frames, long double time)
{
    // No handle is needed, so a caller can size its output buffers before creating one.
    return KtsFxHandle::maxOutputFrames(frames, time);
}

long KtsFxOutputBufferFramesRequiredNextCall(long frames, void* fx, long double time, long double pitch)
{
    return fx ? cast(fx)->outputFramesNextCall(frames, time, pitch) : 0;
}

} // extern "C"
