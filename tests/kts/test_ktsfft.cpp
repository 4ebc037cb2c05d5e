// SPDX-License-Identifier: GPL-3.0-or-later
// KtsFft / KtsFftFrontEnd: forward is the plain DFT, inverse its exact inverse, in both layouts.

#include "kts/ktsfftfrontend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {
std::vector<float> testSignal(int m)
{
    std::vector<float> x(m);
    for (int j = 0; j < m; ++j)
        x[j] = std::sin(0.37f * j * j) * 0.5f + 0.1f;
    return x;
}
} // namespace

TEST(KtsFft, PackedForwardIsThePlainDft)
{
    const int log2 = 6, m = 64;
    KtsFft fft(m);
    ASSERT_TRUE(fft.valid());
    auto x = testSignal(m);
    auto y = x;
    fft.forwardReal(y.data(), log2);
    for (int k = 0; k <= m / 2; ++k) {
        // The reference sum is kept in double so that its own rounding stays far below the 1e-4
        // tolerance applied to the float result.
        std::complex<double> X = 0;
        for (int j = 0; j < m; ++j)
            X += static_cast<double>(x[j]) * std::polar(1.0, -2.0 * M_PI * j * k / m);
        // For real input, bins 0 and m / 2 have no imaginary part, so the two share the first pair
        // and all m / 2 + 1 bins fit in m floats. Bin 5 sits at y[10] and y[11], while bin 32 is
        // the single value y[1].
        if (k == 0) {
            EXPECT_NEAR(y[0], X.real(), 1e-4);
        } else if (k == m / 2) {
            EXPECT_NEAR(y[1], X.real(), 1e-4);
        } else {
            EXPECT_NEAR(y[2 * k], X.real(), 1e-4);
            EXPECT_NEAR(y[2 * k + 1], X.imag(), 1e-4);
        }
    }
    // The forward sum is unscaled, so getting x back without a correction here means the inverse
    // has to carry the factor 1 / m.
    fft.inverseReal(y.data(), log2);
    for (int j = 0; j < m; ++j)
        EXPECT_NEAR(y[j], x[j], 1e-5);

    std::vector<float> packed(m), back(m);
    fft.forwardRealOutOfPlace(x.data(), packed.data(), log2);
    fft.inverseRealOutOfPlace(packed.data(), back.data(), log2);
    for (int j = 0; j < m; ++j)
        EXPECT_NEAR(back[j], x[j], 1e-5);
}

TEST(KtsFft, ConstantAndCosine)
{
    const int log2 = 10, m = 1024;
    KtsFft fft(m);
    std::vector<float> c(m, 0.75f);
    fft.forwardReal(c.data(), log2);
    EXPECT_NEAR(c[0], m * 0.75f, 1e-2);
    // Starting at 1 takes in c[1], the packed Nyquist value, which must vanish for a constant just
    // like the other bins.
    for (int i = 1; i < m; ++i) {
        ASSERT_NEAR(c[i], 0.0f, 1e-3) << i;
    }

    const int k = 37;
    std::vector<float> x(m);
    for (int j = 0; j < m; ++j)
        x[j] = 0.5f * static_cast<float>(std::cos(2.0 * M_PI * k * j / m));
    fft.forwardReal(x.data(), log2);
    // A cosine of amplitude 0.5 splits evenly between bins 37 and -37, giving 0.5 * 1024 / 2 = 256
    // at x[74]. Its phase is zero, so x[75] is checked as zero in the loop below.
    EXPECT_NEAR(x[2 * k], 0.5f * m / 2, 1e-2);
    for (int i = 2; i < m; ++i) {
        if (i != 2 * k) {
            ASSERT_NEAR(x[i], 0.0f, 2e-3) << i;
        }
    }
}

TEST(KtsFftFrontEnd, NyquistMovesToIndexNAndBack)
{
    const int m = 256;
    KtsFftFrontEnd fe(m);
    // Only m samples go in, but the spectrum reaches index m + 1, so a buffer of m floats would be
    // overrun.
    std::vector<float> x(2 * m, 0.0f);
    for (int j = 0; j < m; ++j)
        x[j] = (j % 2 ? -1.0f : 1.0f) * 0.25f + 0.5f; // Nyquist plus DC
    auto original = std::vector<float>(x.begin(), x.begin() + m);
    fe.forward(x.data(), m);
    EXPECT_EQ(fe.log2Size(), 8);
    EXPECT_NEAR(x[0], 0.5f * m, 1e-3);
    EXPECT_EQ(x[1], 0.0f);
    EXPECT_NEAR(x[m], 0.25f * m, 1e-3);
    EXPECT_EQ(x[m + 1], 0.0f);
    fe.forward(x.data(), m); // same size again: nothing re-recorded
    EXPECT_EQ(fe.log2Size(), 8);

    std::vector<float> y(2 * m, 0.0f);
    std::copy(original.begin(), original.end(), y.begin());
    fe.forward(y.data(), m);
    fe.inverse(y.data(), m);
    for (int j = 0; j < m; ++j)
        EXPECT_NEAR(y[j], original[j], 1e-5);
}

TEST(KtsFftFrontEnd, ComplexRoundTrip)
{
    const int m = 128;
    KtsFftFrontEnd fe(m);
    std::vector<float> z(2 * m);
    for (int j = 0; j < 2 * m; ++j)
        z[j] = std::cos(0.11f * j * j);
    auto original = z;
    fe.forwardComplex(z.data(), m);
    // z holds 128 complex values as 256 interleaved floats; the exponent passed is the one the
    // front end holds after forwardComplex.
    fe.fft().inverseComplex(z.data(), fe.log2Size());
    for (int j = 0; j < 2 * m; ++j)
        EXPECT_NEAR(z[j], original[j], 1e-4);
}
