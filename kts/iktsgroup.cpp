// SPDX-License-Identifier: GPL-3.0-or-later
#include "kts/iktsgroup.h"

#include "kts/kts_side.h"
#include "kts/ktssample16.h"

#include <algorithm>
#include <cstdio>

namespace {
// Output frames per channel one conversion chunk may make; the input chunk shrinks with k.
constexpr long kChunkOutputFrames = 16384;
} // namespace

// Returns a complete group or null. The catch turns a failed allocation into null, so no exception
// passes through the C interface, and the unique_ptr frees whatever was built so far. Buffers for
// both directions are allocated here for each channel.
std::unique_ptr<iKtsGroup> iKtsGroup::create(int setting, long maxFactor, long channels, float sampleRate)
{
    if (!kts::pushRateAndChannelsOk(sampleRate, channels) || maxFactor < 1)
        return nullptr;
    std::unique_ptr<iKtsGroup> g(new iKtsGroup);
    g->m_rate = sampleRate;
    g->m_channelCount = channels;
    try {
        for (long ch = 0; ch < channels; ++ch) {
            g->m_channels.push_back(std::make_unique<iKtsChannel>(setting, maxFactor, sampleRate));
            if (!g->m_channels.back()->valid())
                return nullptr;
            g->m_convIn.emplace_back(static_cast<size_t>(kts::kConversionChunkFrames), int16_t(0));
            g->m_convOut.emplace_back(static_cast<size_t>(kChunkOutputFrames), int16_t(0));
        }
    } catch (...) {
        return nullptr;
    }
    return g;
}

void iKtsGroup::applyFactor(long factor)
{
    const long double f = static_cast<long double>(factor);
    // setFactor() restarts the hop positions, so an unchanged factor must not reach the channels
    // on every call. The value compared is the one requested, not the limited one: with a maximum
    // of 4, a repeated 9 is still recognised.
    if (f == m_factor)
        return;
    m_factor = f;
    for (auto& c : m_channels)
        c->setFactor(f);
}

bool iKtsGroup::accepts(long factor, bool aliased, long frames)
{
    // The factor is applied first, so even a refused call changes it, and a call with 0 frames can
    // be used just to set it. The in-place test below also needs the resulting factor: only at 1
    // does the output have the length of the input.
    applyFactor(factor);
    if (m_busy || frames <= 0)
        return false;
    if (aliased && m_channels.front()->factor() != 1) {
        std::printf("!!! KTS ERROR: iKtsProcess cannot process data in place!\n");
        return false;
    }
    return true;
}

template<class T> bool iKtsGroup::planarAccepts(long factor, T** in, T** out, long frames)
{
    bool aliased = false;
    if (!in || !out || !kts::planarPointersOk(in, out, m_channelCount, aliased)) {
        // accepts() is not reached with bad pointers, so the factor is applied here to keep all
        // refusals alike.
        applyFactor(factor);
        return false;
    }
    return accepts(factor, aliased, frames);
}

long iKtsGroup::process(long factor, int16_t** in, int16_t** out, long frames)
{
    if (!planarAccepts(factor, in, out, frames))
        return 0;
    for (long ch = 0; ch < m_channelCount; ++ch)
        m_channels[static_cast<size_t>(ch)]->process(in[ch], out[ch], frames);
    // The count is per channel and uses the channel's limited factor, not the argument: 100 frames
    // at factor 9 with a maximum of 4 return 400. All channels share one factor, so the first
    // speaks for them.
    return frames * m_channels.front()->factor();
}

template<class Load, class Store> long iKtsGroup::runChunks(long frames, Load load, Store store)
{
    const long k = m_channels.front()->factor();
    // Keeps n * k within the 16384 samples of m_convOut. At k = 8 a chunk has at most 2048 frames.
    // Channels limit k to a tenth of their frame length, so the quotient stays above zero and the
    // loop advances.
    const long chunk = std::min(kts::kConversionChunkFrames, kChunkOutputFrames / k);
    for (long done = 0; done < frames;) {
        const long n = std::min(chunk, frames - done);
        for (long ch = 0; ch < m_channelCount; ++ch) {
            int16_t* src = m_convIn[static_cast<size_t>(ch)].data();
            int16_t* dst = m_convOut[static_cast<size_t>(ch)].data();
            load(src, ch, done, n);
            // The channel carries its position and buffers from chunk to chunk, so the chunk size
            // does not affect the sound.
            m_channels[static_cast<size_t>(ch)]->process(src, dst, n);
            // Output positions run k times as fast as input positions.
            store(dst, ch, done * k, n * k);
        }
        done += n;
    }
    return frames * k;
}

template<class T> long iKtsGroup::interleavedForm(long factor, const T* in, T* out, long frames)
{
    if (!in || !out) {
        applyFactor(factor);
        return 0;
    }
    // Only an identical start address counts as in place here.
    if (!accepts(factor, static_cast<const void*>(in) == static_cast<const void*>(out), frames))
        return 0;
    const long nc = m_channelCount;
    // The lambdas hold in, out and the channel count by reference, which is fine as runChunks()
    // finishes before they go out of scope.
    return runChunks(
        frames, [&](int16_t* dst, long ch, long at, long n) { kts::loadInterleaved(dst, in, nc, ch, at, n); },
        [&](const int16_t* src, long ch, long at, long n) { kts::storeInterleaved(src, out, nc, ch, at, n); });
}

long iKtsGroup::processInterleaved(long factor, const int16_t* in, int16_t* out, long frames)
{
    return interleavedForm(factor, in, out, frames);
}

long iKtsGroup::processFloatInterleaved(long factor, const float* in, float* out, long frames)
{
    return interleavedForm(factor, in, out, frames);
}

long iKtsGroup::processFloat(long factor, float** in, float** out, long frames)
{
    if (!planarAccepts(factor, in, out, frames))
        return 0;
    // Same path as the interleaved forms; only the load and store steps differ.
    return runChunks(
        frames, [&](int16_t* dst, long ch, long at, long n) { kts::loadPlanar(dst, in, ch, at, n); },
        [&](const int16_t* src, long ch, long at, long n) { kts::storePlanar(src, out, ch, at, n); });
}

void iKtsGroup::reset(bool clear)
{
    // While the flag is set, accepts() refuses processing. With clear false the buffers and hop
    // positions stay as they are; the factor is kept either way.
    m_busy = true;
    if (clear)
        for (auto& c : m_channels)
            c->clear();
    m_busy = false;
}

// ---- C interface --------------------------------------------------------------------------------

namespace {
// The handle must be one that iKtsCreate() returned, since the cast cannot check it.
iKtsGroup* cast(void* g)
{
    return static_cast<iKtsGroup*>(g);
}
} // namespace

extern "C" {

// Ownership passes to the caller, who gives it back through iKtsDestroy(). Null reports failure.
void* iKtsCreate(int setting, long maxFactor, long channels, float sampleRate)
{
    return iKtsGroup::create(setting, maxFactor, channels, sampleRate).release();
}

void iKtsDestroy(void* group)
{
    if (!group)
        return;
    // Marks the group busy before its memory goes, so that accepts() turns processing away.
    cast(group)->beginDestroy();
    delete cast(group);
}

void iKtsReset(bool clear, void* group)
{
    if (group)
        cast(group)->reset(clear);
}

long iKtsProcess(long factor, int16_t** in, int16_t** out, long frames, void* group)
{
    // A null group yields 0 frames, the same answer as a refused call.
    return group ? cast(group)->process(factor, in, out, frames) : 0;
}

long iKtsProcessInterleaved(long factor, const int16_t* in, int16_t* out, long frames, void* group)
{
    return group ? cast(group)->processInterleaved(factor, in, out, frames) : 0;
}

long iKtsProcessFloat(long factor, float** in, float** out, long frames, void* group)
{
    return group ? cast(group)->processFloat(factor, in, out, frames) : 0;
}

long iKtsProcessFloatInterleaved(long factor, const float* in, float* out, long frames, void* group)
{
    return group ? cast(group)->processFloatInterleaved(factor, in, out, frames) : 0;
}

} // extern "C"
