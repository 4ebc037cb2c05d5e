// SPDX-License-Identifier: GPL-3.0-or-later
// KtsResampler: filter design, delay, ratio, block continuity and the capacity bound.

#include "kts/ktsresampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(KtsResampler, DesignsByQuality)
{
    struct Case
    {
        int quality;
        long phases, taps, length;
    };
    for (const Case c :
        {Case {300, 100, 4, 411}, Case {302, 100, 4, 411}, Case {303, 500, 6, 3291}, Case {999, 500, 6, 3291}}) {
        KtsResampler r(c.quality);
        r.init(1, 1);
        EXPECT_EQ(r.phases(), c.phases) << c.quality;
        EXPECT_EQ(r.taps(), c.taps) << c.quality;
        EXPECT_EQ(r.designedLength(), c.length) << c.quality;
        for (long p = 0; p < r.phases(); p += 37) {
            float sum = 0;
            for (long t = 0; t < r.taps(); ++t)
                sum += r.coefficient(p, t);
            EXPECT_NEAR(sum, 1.0f, 0.02f) << "phase " << p; // each phase passes DC at about unity
        }
    }
    EXPECT_NEAR(KtsResampler::besselI0(0.0f), 1.0f, 1e-7);
    EXPECT_NEAR(KtsResampler::besselI0(2.0f), 2.2795853f, 1e-5);
    float beta = 0;
    EXPECT_EQ(KtsResampler::kaiserDesign(60.0f, 0.0088f, &beta), 411);
    EXPECT_NEAR(beta, 5.652158f, 1e-5);
    KtsResampler::kaiserDesign(30.0f, 0.1f, &beta);
    EXPECT_NEAR(beta, 0.5842f * std::pow(9.0f, 0.4f) + 0.07886f * 9.0f, 1e-5);
}

TEST(KtsResampler, RatioOneDelaysByHalfTheTaps)
{
    for (int quality : {300, 303}) {
        KtsResampler r(quality);
        r.init(1, 1);
        std::vector<float> in(64, 0.0f), out(128, -1.0f);
        in[10] = 1.0f;
        long written = 0;
        r.resample(in.data(), out.data(), 64, &written, -1, false);
        ASSERT_EQ(written, 64);
        const long delay = r.taps() / 2;
        for (long i = 0; i < 64; ++i)
            EXPECT_NEAR(out[i], i == 10 + delay ? 1.0f : 0.0f, 1e-6) << "quality " << quality << " i " << i;
    }
}

TEST(KtsResampler, BlocksResampleLikeOnePieceAndCountsAgree)
{
    for (long double ratio : {0.5L, 1.0L / 1.3L, 2.0L, 1.7L}) {
        KtsResampler whole(303), parts(303);
        whole.init(ratio, 1);
        parts.init(ratio, 1);
        std::vector<float> in(4000);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = std::sin(0.05f * i);
        EXPECT_EQ(whole.outputSamplesFrom(4000), whole.outputSamplesFrom(4000)); // no state change
        const long predicted = whole.outputSamplesFrom(4000);
        std::vector<float> a(20000), b(20000);
        long na = 0;
        whole.resample(in.data(), a.data(), 4000, &na, -1, false);
        EXPECT_EQ(na, predicted);
        EXPECT_NEAR(static_cast<double>(na), 4000.0 / static_cast<double>(ratio), 2.0);
        long nb = 0;
        for (long at = 0; at < 4000;) {
            const long step = std::min(4000 - at, 171 + at % 300);
            long got = 0;
            parts.resample(in.data() + at, b.data() + nb, step, &got, -1, false);
            nb += got;
            at += step;
        }
        ASSERT_EQ(na, nb);
        for (long i = 0; i < na; ++i)
            ASSERT_EQ(a[i], b[i]) << i;
    }
    KtsResampler r(303);
    r.init(2, 1);
    EXPECT_EQ(r.inputSamplesFor(10), 18); // inputs taken between the first and the tenth output
}

// A bounded call stores at most `capacity` outputs and reports exactly that many.
TEST(KtsResampler, CapacityBoundsTheOutputsWritten)
{
    KtsResampler r(300);
    r.init(1, 2); // two outputs per input
    std::vector<float> in(8, 0.5f), out(16, -7.0f);
    long written = 0;
    r.resample(in.data(), out.data(), 8, &written, 3, false);
    EXPECT_EQ(written, 3);
    EXPECT_EQ(out[3], -7.0f);
}

TEST(KtsResampler, ResetAndLeadIn)
{
    KtsResampler r(300);
    r.init(1, 1);
    std::vector<float> ones(16, 1.0f), out(32);
    long n = 0;
    r.resample(ones.data(), out.data(), 16, &n, -1, false);
    r.reset(false); // keeps the history
    r.resample(ones.data(), out.data(), 1, &n, -1, false);
    EXPECT_NEAR(out[0], 1.0f, 0.02f);
    r.reset(true); // silent history
    r.resample(ones.data(), out.data(), 4, &n, -1, false);
    EXPECT_EQ(out[0], 0.0f); // only the current sample, on the prototype's zero tap
    r.reset(true);
    r.resample(ones.data(), out.data(), 16, &n, -1, true);
    EXPECT_EQ(n, 16 - (r.taps() / 2 + 1));
}

TEST(KtsResampler, SixteenBitForms)
{
    KtsResampler r(300);
    r.init(1, 1);
    std::vector<short> in(16, 32767), out(16);
    in[0] = -32768;
    long n = 0;
    r.resample16(in.data(), out.data(), 16, &n);
    EXPECT_EQ(n, 16);
    for (short v : out)
        EXPECT_GE(v, -32768);
    const short src[5] = {0, 100, 200, 300, 400};
    short dst[4] = {};
    KtsResampler::interpolateLinear16(src, dst, 5, 4);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[3], 300);
}

// Wide-band mode (the engine's pitch change): flat pass band up to 17 kHz at 44.1 kHz whichever way
// the ratio goes, and with fewer outputs than inputs what lies above the output's Nyquist frequency
// is filtered out instead of folding back (before, a 15 kHz tone decimated by 2 came out at
// 14.1 kHz almost at full level).
TEST(KtsResampler, WidebandKeepsThePassBandAndStopsAliases)
{
    struct Case
    {
        double ratio; // inputs per output
        double hz;    // input tone (at 44.1 kHz)
        double minDb, maxDb; // output level of the tone (at hz x ratio once played at the input rate)
        bool alias;          // measure at the folded frequency 44100 - hz x ratio instead
    };
    const Case cases[] = {
        {0.5, 1000, -0.1, 0.1, false}, {0.5, 16000, -0.1, 0.1, false}, {0.75, 16500, -0.15, 0.1, false},
        {1.5, 5000, -0.1, 0.1, false}, {2.0, 8000, -0.1, 0.1, false}, {2.0, 15000, -200, -60, true},
        {1.5, 20000, -200, -60, true}, {3.0, 12000, -200, -60, true}};
    for (const Case& c : cases) {
        KtsResampler rs(303);
        ASSERT_TRUE(rs.setWideband(true));
        rs.init(c.ratio, 1.0L);
        const long n = 1 << 16;
        std::vector<float> in(static_cast<size_t>(n)), out(static_cast<size_t>(2.5 * n) + 64);
        for (long i = 0; i < n; ++i)
            in[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * c.hz * i / 44100.0));
        long made = 0;
        rs.resample(in.data(), out.data(), n, &made, static_cast<long>(out.size()), false);
        ASSERT_GT(made, 8192);
        const double outHz = c.alias ? 44100.0 - c.hz * c.ratio : c.hz * c.ratio;
        // Amplitude at outHz by a Hann-windowed correlation over the steady part.
        const long from = 1024, to = made - 1024;
        double re = 0, im = 0, wsum = 0;
        for (long i = from; i < to; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * (i - from) / (to - from));
            const double ph = 2.0 * M_PI * outHz * i / 44100.0;
            re += w * out[static_cast<size_t>(i)] * std::cos(ph);
            im += w * out[static_cast<size_t>(i)] * std::sin(ph);
            wsum += w;
        }
        const double amplitude = 2.0 * std::sqrt(re * re + im * im) / wsum;
        const double db = 20.0 * std::log10(amplitude / 0.5 + 1e-12);
        EXPECT_GE(db, c.minDb) << "ratio " << c.ratio << ", " << c.hz << " Hz" << (c.alias ? " (alias)" : "");
        EXPECT_LE(db, c.maxDb) << "ratio " << c.ratio << ", " << c.hz << " Hz" << (c.alias ? " (alias)" : "");
    }
}
