// SPDX-License-Identifier: GPL-3.0-or-later
#include "kts/ktsinputcache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

// Serves input frames by absolute position out of a sliding window that a read callback fills.
// Index 0 of each cache buffer holds frame m_cacheStart and the window ends before m_cacheEnd, so
// moving the data and advancing the start must go together. The constructor derives the sizes from
// the rate and allocates; a callback has to be set before pull can deliver. A pull restarts the
// window if the position lies too far off, fetches one chunk when frames are missing, trims old
// frames and copies out, with zeros in the gaps.
KtsInputCache::KtsInputCache(long channels, int64_t startPosition, float sampleRate)
    : m_channels(channels > 0 ? channels : 1)
    , m_startPosition(startPosition)
    , m_sampleRate(sampleRate)
{
    // The unit scales every size with the rate: 1 at 32-48 kHz, 2 at 88.2/96 kHz, 0.25 at 8-11 kHz.
    const float scaled = std::trunc(static_cast<float>(static_cast<double>(sampleRate) * (4096.0 / 44100.0)));
    const float e = std::trunc(std::log2(std::max(scaled, 1.0f)) + 0.5f);
    m_unit = std::exp2(e) / 4096.0f;
    // For example, 16000 Hz scales to 1486, whose log2 of about 10.54 rounds to 11, so the unit is
    // 2048 / 4096 = 0.5, the read-ahead 2048 frames and the size below 32768.
    m_readAhead = static_cast<long>(m_unit * 4096.0f);
    m_cacheStart = m_cacheEnd = m_deliveredEnd = startPosition;
    if (setSize(static_cast<long>(m_unit * 65536.0f)) == 0)
        m_initialised = true;
}

int KtsInputCache::init()
{
    // Only a failed allocation leaves the flag down, so init serves to try the same size again.
    if (m_initialised)
        return -6;
    if (setSize(m_size) != 0)
        return -108;
    m_framesRequested = 0;
    m_endOfInput = false;
    m_initialised = true;
    return 0;
}

int KtsInputCache::setSize(long frames)
{
    m_size = std::max(frames, 10000L);
    // Two thirds of the size, rounded down, may stay after a fetch: 65536 gives 43690.
    m_keepBack = static_cast<long>(std::floor(2.0 * static_cast<double>(m_size) / 3.0));
    try {
        m_cache.assign(static_cast<size_t>(m_channels), std::vector<float>(static_cast<size_t>(m_size), 0.0f));
        m_fill.assign(static_cast<size_t>(m_channels), std::vector<float>(static_cast<size_t>(m_size), 0.0f));
        m_interleaved.assign(static_cast<size_t>(m_size * m_channels), 0.0f);
        m_fillPtr.resize(static_cast<size_t>(m_channels));
    } catch (const std::bad_alloc&) {
        m_cache.clear();
        m_fill.clear();
        m_interleaved.clear();
        m_fillPtr.clear();
        m_initialised = false;
        return -108;
    }
    for (long ch = 0; ch < m_channels; ++ch)
        m_fillPtr[static_cast<size_t>(ch)] = m_fill[static_cast<size_t>(ch)].data();
    return 0;
}

int KtsInputCache::setPlanarCallback(KtsReadCallback cb)
{
    if (!cb)
        return -1;
    m_planar = cb;
    return 0;
}

int KtsInputCache::setInterleavedCallback(KtsInterleavedReadCallback cb)
{
    if (!cb)
        return -1;
    m_interleavedCb = cb;
    return 0;
}

void KtsInputCache::setGranularity(long g)
{
    const long c = std::clamp(g, 0L, 4096L);
    // The argument counts frames at unit 1, so 1024 becomes 2048 at 96 kHz. The cast can lose a
    // little: 1023 at unit 0.25 is stored as 255, which granularity() reports as 1020.
    m_readAhead = static_cast<long>(static_cast<float>(c) * m_unit);
}

float KtsInputCache::granularity() const
{
    return static_cast<float>(m_readAhead) / m_unit;
}

void KtsInputCache::reset()
{
    m_cacheStart = m_cacheEnd = m_startPosition;
    for (auto& v : m_cache)
        std::fill(v.begin(), v.end(), 0.0f);
    for (auto& v : m_fill)
        std::fill(v.begin(), v.end(), 0.0f);
    std::fill(m_interleaved.begin(), m_interleaved.end(), 0.0f);
    m_framesRequested = 0;
    m_endOfInput = false;
    m_deliveredEnd = m_startPosition;
    m_shortDelivery = false;
}

void KtsInputCache::trimTo(long keep)
{
    const int64_t d = (m_cacheEnd - m_cacheStart) - keep;
    if (d <= 0)
        return;
    // Source and target can overlap, hence memmove. With a window of 0 to 60000 and keep = 43690,
    // the oldest 16310 frames go and the start becomes 16310.
    for (auto& v : m_cache)
        std::memmove(v.data(), v.data() + d, static_cast<size_t>(keep) * sizeof(float));
    m_cacheStart += d;
}

long KtsInputCache::pull(float** out, long n, int64_t a, void* userData)
{
    if (!m_initialised)
        return -5;
    if (n == 0)
        return 0;
    if (!out || n < 0)
        return -1;
    if (!m_planar && !m_interleavedCb)
        return -3;

    // A read before the cache start (compared unsigned, so slightly negative positions right after
    // a reset do not count) or too far beyond its end restarts the cache at the read position.
    if (static_cast<uint64_t>(a) < static_cast<uint64_t>(m_cacheStart))
        m_cacheStart = m_cacheEnd = a;
    const int64_t t = static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(n));
    // With the end at 100000, size 65536 and read-ahead 4096, reading 512 frames at 170000 would
    // need a fetch of 74608. The window restarts there instead, and the callback's next frames are
    // filed from 170000 on.
    if (m_cacheEnd < t && !m_endOfInput && static_cast<int64_t>(m_size) < t + m_readAhead - m_cacheEnd)
        m_cacheStart = m_cacheEnd = a;

    m_framesHeld = m_cacheEnd - t;
    if (m_cacheEnd < t && !m_endOfInput) {
        const int64_t m = std::clamp<int64_t>(t + m_readAhead - m_cacheEnd, 0, m_size);
        // Make room first, so every frame the callback delivers is kept.
        if ((m_cacheEnd - m_cacheStart) + m > m_size)
            trimTo(static_cast<long>(m_size - m));
        // The offset is taken after trimming, which moves m_cacheStart; an earlier value would
        // point past the room just made.
        const int64_t o = m_cacheEnd - m_cacheStart;
        long got;
        if (m_feed) {
            for (auto& v : m_fill)
                std::fill(v.begin(), v.begin() + m, 0.0f);
            got = m_feed(m_fillPtr.data(), static_cast<long>(m), m_feedContext);
        } else if (m_planar) {
            for (auto& v : m_fill)
                std::fill(v.begin(), v.begin() + m, 0.0f);
            got = m_planar(m_fillPtr.data(), static_cast<long>(m), userData);
        } else {
            // Cleared as well, so a short delivery never leaves frames of an earlier fetch behind.
            std::fill(m_interleaved.begin(), m_interleaved.begin() + m * m_channels, 0.0f);
            got = m_interleavedCb(m_interleaved.data(), static_cast<long>(m), userData);
            for (int64_t i = 0; i < m; ++i)
                for (long ch = 0; ch < m_channels; ++ch)
                    m_fill[static_cast<size_t>(ch)][static_cast<size_t>(i)]
                        = m_interleaved[static_cast<size_t>(i * m_channels + ch)];
        }
        if (got < 1) {
            m_endOfInput = true;
        } else {
            m_framesHeld += std::min<int64_t>(got, m);
            m_deliveredEnd = m_cacheEnd + std::min<int64_t>(got, m);
            m_shortDelivery = got < m;
        }
        m_framesRequested += static_cast<uint64_t>(m);
        for (long ch = 0; ch < m_channels; ++ch)
            std::memcpy(m_cache[static_cast<size_t>(ch)].data() + o, m_fill[static_cast<size_t>(ch)].data(),
                static_cast<size_t>(m) * sizeof(float));
        // The whole chunk joins the window, with undelivered frames as silence, so m_cacheEnd can
        // lie beyond m_deliveredEnd.
        m_cacheEnd += m;
        if (m_cacheEnd - m_cacheStart > m_keepBack)
            trimTo(m_keepBack);
    }

    long result = n;
    // Frames past the window come off n: n = 100, t = 170 and an end of 150 give 80. Far enough
    // past the end the result turns negative.
    if (m_endOfInput && m_cacheEnd < t)
        result = static_cast<long>(n - (t - m_cacheEnd));

    long lead = 0;
    long count = 0;
    int64_t o = 0;
    if (result >= 1) {
        // Position -10 with n = 100 and a window from 0 gives 10 silent frames of lead, then 90
        // copied from index 0.
        if (a < m_cacheStart)
            lead = static_cast<long>(std::min<int64_t>(result, m_cacheStart - a));
        o = std::max<int64_t>(0, a - m_cacheStart);
        count = result - lead;
        if (o + count > m_size)
            count = static_cast<long>(std::max<int64_t>(0, m_size - o));
    }
    for (long ch = 0; ch < m_channels; ++ch) {
        float* dst = out[ch];
        std::fill(dst, dst + lead, 0.0f);
        if (count > 0)
            std::memcpy(
                dst + lead, m_cache[static_cast<size_t>(ch)].data() + o, static_cast<size_t>(count) * sizeof(float));
        std::fill(dst + lead + count, dst + n, 0.0f);
    }
    return result;
}
