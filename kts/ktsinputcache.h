// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Recent input of every channel addressed by absolute frame position (frames since the last
// reset), filled from the caller's read callback in one chunk with read-ahead whenever a read goes
// past what is held. The callback never learns a position: it delivers the next frames of its
// stream. After it reports the end, the cache serves what it holds until the next reset.
// All memory is allocated at construction; pull only copies.

#include "kts/kts.h"

#include <cstdint>
#include <vector>

class KtsInputCache
{
public:
    KtsInputCache(long channels, int64_t startPosition, float sampleRate);

    int init();
    int setSize(long frames);
    int setPlanarCallback(KtsReadCallback cb);
    int setInterleavedCallback(KtsInterleavedReadCallback cb);
    // A feed stands between the cache and the caller's callback: when set, fetches go to it (with
    // its own context instead of the pull's user data), in the planar form with zeroed buffers.
    typedef long (*Feed)(float** channels, long frames, void* context);
    void setFeed(Feed feed, void* context)
    {
        m_feed = feed;
        m_feedContext = context;
    }
    void setGranularity(long g);
    float granularity() const;
    uint64_t framesRequested() const { return m_framesRequested; }
    void reset();

    // Copies frames position .. position + n - 1 of every channel into out[ch][0 .. n-1].
    // Returns n, or fewer once the input has ended (0 or negative at or past the end); the rest of
    // out is zero. Positions before 0 (a band reading slightly ahead of the stream start) read as
    // silence. -5 not initialised, -1 null out, -3 no callback, 0 for n = 0.
    long pull(float** out, long n, int64_t position, void* userData);

    float unit() const { return m_unit; }
    long size() const { return m_size; }
    long readAhead() const { return m_readAhead; }
    long keepBack() const { return m_keepBack; }
    int64_t start() const { return m_cacheStart; }
    int64_t end() const { return m_cacheEnd; }
    int64_t framesHeld() const { return m_framesHeld; }
    bool endOfInput() const { return m_endOfInput; }
    // Where the caller's frames stop: the position after the last frame a fetch delivered. After
    // a fetch that delivered fewer than it asked for (shortDelivery()) the stream is silent from
    // there to the cache's end; whether it goes on shows at the next fetch (endOfInput() once
    // one delivers nothing).
    int64_t deliveredEnd() const { return m_deliveredEnd; }
    bool shortDelivery() const { return m_shortDelivery; }

private:
    void trimTo(long keep);

    long m_channels;
    int64_t m_startPosition;
    [[maybe_unused]] float m_sampleRate; // recorded; the cache works in frames
    float m_unit = 1.0f;
    long m_size = 0;
    long m_readAhead = 0;
    long m_keepBack = 0;
    int64_t m_cacheStart = 0;
    int64_t m_cacheEnd = 0;
    std::vector<std::vector<float>> m_cache;
    std::vector<std::vector<float>> m_fill;
    std::vector<float*> m_fillPtr;
    std::vector<float> m_interleaved;
    KtsReadCallback m_planar = nullptr;
    Feed m_feed = nullptr;
    void* m_feedContext = nullptr;
    KtsInterleavedReadCallback m_interleavedCb = nullptr;
    uint64_t m_framesRequested = 0;
    bool m_endOfInput = false;
    int64_t m_deliveredEnd = 0;
    bool m_shortDelivery = false;
    int64_t m_framesHeld = 0;
    bool m_initialised = false;
};
