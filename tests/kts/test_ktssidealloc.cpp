// SPDX-License-Identifier: GPL-3.0-or-later
// The processing calls of Fx, iKts, Retune and the transcribe processor allocate nothing, whatever
// frame counts they are given (the float and interleaved forms included).

#include "kts/kts_side.h"
#include "kts/ktsinputcache.h"
#include "kts/ktstranscribeprocessor.h"
#include "sidesignals.h"
#include "testenv.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Counts heap allocations while the processing calls run and requires the count to be zero. The
// replaced operator new forms add to g_allocations while g_counting is set, so that flag brackets
// exactly the calls under test. Engines, cache and buffers are built before it goes on, and it
// goes off again before the Qt checks, which may allocate themselves. Memory comes from malloc, so
// the operator delete forms must hand it to free.
std::atomic<bool> g_counting {false};
std::atomic<long> g_allocations {0};
} // namespace

// Counting replacements of the global allocation functions (C++ containers and new alike).
void* operator new(std::size_t n)
{
    if (g_counting)
        ++g_allocations;
    // malloc(0) may return null, which would end in bad_alloc here, yet operator new has to give a
    // usable pointer for zero bytes; hence one byte at least.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t n)
{
    // Counted in the single-object form; adding to the counter here as well would count an array
    // twice.
    return operator new(n);
}

void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    if (g_counting)
        ++g_allocations;
    return std::malloc(n ? n : 1);
}

void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept
{
    return operator new(n, t);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

using namespace sidetest;

namespace {

struct Source
{
    std::vector<float> samples;
    long pos = 0;
};

// Runs inside the counted region as the cache's callback, so it must not allocate itself. Past the
// end it returns 0.
long readMono(float** ch, long frames, void* user)
{
    Source* s = static_cast<Source*>(user);
    const long n = std::max(0L, std::min(frames, static_cast<long>(s->samples.size()) - s->pos));
    for (long i = 0; i < n; ++i)
        ch[0][i] = s->samples[static_cast<size_t>(s->pos + i)];
    s->pos += n;
    return n;
}

} // namespace

class TestKtsSideAlloc : public QObject
{
    Q_OBJECT

private slots:
    void processingAllocatesNothing();
};

void TestKtsSideAlloc::processingAllocatesNothing()
{
    // One frame, odd sizes, one more than 1024, and smaller counts after the largest. The buffers
    // are sized by most, so it must not be less than the largest entry.
    const long counts[] = {1, 333, 1024, 1025, 5000, 4096, 17};
    const long most = 5000;
    const auto f = sine(440.0, 44100.0, 2 * most, 0.5);
    const auto s = toInt16(f);

    void* fx = KtsFxCreate(303, 2, 44100.0f);
    void* ik = iKtsCreate(0, 4, 2, 44100.0f);
    void* rt = KtsRetuneCreate(303, 44100.0f, 0.0f);
    Source src;
    src.samples = sine(440.0, 44100.0, 200000, 0.5);
    KtsInputCache cache(1, 0, 44100.0f);
    cache.setPlanarCallback(readMono);
    KtsTranscribeProcessor tp(44100.0f, 1, 4);
    QVERIFY(fx && ik && rt && tp.initialised());

    // Each output channel holds four times the largest input plus 8 frames, and the interleaved
    // outputs hold two such channels, hence 8 x most + 16. The interleaved inputs stay zero, since
    // the sound itself is not checked.
    std::vector<int16_t> i16a(s.begin(), s.begin() + most), i16b = i16a, o16a(static_cast<size_t>(4 * most + 8)),
                                                            o16b = o16a, inter16(static_cast<size_t>(2 * most)),
                                                            interOut16(static_cast<size_t>(8 * most + 16));
    std::vector<float> fa(f.begin(), f.begin() + most), fb = fa, ofa(static_cast<size_t>(4 * most + 8)), ofb = ofa,
                                                        interF(static_cast<size_t>(2 * most)),
                                                        interOutF(static_cast<size_t>(8 * most + 16)), tl(4096);
    int16_t* in16[2] = {i16a.data(), i16b.data()};
    int16_t* out16[2] = {o16a.data(), o16b.data()};
    float* inF[2] = {fa.data(), fb.data()};
    float* outF[2] = {ofa.data(), ofb.data()};
    float* tout[1] = {tl.data()};

    long produced = 0;
    g_allocations = 0;
    g_counting = true;
    for (long n : counts) {
        // Odd counts stretch by 1.25 and even ones by 0.8, while k takes the values 1 to 3: 1025
        // gives 1.25 and k = 3, 4096 gives 0.8 and k = 2.
        const long double time = n % 2 ? 1.25L : 0.8L;
        const long k = 1 + n % 3;
        produced += KtsFxProcess(in16, out16, n, fx, time, 1.1L);
        produced += KtsFxProcessInterleaved(inter16.data(), interOut16.data(), n, fx, time, 0.9L);
        produced += KtsFxProcessFloat(inF, outF, n, fx, time, 1.0L);
        produced += KtsFxProcessFloatInterleaved(interF.data(), interOutF.data(), n, fx, 1.0L, 1.2L);
        produced += KtsFxOutputBufferFramesRequiredNextCall(n, fx, time, 1.0L);
        produced += iKtsProcess(k, in16, out16, n, ik);
        produced += iKtsProcessInterleaved(k, inter16.data(), interOut16.data(), n, ik);
        produced += iKtsProcessFloat(k, inF, outF, n, ik);
        produced += iKtsProcessFloatInterleaved(k, interF.data(), interOutF.data(), n, ik);
        produced += KtsRetuneProcess(i16a.data(), o16a.data(), n, rt);
        produced += KtsRetuneProcessFloat(fa.data(), ofa.data(), n, rt);
        produced += tp.processStep(tout, &src, time, 1.0L + 0.1L * static_cast<long double>(k), false, &cache);
    }
    // The rate-changing read is a separate mode of the processor, so a step in it is counted too.
    tp.setRateChangingRead(true);
    produced += tp.processStep(tout, &src, 1.0L, 1.3L, false, &cache);
    KtsFxReset(true, fx);
    iKtsReset(true, ik);
    KtsRetuneReset(rt);
    tp.reset(true);
    g_counting = false;

    QCOMPARE(g_allocations.load(), 0L);
    // Without this, calls that did no work at all would pass as free of allocations.
    QVERIFY(produced > 0);
    KtsFxDestroy(fx);
    iKtsDestroy(ik);
    KtsRetuneDestroy(rt);
}

TL_QTEST_CORE_MAIN(TestKtsSideAlloc)
#include "test_ktssidealloc.moc"
