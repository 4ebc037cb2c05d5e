// SPDX-License-Identifier: GPL-3.0-or-later
// KtsResampler: filter design, delay, ratio, block continuity and the capacity bound.

#include "kts/ktsresampler.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        // The count queries leave no trace: `parts` is never asked, so the sample-by-sample
        // comparison below fails if a query moved `whole`'s phase.
        for (long count : {1L, 999L, 4000L})
            whole.inputSamplesFor(whole.outputSamplesFrom(count));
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

// At ratio 1 the 16-bit form passes an impulse through unchanged, delayed by taps / 2; the
// interpolation at integer positions leaves every other output exactly 0.
TEST(KtsResampler, SixteenBitImpulseKeepsItsValue)
{
    for (short height : {short(12345), short(-12345), short(32767), short(-32768)}) {
        KtsResampler r(300);
        r.init(1, 1);
        std::vector<short> in(32, 0), out(32, 99);
        in[5] = height;
        long n = 0;
        r.resample16(in.data(), out.data(), 32, &n);
        ASSERT_EQ(n, 32);
        const long at = 5 + r.taps() / 2;
        for (long i = 0; i < 32; ++i) {
            if (i == at)
                EXPECT_NEAR(out[i], height, 1) << "height " << height;
            else
                EXPECT_EQ(out[i], 0) << "height " << height << " i " << i;
        }
    }
}

// A full-scale square wave at a quarter of the sampling rate (+, +, -, -, ...) upsampled by two:
// the outputs halfway between two equal samples ring far past full scale. The 16-bit form gives
// the float form's value, clipped to -32768..32767 and truncated toward zero: never wrapped round.
TEST(KtsResampler, SixteenBitClipsInsteadOfWrapping)
{
    const long count = 256;
    std::vector<short> in16(count);
    std::vector<float> in(count);
    for (long i = 0; i < count; ++i) {
        in16[i] = (i / 2) % 2 == 0 ? 32767 : -32768;
        in[i] = in16[i];
    }
    KtsResampler r16(303), rf(303);
    r16.init(1, 2);
    rf.init(1, 2);
    std::vector<short> out16(2 * count + 8, 0);
    std::vector<float> outf(2 * count + 8, 0.0f);
    long n16 = 0, nf = 0;
    r16.resample16(in16.data(), out16.data(), count, &n16);
    rf.resample(in.data(), outf.data(), count, &nf, -1, false);
    ASSERT_EQ(n16, 2 * count);
    ASSERT_EQ(nf, n16);
    int above = 0, below = 0;
    for (long i = 0; i < n16; ++i) {
        const float y = outf[i];
        if (y > 32767.0f) {
            ++above;
            EXPECT_EQ(out16[i], 32767) << "output " << i << " float " << y;
        } else if (y < -32768.0f) {
            ++below;
            EXPECT_EQ(out16[i], -32768) << "output " << i << " float " << y;
        } else {
            EXPECT_NEAR(out16[i], std::trunc(y), 1.0) << "output " << i;
        }
    }
    // Every fourth output lies between two equal samples (64 each way past the lead-in): the
    // signal does ring past both rails, so the clipping was exercised.
    EXPECT_GT(above, count / 8);
    EXPECT_GT(below, count / 8);
}

// out[i] interpolates between the inputs around i * d, d = (inCount - 1) / outCount, truncated
// toward zero; values worked out by hand.
TEST(KtsResampler, LinearInterpolation16)
{
    struct Case
    {
        std::vector<short> in;
        std::vector<short> expected; // as many outputs as listed
    };
    const Case cases[] = {
        {{0, 100, 200, 300, 400}, {0, 100, 200, 300}}, // d = 1: the inputs themselves
        {{0, 100}, {0, 25, 50, 75}},                   // d = 1/4
        {{0, -101}, {0, -50}},                         // -50.5 truncated toward zero
        {{1000, 2000, 3000}, {1000, 1666, 2333}},      // d = 2/3
    };
    for (const Case& c : cases) {
        std::vector<short> out(c.expected.size() + 1, 77);
        KtsResampler::interpolateLinear16(c.in.data(), out.data(), long(c.in.size()), long(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(out[i], c.expected[i]) << "inputs " << c.in.size() << " output " << i;
        EXPECT_EQ(out.back(), 77) << "wrote past outCount";
    }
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
