// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Real spectra in the layout the spectral units work in: bins 0 .. n/2 as (re, im) pairs with the
// Nyquist value at index n (instead of the DC imaginary slot). Owns one KtsFft of the given size.

#include "kts/ktsfft.h"

class KtsFftFrontEnd
{
public:
    explicit KtsFftFrontEnd(long n);

    bool valid() const { return m_fft.valid(); }
    KtsFft& fft() { return m_fft; }
    // log2 of the size recorded by the last forward call (0 before any).
    int log2Size() const { return static_cast<int>(m_log2); }

    // data holds n + 2 floats: n real samples in, front-end spectrum out ([1] = [n+1] = 0).
    void forward(float* data, long n);
    // data holds 2n floats: front-end spectrum in, n real samples out. Requires an earlier forward.
    void inverse(float* data, long n);
    void setSize(long n);
    long recordedSize() const { return m_size; }
    // Kept for the interface's completeness: they do nothing.
    void prepare() { }
    void release() { }
    // Two flag bytes, 0 from construction; no operation reads or changes them.
    unsigned char flag(int i) const { return m_flags[i & 1]; }
    void forwardComplex(float* data, long n);
    void inverseComplexUpperZeroed(float* data, long n);

private:
    KtsFft m_fft;
    long m_log2 = 0;
    long m_size = 0;
    unsigned char m_flags[2] = {0, 0};
};
