// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Element-wise vector operations with strided access, in the argument order of the vector
// library the time-stretch engine was designed on. Counts are in elements, strides in floats.
// Every routine is a plain loop: no allocation, safe on the audio thread.

#include <cmath>
#include <cstddef>

namespace vdsp {

// Split-complex vector: real and imaginary parts in two arrays.
struct SplitComplex
{
    float* realp;
    float* imagp;
};

// Interleaved (even, odd) float pairs -> split pair: z.realp[k] = c[k * cStride],
// z.imagp[k] = c[k * cStride + 1]. cStride counts floats between pairs (2 = packed), zStride elements.
inline void ctoz(const float* c, long cStride, const SplitComplex& z, long zStride, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k) {
        z.realp[k * zStride] = c[k * cStride];
        z.imagp[k * zStride] = c[k * cStride + 1];
    }
}

// Split pair -> interleaved (even, odd) float pairs; the reverse of ctoz.
inline void ztoc(const SplitComplex& z, long zStride, float* c, long cStride, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k) {
        c[k * cStride] = z.realp[k * zStride];
        c[k * cStride + 1] = z.imagp[k * zStride];
    }
}

// atan2(y, x) in single precision without a library call: a minimax polynomial for atan on
// [0, 1] (absolute error below 2e-6 rad, about 10 float ulps at pi) and the octant folds, written
// without branches so loops over it vectorise. (0, 0) gives 0, as atan2 does for +0.
inline float atan2Fast(float y, float x)
{
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    const bool steep = ay > ax;
    const float hi = steep ? ay : ax;
    const float lo = steep ? ax : ay;
    const float a = lo / (hi > 0.0f ? hi : 1.0f);
    const float s = a * a;
    float r = a
        * (0.99997726f
            + s * (-0.33262347f + s * (0.19354346f + s * (-0.11643287f + s * (0.05265332f + s * -0.01172120f)))));
    r = steep ? 1.57079637f - r : r;
    r = x < 0.0f ? 3.14159274f - r : r;
    return std::copysign(r, y);
}

// (re, im) pairs -> (magnitude, phase) pairs, phase = atan2(im, re). Strides count floats between
// successive pairs; in place is allowed.
inline void polar(const float* a, long aStride, float* c, long cStride, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k) {
        const float re = a[k * aStride];
        const float im = a[k * aStride + 1];
        c[k * cStride] = std::sqrt(re * re + im * im);
        c[k * cStride + 1] = atan2Fast(im, re);
    }
}

// (magnitude, phase) pairs -> (re, im) pairs; in place is allowed.
inline void rect(const float* a, long aStride, float* c, long cStride, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k) {
        const float mag = a[k * aStride];
        const float ph = a[k * aStride + 1];
        c[k * cStride] = mag * std::cos(ph);
        c[k * cStride + 1] = mag * std::sin(ph);
    }
}

// Sine and cosine of y in [-pi/2, pi/2] from polynomials, absolute error below 1e-6. Inline so
// that loops calling it still vectorise.
inline void sinCosFolded(float y, float& sn, float& cs)
{
    const float y2 = y * y;
    sn = y
        * (1.0f
            + y2
                * (-1.66666672e-1f
                    + y2 * (8.33333377e-3f + y2 * (-1.98412701e-4f + y2 * (2.75573188e-6f + y2 * -2.50521083e-8f)))));
    cs = 1.0f
        + y2
            * (-0.5f
                + y2
                    * (4.16666679e-2f
                        + y2
                            * (-1.38888892e-3f
                                + y2 * (2.48015876e-5f + y2 * (-2.75573188e-7f + y2 * 2.08767570e-9f)))));
}

// rect() for phases known to be small (|phase| up to about 100 rad): sine and cosine from
// polynomials after folding to [-pi/2, pi/2], absolute error below 1e-6 in that range. No
// library call, no branches.
inline void rectSmallPhase(const float* a, long aStride, float* c, long cStride, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k) {
        const float mag = a[k * aStride];
        const float ph = a[k * aStride + 1];
        const float turns = ph * 0.159154943f;
        const float y0 = (turns - std::nearbyint(turns)) * 6.28318531f; // [-pi, pi]
        const bool high = y0 > 1.57079637f;
        const bool low = y0 < -1.57079637f;
        const float y = high ? 3.14159274f - y0 : (low ? -3.14159274f - y0 : y0);
        float sn, cs;
        sinCosFolded(y, sn, cs);
        c[k * cStride] = mag * ((high || low) ? -cs : cs);
        c[k * cStride + 1] = mag * sn;
    }
}

// c[k] = a[k] * s.
inline void vsmul(const float* a, long aStride, const float* s, float* c, long cStride, std::size_t n)
{
    const float v = *s;
    for (std::size_t k = 0; k < n; ++k)
        c[k * cStride] = a[k * aStride] * v;
}

// c[k] = a[k] * b[k].
inline void vmul(const float* a, long aStride, const float* b, long bStride, float* c, long cStride, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k)
        c[k * cStride] = a[k * aStride] * b[k * bStride];
}

// c[k] = clamp(a[k], *lo, *hi).
inline void vclip(const float* a, long aStride, const float* lo, const float* hi, float* c, long cStride, std::size_t n)
{
    const float l = *lo;
    const float h = *hi;
    for (std::size_t k = 0; k < n; ++k) {
        const float v = a[k * aStride];
        c[k * cStride] = v < l ? l : (v > h ? h : v);
    }
}

// c[k] = a[k] / b[k]. Note the order: the FIRST argument is the divisor, as in the library this
// layer stands in for. vdiv(E, 1, F, 1, E, 1, n) computes E := F / E.
inline void vdiv(const float* b, long bStride, const float* a, long aStride, float* c, long cStride, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k)
        c[k * cStride] = a[k * aStride] / b[k * bStride];
}

// c[k] = 0.
inline void vclr(float* c, long cStride, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k)
        c[k * cStride] = 0.0f;
}

// d[k] = a[k] * b[k] + c[k] * e[k].
inline void vmma(const float* a, long aStride, const float* b, long bStride, const float* c, long cStride,
    const float* e, long eStride, float* d, long dStride, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k)
        d[k * dStride] = a[k * aStride] * b[k * bStride] + c[k * cStride] * e[k * eStride];
}

// Largest value and its element index (index in elements times the stride, as the original
// library reports it); the first occurrence wins on ties. n = 0 gives -inf and index 0.
inline void maxvi(const float* a, long aStride, float* value, std::size_t* index, std::size_t n)
{
    float best = -INFINITY;
    std::size_t at = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (a[k * aStride] > best) {
            best = a[k * aStride];
            at = k * static_cast<std::size_t>(aStride);
        }
    }
    *value = best;
    *index = at;
}

} // namespace vdsp
