// SPDX-License-Identifier: GPL-3.0-or-later
// The vector layer: argument order, strides and the transform packing the engine relies on.

#include "platform/vdsp/vdspfft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

TEST(Vdsp, PairsSplitAndJoinWithStrides)
{
    const float c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    float re[4] = {}, im[4] = {};
    vdsp::SplitComplex z {re, im};
    // Interleaved strides count floats, not pairs, so 4 takes c[0], c[1] and then c[4], c[5],
    // giving re 1, 5 and im 2, 6.
    vdsp::ctoz(c, 4, z, 1, 2); // every second pair
    EXPECT_EQ(re[0], 1);
    EXPECT_EQ(im[0], 2);
    EXPECT_EQ(re[1], 5);
    EXPECT_EQ(im[1], 6);
    float back[8] = {};
    // Stride 2 on the way back sets the pairs side by side, so back starts 1, 2, 5, 6.
    vdsp::ztoc(z, 1, back, 2, 2);
    EXPECT_EQ(back[0], 1);
    EXPECT_EQ(back[1], 2);
    EXPECT_EQ(back[2], 5);
    EXPECT_EQ(back[3], 6);
}

TEST(Vdsp, PolarAndRectInPlace)
{
    float v[4] = {3, 4, 0, -2};
    // Source and destination are the same array, so both halves of a pair must be read before
    // either is overwritten. (3, 4) becomes magnitude 5 and phase 0.927, (0, -2) becomes 2 and
    // -pi/2.
    vdsp::polar(v, 2, v, 2, 2);
    EXPECT_FLOAT_EQ(v[0], 5);
    EXPECT_NEAR(v[1], std::atan2(4.0f, 3.0f), 3e-6);
    EXPECT_FLOAT_EQ(v[2], 2);
    EXPECT_NEAR(v[3], -static_cast<float>(M_PI) / 2, 3e-6);
    vdsp::rect(v, 2, v, 2, 2);
    EXPECT_NEAR(v[0], 3, 2e-5); // the phase is good to about 2e-6 rad
    EXPECT_NEAR(v[1], 4, 2e-5);
    EXPECT_NEAR(v[2], 0, 2e-5);
    EXPECT_NEAR(v[3], -2, 2e-5);
}

// The phase of polar() comes from a polynomial: it must match atan2 closely in every quadrant.
TEST(Vdsp, FastAtan2MatchesTheLibrary)
{
    double worst = 0;
    for (int i = 0; i < 3600; ++i) {
        // Steps of 0.1 degree, offset by half a step, so the sweep never lands exactly on an axis;
        // the axes and the origin are checked separately below.
        const double angle = -M_PI + 2 * M_PI * (i + 0.5) / 3600.0;
        // The angle must not depend on the magnitude. At 1e-20 the squares are about 1e-40, below
        // the smallest normal float, so a method that squares its inputs would lose precision
        // here.
        for (float r : {1e-20f, 0.5f, 3e4f}) {
            const float x = r * static_cast<float>(std::cos(angle));
            const float y = r * static_cast<float>(std::sin(angle));
            worst = std::max(worst, static_cast<double>(std::fabs(vdsp::atan2Fast(y, x) - std::atan2(y, x))));
        }
    }
    EXPECT_LT(worst, 3e-6);
    // The origin has no direction, and a plain ratio would be 0/0; the result is pinned to exactly
    // 0, as the library gives for positive zeros.
    EXPECT_EQ(vdsp::atan2Fast(0.0f, 0.0f), 0.0f);
    EXPECT_NEAR(vdsp::atan2Fast(0.0f, -1.0f), static_cast<float>(M_PI), 1e-6);
    EXPECT_NEAR(vdsp::atan2Fast(1.0f, 0.0f), static_cast<float>(M_PI / 2), 1e-6);
}

TEST(Vdsp, SmallPhaseRectMatchesTheLibrary)
{
    std::vector<float> v;
    for (int i = 0; i <= 4000; ++i) {
        v.push_back(2.0f);
        // Pairs are magnitude then phase, the phase rising in steps of 0.02 rad over several full
        // turns, so the reduction to one turn is exercised on both signs.
        v.push_back(-40.0f + 80.0f * i / 4000.0f); // +-40 rad
    }
    std::vector<float> out(v.size());
    vdsp::rectSmallPhase(v.data(), 2, out.data(), 2, v.size() / 2);
    double worst = 0;
    for (size_t k = 0; k < v.size() / 2; ++k) {
        worst = std::max(worst, std::fabs(out[2 * k] - 2.0 * std::cos(v[2 * k + 1])));
        worst = std::max(worst, std::fabs(out[2 * k + 1] - 2.0 * std::sin(v[2 * k + 1])));
    }
    EXPECT_LT(worst, 2e-5); // float phase of up to 40 rad, times the magnitude 2
}

TEST(Vdsp, ArithmeticKeepsTheLibraryArgumentOrder)
{
    float e[3] = {2, 4, 0.0001f};
    const float f[3] = {8, 2, 1};
    const float lo = 0.001f, hi = 3.0f;
    // The bounds go in by pointer. Clipping turns e into 2, 3, 0.001, which also gives the
    // division below its nonzero divisors.
    vdsp::vclip(e, 1, &lo, &hi, e, 1, 3);
    EXPECT_FLOAT_EQ(e[1], 3.0f);
    EXPECT_FLOAT_EQ(e[2], 0.001f);
    vdsp::vdiv(e, 1, f, 1, e, 1, 3); // the first argument is the divisor: e := f / e
    EXPECT_FLOAT_EQ(e[0], 4.0f);
    EXPECT_FLOAT_EQ(e[1], 2.0f / 3.0f);

    float x[6] = {1, 1, 1, 1, 1, 1};
    const float two = 2;
    // The elements between the strides must stay untouched: x[0], x[2] and x[4] double while x[1]
    // keeps its 1.
    vdsp::vsmul(x, 2, &two, x, 2, 3); // every second float
    EXPECT_EQ(x[0], 2);
    EXPECT_EQ(x[1], 1);
    EXPECT_EQ(x[4], 2);

    const float a[2] = {1, 2}, b[2] = {3, 4}, c[2] = {5, 6}, d[2] = {7, 8};
    float m[2] = {};
    // Sum of two products per element, a*b + c*d: 3 + 35 = 38, then 8 + 48 = 56.
    vdsp::vmma(a, 1, b, 1, c, 1, d, 1, m, 1, 2);
    EXPECT_EQ(m[0], 1 * 3 + 5 * 7);
    EXPECT_EQ(m[1], 2 * 4 + 6 * 8);
    vdsp::vmul(a, 1, b, 1, m, 1, 2);
    EXPECT_EQ(m[1], 8);
    vdsp::vclr(m, 1, 2);
    EXPECT_EQ(m[0], 0);

    const float t[5] = {1, 7, 3, 7, 2};
    float best = 0;
    // Starts outside the array, so an index that is never written fails the check.
    std::size_t at = 99;
    vdsp::maxvi(t, 1, &best, &at, 5);
    EXPECT_EQ(best, 7);
    EXPECT_EQ(at, 1u); // first occurrence on ties
}

// The real transform gives twice the DFT in packed form and its inverse m times the signal.
TEST(Vdsp, RealTransformPackingAndScale)
{
    const int log2n = 5;
    const int m = 1 << log2n;
    std::vector<float> x(m);
    for (int j = 0; j < m; ++j)
        x[j] = std::sin(0.7f * j) + 0.25f * std::cos(2.3f * j) + 0.1f;
    std::vector<float> re(m / 2), im(m / 2);
    vdsp::SplitComplex z {re.data(), im.data()};
    // The real signal is passed as half as many complex values: even samples go to re, odd ones to
    // im, 16 of each for m = 32.
    vdsp::ctoz(x.data(), 2, z, 1, m / 2);
    vdsp::FftSetup setup(log2n);
    ASSERT_TRUE(setup.valid());
    ASSERT_TRUE(setup.realInPlace(z, log2n, vdsp::kFftForward));
    // Bins 0 to 16 are 17 values for 16 slots. Bins 0 and 16 of a real signal have no imaginary
    // part, so bin 16 is stored in im[0].
    for (int k = 0; k <= m / 2; ++k) {
        std::complex<double> X = 0;
        for (int j = 0; j < m; ++j)
            X += static_cast<double>(x[j]) * std::polar(1.0, -2.0 * M_PI * j * k / m);
        if (k == 0) {
            EXPECT_NEAR(re[0], 2 * X.real(), 1e-4);
        } else if (k == m / 2) {
            EXPECT_NEAR(im[0], 2 * X.real(), 1e-4);
        } else {
            EXPECT_NEAR(re[k], 2 * X.real(), 1e-4);
            EXPECT_NEAR(im[k], 2 * X.imag(), 1e-4);
        }
    }
    // Runs on the forward result as it stands, so a round trip scales by 2m, here 64, which a
    // caller has to divide out.
    ASSERT_TRUE(setup.realInPlace(z, log2n, vdsp::kFftInverse));
    std::vector<float> y(m);
    vdsp::ztoc(z, 1, y.data(), 2, m / 2);
    for (int j = 0; j < m; ++j)
        EXPECT_NEAR(y[j], 2.0f * m * x[j], 1e-3);                     // 2X in, inverse gives m times: 2m x
    EXPECT_FALSE(setup.realInPlace(z, log2n + 1, vdsp::kFftForward)); // other sizes are refused
}

TEST(Vdsp, ComplexTransformIsUnscaledBothWays)
{
    const int log2n = 3;
    const int m = 8;
    std::vector<float> re(m), im(m);
    // An impulse at 0 would give 1 in each bin and hide the transform's direction. At 1, bin 2 is
    // -i going forward and +i with the sign reversed.
    re[1] = 1.0f; // impulse at 1
    vdsp::SplitComplex z {re.data(), im.data()};
    vdsp::FftSetup setup(log2n);
    ASSERT_TRUE(setup.complexInPlace(z, log2n, vdsp::kFftForward));
    for (int k = 0; k < m; ++k) {
        EXPECT_NEAR(re[k], std::cos(-2 * M_PI * k / m), 1e-6);
        EXPECT_NEAR(im[k], std::sin(-2 * M_PI * k / m), 1e-6);
    }
    // The eight unit bins add in phase at index 1, giving 8, and cancel at index 0.
    ASSERT_TRUE(setup.complexInPlace(z, log2n, vdsp::kFftInverse));
    EXPECT_NEAR(re[1], m, 1e-5);
    EXPECT_NEAR(re[0], 0, 1e-5);
}
