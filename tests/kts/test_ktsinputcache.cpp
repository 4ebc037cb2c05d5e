// SPDX-License-Identifier: GPL-3.0-or-later
// KtsInputCache: sizes, fetch pattern, end of input, restarts and the faults mended in pull.

#include "kts/ktsinputcache.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// A ramp source: frame i of channel ch is i + 0.5 * ch (exact in float for the sizes used here).
struct Ramp
{
    long length = 1L << 30;
    long position = 0;
    long shortBy = 0; // deliver this many frames fewer than asked, once
    std::vector<long> requests;

    static long planar(float** ch, long n, void* ud)
    {
        auto* r = static_cast<Ramp*>(ud);
        r->requests.push_back(n);
        long k = std::min(n - r->shortBy, r->length - r->position);
        r->shortBy = 0;
        for (long i = 0; i < k; ++i) {
            ch[0][i] = static_cast<float>(r->position + i);
            ch[1][i] = static_cast<float>(r->position + i) + 0.5f;
        }
        r->position += k;
        return k;
    }
    static long interleaved(float* buf, long n, void* ud)
    {
        auto* r = static_cast<Ramp*>(ud);
        r->requests.push_back(n);
        long k = std::min(n - r->shortBy, r->length - r->position);
        r->shortBy = 0;
        for (long i = 0; i < k; ++i) {
            buf[2 * i] = static_cast<float>(r->position + i);
            buf[2 * i + 1] = static_cast<float>(r->position + i) + 0.5f;
        }
        r->position += k;
        return k;
    }
};

struct Buffers
{
    std::vector<float> l, r;
    float* p[2];
    explicit Buffers(long n)
        : l(n, -9.0f)
        , r(n, -9.0f)
    {
        p[0] = l.data();
        p[1] = r.data();
    }
};
} // namespace

TEST(KtsInputCache, SizesFollowTheRate)
{
    struct Case
    {
        float rate;
        float unit;
        long size, readAhead, keepBack;
    };
    for (const Case c : {Case {8000, 0.25f, 16384, 1024, 10922}, Case {11025, 0.25f, 16384, 1024, 10922},
             Case {22050, 0.5f, 32768, 2048, 21845}, Case {44100, 1, 65536, 4096, 43690},
             Case {48000, 1, 65536, 4096, 43690}, Case {96000, 2, 131072, 8192, 87381}}) {
        KtsInputCache cache(2, 0, c.rate);
        EXPECT_EQ(cache.unit(), c.unit) << c.rate;
        EXPECT_EQ(cache.size(), c.size) << c.rate;
        EXPECT_EQ(cache.readAhead(), c.readAhead) << c.rate;
        EXPECT_EQ(cache.keepBack(), c.keepBack) << c.rate;
    }
    KtsInputCache cache(2, 0, 44100);
    EXPECT_EQ(cache.granularity(), 4096.0f);
    cache.setGranularity(5000);
    EXPECT_EQ(cache.readAhead(), 4096);
    cache.setGranularity(-3);
    EXPECT_EQ(cache.readAhead(), 0);
    EXPECT_EQ(cache.init(), -6);
}

TEST(KtsInputCache, FetchesWithReadAheadAndServesFromWhatItHolds)
{
    KtsInputCache cache(2, 0, 44100);
    Ramp src;
    cache.setPlanarCallback(Ramp::planar);
    Buffers out(4096);
    EXPECT_EQ(cache.pull(out.p, 4096, 0, &src), 4096);
    ASSERT_EQ(src.requests.size(), 1u);
    EXPECT_EQ(src.requests[0], 8192);
    EXPECT_EQ(cache.pull(out.p, 4096, 1000, &src), 4096);
    EXPECT_EQ(src.requests.size(), 1u);
    EXPECT_EQ(out.l[0], 1000.0f);
    EXPECT_EQ(out.r[4095], 5095.5f);
    EXPECT_EQ(cache.framesRequested(), 8192u);
    EXPECT_EQ(cache.pull(out.p, 0, 0, &src), 0);
    EXPECT_EQ(cache.pull(nullptr, 10, 0, &src), -1);
    KtsInputCache bare(2, 0, 44100);
    EXPECT_EQ(bare.pull(out.p, 10, 0, &src), -3);
}

// A long run of reads in small steps sees every frame exactly once and in order, across trims.
TEST(KtsInputCache, SequentialReadsLoseNothingAcrossTrims)
{
    KtsInputCache cache(2, 0, 44100);
    Ramp src;
    cache.setPlanarCallback(Ramp::planar);
    Buffers out(8192);
    for (long a = 0; a < 400000; a += 4000) {
        ASSERT_EQ(cache.pull(out.p, 8192, a, &src), 8192);
        ASSERT_EQ(out.l[0], static_cast<float>(a)) << a;
        ASSERT_EQ(out.l[8191], static_cast<float>(a + 8191)) << a;
        for (long r : src.requests)
            ASSERT_LE(r, 65536);
    }
    EXPECT_LE(cache.end() - cache.start(), 65536);
}

TEST(KtsInputCache, EndOfInputAndShortDeliveries)
{
    KtsInputCache cache(2, 0, 44100);
    Ramp src;
    src.length = 100;
    cache.setPlanarCallback(Ramp::planar);
    Buffers out(4096);
    EXPECT_EQ(cache.pull(out.p, 4096, 0, &src), 4096); // 100 frames, the rest silence, no end yet
    EXPECT_FALSE(cache.endOfInput());
    EXPECT_EQ(out.l[99], 99.0f);
    EXPECT_EQ(out.l[100], 0.0f);
    EXPECT_EQ(cache.pull(out.p, 4096, 8000, &src), 4096); // this fetch returns 0: end, its frames silent
    EXPECT_TRUE(cache.endOfInput());
    const int64_t end = cache.end();
    const size_t calls = src.requests.size();
    EXPECT_EQ(cache.pull(out.p, 4096, end - 10, &src), 10);
    EXPECT_EQ(out.l[10], 0.0f); // beyond the result: cleared, not stale
    EXPECT_EQ(cache.pull(out.p, 4096, end, &src), 0);
    EXPECT_EQ(src.requests.size(), calls); // not asked again after the end
    cache.reset();
    EXPECT_FALSE(cache.endOfInput());
}

TEST(KtsInputCache, RestartsAndReadsBeforeTheStreamStart)
{
    KtsInputCache cache(2, 0, 44100);
    Ramp src;
    cache.setPlanarCallback(Ramp::planar);
    Buffers out(4096);
    // Slightly negative: no restart; the part before 0 reads as silence, then frames 0 ...
    EXPECT_EQ(cache.pull(out.p, 4096, -1453, &src), 4096);
    ASSERT_EQ(src.requests.size(), 1u);
    EXPECT_EQ(src.requests[0], 2643 + 4096);
    EXPECT_EQ(out.l[1452], 0.0f);
    EXPECT_EQ(out.l[1453], 0.0f);
    EXPECT_EQ(out.l[1454], 1.0f);
    EXPECT_EQ(out.r[4095], 2642.5f);

    // Far beyond the end: the cache restarts at the read position and fetches from the callback.
    const long before = src.position;
    EXPECT_EQ(cache.pull(out.p, 100, 500000, &src), 100);
    EXPECT_EQ(cache.start(), 500000);
    EXPECT_EQ(out.l[0], static_cast<float>(before)); // the callback's next frames, whatever the position
    // Before the cache start: restart there.
    EXPECT_EQ(cache.pull(out.p, 100, 1000, &src), 100);
    EXPECT_EQ(cache.start(), 1000);
}

// A short interleaved delivery leaves silence, not the frames of an earlier fetch.
TEST(KtsInputCache, ShortInterleavedReadsLeaveNoStaleFrames)
{
    KtsInputCache cache(2, 0, 44100);
    Ramp src;
    cache.setInterleavedCallback(Ramp::interleaved);
    Buffers out(4096);
    ASSERT_EQ(cache.pull(out.p, 4096, 0, &src), 4096); // fetch 1: 8192 frames
    src.shortBy = 7000;
    ASSERT_EQ(cache.pull(out.p, 4096, 8000, &src), 4096); // fetch 2 (8000 frames) delivers 1000
    const long delivered = src.requests.back() - 7000;
    EXPECT_EQ(out.l[192 + delivered - 1], static_cast<float>(8192 + delivered - 1));
    EXPECT_EQ(out.l[192 + delivered], 0.0f);
    EXPECT_EQ(out.r[4095], 0.0f);
}
