// SPDX-License-Identifier: GPL-3.0-or-later
#include "kts/ktsfftfrontend.h"

// Wraps one KtsFft and rearranges its packed spectra in place; the forward calls record the size
// through setSize, and the inverse calls transform at that recorded log2 instead of deriving one
// from their own n.
KtsFftFrontEnd::KtsFftFrontEnd(long n)
    : m_fft(n)
{ }

void KtsFftFrontEnd::setSize(long n)
{
    if (n == m_size)
        return;
    m_size = n;
    long e = 0;
    for (long h = n / 2; h > 0; h /= 2)
        ++e;
    m_log2 = e;
}

void KtsFftFrontEnd::forward(float* data, long n)
{
    setSize(n);
    m_fft.forwardReal(data, static_cast<int>(m_log2));
    // The Nyquist value must leave slot 1 before that slot is cleared below.
    data[n] = data[1];
    data[n + 1] = 0.0f;
    data[1] = 0.0f;
}

void KtsFftFrontEnd::inverse(float* data, long n)
{
    data[1] = data[n];
    for (long i = n; i < 2 * n; ++i)
        data[i] = 0.0f;
    m_fft.inverseReal(data, static_cast<int>(m_log2));
}

void KtsFftFrontEnd::forwardComplex(float* data, long n)
{
    setSize(n);
    m_fft.forwardComplex(data, static_cast<int>(m_log2));
}

void KtsFftFrontEnd::inverseComplexUpperZeroed(float* data, long n)
{
    for (long i = n; i < 2 * n; ++i)
        data[i] = 0.0f;
    m_fft.inverseComplex(data, static_cast<int>(m_log2));
}
