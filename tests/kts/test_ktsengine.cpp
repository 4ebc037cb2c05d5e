// SPDX-License-Identifier: GPL-3.0-or-later
// KtsEngine: layouts, flags, property store, alignment offsets, band preparation and the block
// geometry of processing.

#include "kts/ktsengine.h"
#include "ktstestsignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {
long silence(float**, long n, void*)
{
    return n;
}

std::unique_ptr<KtsEngine> makeEngine(
    long lambda, long quality = 303, float rate = 44100, long channels = 2, KtsReadCallback cb = silence)
{
    const float overlap = quality == 300 ? 4.0f : (lambda == 200 && quality == 303) ? 9.0f : 6.0f;
    return std::make_unique<KtsEngine>(lambda, quality, channels, rate, overlap, cb, nullptr);
}
} // namespace

TEST(KtsEngine, BandLayoutsScaleWithTheRate)
{
    auto e = makeEngine(203);
    ASSERT_EQ(e->initResult(), 0);
    ASSERT_EQ(e->bandCount(), 4);
    const long sizes[] = {4096, 4096, 2048, 1024};
    const float edges[] = {0, 300, 1300, 2700, 22050};
    for (long b = 0; b < 4; ++b)
        EXPECT_EQ(e->bandSize(b), sizes[b]);
    for (long b = 0; b <= 4; ++b)
        EXPECT_NEAR(e->bandEdgeHz(b), edges[b], 0.01f);

    auto hi = makeEngine(203, 303, 96000);
    const long sizes96[] = {8192, 8192, 4096, 2048};
    for (long b = 0; b < 4; ++b)
        EXPECT_EQ(hi->bandSize(b), sizes96[b]);
    EXPECT_NEAR(hi->bandEdgeHz(2), 1300.0f * 96000.0f / 44100.0f, 0.01f);
    EXPECT_EQ(makeEngine(200, 303, 8000)->bandSize(0), 1024);

    auto unknown = makeEngine(999, 250);
    EXPECT_EQ(unknown->bandCount(), 4);
    EXPECT_FALSE(unknown->commonHop());
    EXPECT_FALSE(unknown->narrowedSearch());
    EXPECT_TRUE(unknown->decimatedSearch());
    EXPECT_EQ(makeEngine(206)->bandCount(), 4);
    EXPECT_EQ(makeEngine(205)->bandCount(), 11);
    EXPECT_FALSE(makeEngine(200)->compact());
    // Best quality runs the band layouts' bands on the spectral path; the others stay compact.
    for (long lambda : {202L, 203L, 205L}) {
        EXPECT_FALSE(makeEngine(lambda)->compact()) << lambda;
        EXPECT_TRUE(makeEngine(lambda, 302)->compact()) << lambda;
        EXPECT_TRUE(makeEngine(lambda, 301)->compact()) << lambda;
    }
    EXPECT_TRUE(makeEngine(201)->compact()); // one band: no spectral bands
}

TEST(KtsEngine, BlockGeometryAndGains)
{
    struct Case
    {
        long lambda, quality, block;
    };
    for (const Case c : {Case {200, 303, 455}, Case {200, 301, 683}, Case {200, 300, 1024}, Case {201, 300, 512},
             Case {201, 303, 341}, Case {203, 303, 684}, Case {203, 300, 1024}, Case {205, 302, 680}}) {
        EXPECT_EQ(makeEngine(c.lambda, c.quality)->blockLength(), c.block) << c.lambda << "/" << c.quality;
    }
    auto compact = makeEngine(203, 302);
    // Real division: every band overlap-adds to the same level.
    EXPECT_FLOAT_EQ(compact->bandGain(0), 171.0f / 4096.0f);
    EXPECT_FLOAT_EQ(compact->bandGain(3), 171.0f / 1024.0f);
    // The spectral bands hop by the same share of their own frame: 684, 684, 342, 171.
    auto ehq = makeEngine(203);
    EXPECT_FLOAT_EQ(ehq->bandGain(0), 684.0f / 4096.0f);
    EXPECT_FLOAT_EQ(ehq->bandGain(2), 342.0f / 2048.0f);
    EXPECT_FLOAT_EQ(ehq->bandGain(3), 171.0f / 1024.0f);
    ehq->setProperty(103, 1); // compact support on again: the common hop
    EXPECT_FLOAT_EQ(ehq->bandGain(0), 171.0f / 4096.0f);
    EXPECT_FLOAT_EQ(makeEngine(200)->bandGain(0), 2.25f);
    EXPECT_FLOAT_EQ(makeEngine(200, 301)->bandGain(0), 1.5f);
    EXPECT_FLOAT_EQ(makeEngine(202, 301)->bandGain(1), 1.0f / 6.0f);
}

TEST(KtsEngine, AlignmentOffsetsFollowTheStretch)
{
    struct Case
    {
        long lambda;
        long quality;
        long double time;
        int64_t offsets[4];
    };
    // Compact bands: the stretch-weighted offsets. Spectral bands (EHQ at Best): N_b / 2 (1 / s - 1)
    // each. One band: 5/8 N (1 / s - 1), see test_ktstiming.cpp.
    for (const Case& c :
        {Case {203, 302, 2, {-1453, -1453, -726, -363}}, Case {203, 302, 0.5L, {2252, 2252, 1126, 563}},
            Case {203, 302, 1, {0, 0, 0, 0}}, Case {203, 302, 1.25L, {-725, -725, -362, -181}},
            Case {203, 303, 2, {-1024, -1024, -512, -256}}, Case {203, 303, 0.5L, {2048, 2048, 1024, 512}},
            Case {203, 303, 1, {0, 0, 0, 0}}, Case {200, 303, 2, {-1280}}, Case {200, 303, 0.5L, {2560}}}) {
        auto e = makeEngine(c.lambda, c.quality);
        e->setProperty(101, c.time);
        for (long b = 0; b < e->bandCount(); ++b)
            EXPECT_EQ(e->alignmentOffset(b), c.offsets[b])
                << c.lambda << "/" << c.quality << " time " << static_cast<double>(c.time);
    }
    auto e = makeEngine(203, 302);
    e->setProperty(100, 2); // pitch counts the same as time
    EXPECT_EQ(e->alignmentOffset(0), -1453);
    e->setProperty(42, 0); // recomputed even after an unknown id
    EXPECT_EQ(e->alignmentOffset(3), -363);
    EXPECT_FLOAT_EQ(KtsEngine::stretchWeight(0.1f), 1.1f);
    EXPECT_FLOAT_EQ(KtsEngine::stretchWeight(3.0f), 0.71f);
    EXPECT_FLOAT_EQ(KtsEngine::stretchWeight(1.025f), 0.075f);
}

TEST(KtsEngine, PropertiesClampStoreAndAnswer)
{
    auto e = makeEngine(203);
    struct Case
    {
        long id;
        long double set;
        long result;
        long double get;
    };
    for (const Case c : {Case {100, 12, 0, 10}, Case {100, 0.01L, 0, 0.1L}, Case {101, 0.01L, 0, 0.1L},
             Case {102, 3, 0, 3}, Case {104, 5000, 0, 4096}, Case {104, 1000, 0, 1000}, Case {105, 5, -7, 65536},
             Case {106, 5, -7, 0}, Case {108, 1, -7, 1}, Case {109, -200, 0, -90}, Case {400, 450, -7, 450},
             Case {401, 30, -7, 20}, Case {500, 1, -7, 1}, Case {501, 440, -7, 0}, Case {42, 1, -1, 0}}) {
        EXPECT_EQ(e->setProperty(c.id, c.set), c.result) << c.id;
        EXPECT_NEAR(static_cast<double>(e->getProperty(c.id)), static_cast<double>(c.get), 1e-4) << c.id;
    }
    e->setProperty(109, 30);
    EXPECT_NEAR(static_cast<double>(e->getProperty(109)), 24.0, 1e-4);

    // NaN is refused and the old value kept.
    e->setProperty(101, 1.5L);
    EXPECT_EQ(e->setProperty(101, NAN), -1);
    EXPECT_EQ(e->getProperty(101), 1.5L);

    // Compact support: switching on and off again leaves the window weight as it was (Best starts
    // on the spectral path, with the weight doubled against the compact frames' level).
    EXPECT_FLOAT_EQ(e->windowWeight(), 1.2f);
    e->setProperty(103, 1);
    EXPECT_FLOAT_EQ(e->windowWeight(), 0.6f);
    e->setProperty(103, 0);
    EXPECT_FLOAT_EQ(e->windowWeight(), 1.2f);
    auto better = makeEngine(203, 302);
    EXPECT_FLOAT_EQ(better->windowWeight(), 0.6f);
    better->setProperty(103, 0);
    EXPECT_FLOAT_EQ(better->windowWeight(), 1.2f);
    auto hq = makeEngine(200);
    EXPECT_EQ(hq->setProperty(103, 1), 0);
    EXPECT_FALSE(hq->compact());

    // One-band layouts take the pitch-correction settings.
    auto one = makeEngine(201);
    EXPECT_EQ(one->setProperty(400, 450), -7); // correction still off
    EXPECT_EQ(one->setProperty(108, 1), 0);
    EXPECT_EQ(one->setProperty(400, 450), 0);
    EXPECT_EQ(one->setProperty(501, 300), 0);
    EXPECT_EQ(one->getProperty(501), 0); // nothing measured yet: 0, not rate / 0
}

TEST(KtsEngine, ConstantCpuWarningOnlyAfterStartUp)
{
    ktstest::Source src;
    src.sample = ktstest::sine(440);
    src.length = 44100;
    auto e = makeEngine(200, 303, 44100, 2, ktstest::Source::read);
    testing::internal::CaptureStdout();
    e->setProperty(107, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    std::vector<float> l(8192), r(8192);
    float* out[2] = {l.data(), r.data()};
    e->process(out, 8192, &src);
    EXPECT_FALSE(e->startingUp());
    testing::internal::CaptureStdout();
    e->setProperty(107, 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("kKtsPropertyUseConstantCpuPitchShift should only be set"),
        std::string::npos);
    // A factor change after the start-up marks the stream as changed, for good.
    EXPECT_FALSE(e->streamChanged());
    e->setProperty(101, 1.1L);
    EXPECT_TRUE(e->streamChanged());
    e->reset(true);
    EXPECT_TRUE(e->streamChanged());
}

// The band masks of a multi-band layout are complementary: the bands of a frame add up to the
// Welch-windowed frame (DC halved, above the top ramp cut).
TEST(KtsEngine, BandsAddUpToTheWindowedFrame)
{
    auto e = makeEngine(203);
    // A fresh engine is starting up: the first half of the window is flat, the second half Welch.
    std::vector<float> frame(4096), sum(4096, 0.0f);
    for (long j = 0; j < 4096; ++j)
        frame[j] = static_cast<float>(std::sin(2 * M_PI * 1000 * j / 44100.0)
            + 0.5 * std::sin(2 * M_PI * 290 * j / 44100.0) + 0.3 * std::sin(2 * M_PI * 2690 * j / 44100.0));
    // Bands 0 and 1 are 4096 long; the whole frame fits them.
    for (long b = 0; b < 4; ++b) {
        std::vector<float> x(frame.begin(), frame.begin() + e->bandSize(b));
        x.resize(4096, 0.0f);
        e->prepareBand(x.data(), b);
        if (e->bandSize(b) == 4096)
            for (long j = 0; j < 4096; ++j)
                sum[j] += x[j];
    }
    // Only bands 0 and 1 were summed: compare with the frame band-limited to 0..1300 Hz, which for
    // this signal is the 290 Hz and 1000 Hz parts under the start-up window (flat first half).
    double err = 0, ref = 0;
    for (long j = 2048; j < 4096; ++j) {
        const float r = 1.0f - std::pow((j - 2048) / 2048.0f, 2.0f);
        const float want = r
            * static_cast<float>(
                std::sin(2 * M_PI * 1000 * j / 44100.0) + 0.5 * std::sin(2 * M_PI * 290 * j / 44100.0));
        err += (sum[j] - want) * (sum[j] - want);
        ref += want * want;
    }
    EXPECT_LT(10 * std::log10(err / ref), -30.0);
}

TEST(KtsEngine, PeriodSearchFindsThePeriod)
{
    auto e = makeEngine(203);
    std::vector<float> quiet(4096, 0.0f);
    EXPECT_EQ(e->measurePeriod(quiet.data(), 0), 512.0f); // silence: the first lag tried
    std::vector<float> tone(4096);
    for (long j = 0; j < 4096; ++j) {
        const long k = j % 600; // exactly periodic in float
        tone[j] = static_cast<float>(std::sin(2 * M_PI * k / 600.0) + 0.3 * std::sin(6 * M_PI * k / 600.0));
    }
    // One band without preparation: the frame is the raw mix. The period is refined to a fraction
    // of a sample around the best whole lag.
    auto one = makeEngine(201);
    EXPECT_NEAR(one->measurePeriod(tone.data(), 0), 600.0f, 0.3f);
    std::vector<float> slow(2048);
    for (long j = 0; j < 2048; ++j)
        slow[j] = static_cast<float>(std::sin(2 * M_PI * j / 333.4) + 0.3 * std::sin(6 * M_PI * j / 333.4));
    const float p = one->measurePeriod(slow.data(), 0); // any whole multiple is a period
    EXPECT_NEAR(p / std::round(p / 333.4f), 333.4f, 0.1f);

    // The band layouts search the low bands coarsely first (lags a few samples apart, then every
    // lag around the best few): on each band's own kind of content the period still comes out
    // to a fraction of a sample. The frames carry the preparation's window, which a fresh engine
    // (starting up) leaves off the first half.
    struct BandCase
    {
        long band;
        double period;     // samples
        double harmonic3;  // level of the third harmonic
    };
    for (const BandCase bc : {BandCase {0, 600.0, 0.3}, BandCase {0, 911.3, 0.5}, BandCase {1, 333.4, 0.3},
             BandCase {1, 97.25, 0.0}, BandCase {2, 270.6, 0.0}, BandCase {3, 301.7, 0.4}}) {
        SCOPED_TRACE(testing::Message() << "band " << bc.band << ", period " << bc.period);
        const long nb = e->bandSize(bc.band);
        std::vector<float> y(static_cast<size_t>(nb));
        for (long j = 0; j < nb; ++j) {
            const double ph = 2 * M_PI * static_cast<double>(j) / bc.period;
            const float w = j < nb / 2 ? 1.0f : KtsEngine::welch(j * (4096 / nb));
            y[static_cast<size_t>(j)]
                = w * static_cast<float>(std::sin(ph) + bc.harmonic3 * std::sin(3 * ph + 0.4));
        }
        ASSERT_TRUE(e->startingUp());
        const float p = e->measurePeriod(y.data(), bc.band);
        const double whole = std::max(1.0, std::round(p / bc.period)); // any whole multiple is a period
        EXPECT_NEAR(p / whole, bc.period, 0.05 * whole) << "found " << p;
    }

    std::vector<float> z(512, 0.0f), corr(64);
    for (long j = 0; j < 256; ++j)
        z[j] = static_cast<float>(std::sin(2 * M_PI * j / 20.5));
    EXPECT_NEAR(KtsEngine::detectPeriod(512, z.data(), corr.data()), 20.5f, 0.6f);
    std::vector<float> flat(100, 1.0f);
    KtsEngine::biquadLowPass(flat.data(), 100, 30000, 0.7f, 44100, 0); // cutoff held below Nyquist
    EXPECT_TRUE(std::isfinite(flat[99]));
}

TEST(KtsEngine, StepsMakeBlocksOfTheExpectedLength)
{
    ktstest::Source src;
    src.sample = ktstest::sine(440);
    src.length = 44100;
    auto hq = makeEngine(200, 303, 44100, 2, ktstest::Source::read);
    std::vector<std::vector<float>> buffers(2, std::vector<float>(41088));
    float* blocks[2] = {buffers[0].data(), buffers[1].data()};
    EXPECT_EQ(hq->processStep(blocks, &src), 455);
    // A pitch changed once the input has started goes through the output resampling, from the
    // next block: a raised one gives 227 and 228 in turn at pitch 2, less in the first block what
    // the resampling's delay grows by (16 frames of its input more, 8 of its output).
    hq->setProperty(100, 2);
    EXPECT_EQ(hq->inputBlockSize(), 228);
    long raised = 0;
    for (int k = 0; k < 4; ++k) {
        const long n = hq->processStep(blocks, &src);
        if (k > 0) {
            EXPECT_TRUE(n == 227 || n == 228) << "block " << k << ": " << n;
        }
        raised += n;
    }
    EXPECT_EQ(raised, 910 - 8);
    EXPECT_FALSE(hq->resamplingInput());
    // A lowered pitch resamples the blocks: 455 / 0.75 = 606.67 frames each over the long run,
    // and the first makes up for the 16 frames the delay shrinks by (21.3 of its output).
    hq->setProperty(100, 0.75L);
    long total = 0;
    for (int k = 0; k < 6; ++k) {
        const long n = hq->processStep(blocks, &src);
        if (k > 0) {
            EXPECT_TRUE(n >= 605 && n <= 608) << n;
        }
        total += n;
    }
    EXPECT_FALSE(hq->resamplingInput());
    EXPECT_NEAR(total, 3640 + 21, 1);

    src.position = 0;
    auto ehq = makeEngine(203, 303, 44100, 2, ktstest::Source::read);
    EXPECT_EQ(ehq->processStep(blocks, &src), 684);
    EXPECT_EQ(ehq->inputBlockSize(), 680);

    // A raised pitch in force when the input starts (after a reset) is applied to the input on its
    // way in: the blocks keep their length, and each takes that many of the caller's frames.
    hq->setProperty(100, 2);
    hq->reset(true);
    EXPECT_EQ(hq->inputBlockSize(), 455);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(hq->processStep(blocks, &src), 455) << "block " << k;
    EXPECT_TRUE(hq->resamplingInput());
    EXPECT_EQ(hq->inputRatio(), 2.0L);
    // Lowered later, the rest of the pitch goes through the output resampling: 455 x 2 x 0.5.
    hq->setProperty(100, 0.5L);
    EXPECT_EQ(hq->inputBlockSize(), 1820);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(hq->processStep(blocks, &src), 1820) << "block " << k;
    EXPECT_TRUE(hq->resamplingInput());
}
