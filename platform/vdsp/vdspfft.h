// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Radix-2 FFT setup with the conventions of the vector library the time-stretch engine was written
// against, over FFTW3 single precision. One setup serves exactly one size 2^log2n; all plans and
// work arrays are made in the constructor, so a transform never allocates, locks or plans.
//
// Conventions (m = 2^log2n, X_k = sum_j x_j e^(-2 pi i jk/m)):
//  - realInPlace / realOutOfPlace, forward: m real samples held as m/2 (even, odd) split pairs
//    (realp[k] = x[2k], imagp[k] = x[2k+1]) become 2*X in packed form: realp[0] = 2 X_0,
//    imagp[0] = 2 X_(m/2), realp[k] = 2 Re X_k, imagp[k] = 2 Im X_k for 1 <= k < m/2.
//  - real, inverse: a packed spectrum Y becomes m * x with
//    x_j = (1/m) [Y_0 + Y_(m/2) (-1)^j + 2 sum_(k=1..m/2-1) Re(Y_k e^(+2 pi i jk/m))], in split pairs.
//  - complexInPlace: unscaled, exponent sign -1 forward, +1 inverse.

#include "platform/vdsp/vdspvector.h"

namespace vdsp {

enum FftDirection { kFftForward = 1, kFftInverse = -1 };

class FftSetup
{
public:
    explicit FftSetup(int log2n);
    ~FftSetup();
    FftSetup(const FftSetup&) = delete;
    FftSetup& operator=(const FftSetup&) = delete;

    // False when FFTW could not make a plan; transforms then do nothing.
    bool valid() const { return m_valid; }
    int log2Size() const { return m_log2n; }

    // Each transform returns false (and leaves its output untouched) when log2n is not the
    // setup's own size or the setup is invalid.
    bool realInPlace(const SplitComplex& z, int log2n, FftDirection direction);
    bool realOutOfPlace(const SplitComplex& in, const SplitComplex& out, int log2n, FftDirection direction);
    bool complexInPlace(const SplitComplex& z, int log2n, FftDirection direction);

private:
    bool realTransform(const SplitComplex& in, const SplitComplex& out, FftDirection direction);

    int m_log2n = 0;
    long m_n = 0;
    bool m_valid = false;
    float* m_real = nullptr;    // m floats
    void* m_spectrum = nullptr; // m/2 + 1 complex values (r2c / c2r)
    void* m_complex = nullptr;  // m complex values
    void* m_planR2C = nullptr;
    void* m_planC2R = nullptr;
    void* m_planForward = nullptr;
    void* m_planBackward = nullptr;
};

} // namespace vdsp
