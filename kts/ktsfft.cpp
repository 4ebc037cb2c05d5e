// SPDX-License-Identifier: GPL-3.0-or-later
#include "kts/ktsfft.h"

#include <cmath>

namespace {
int log2Of(long n)
{
    int e = 0;
    while ((1L << (e + 1)) <= n)
        ++e;
    return e;
}
} // namespace

KtsFft::KtsFft(long n)
    : m_size(n)
{
    if (n < 2)
        return;
    m_aRe.assign(n, 0.0f);
    m_aIm.assign(n, 0.0f);
    m_bRe.assign(n, 0.0f);
    m_bIm.assign(n, 0.0f);
    m_setup = std::make_unique<vdsp::FftSetup>(log2Of(n));
    m_valid = m_setup->valid();
    if (!m_valid) {
        m_setup.reset();
        m_aRe = m_aIm = m_bRe = m_bIm = std::vector<float>();
    }
}

KtsFft::~KtsFft() = default;

bool KtsFft::createSetup(int log2)
{
    m_setup.reset();
    if (log2 < 1 || log2 > 30) {
        m_valid = false;
        return false;
    }
    m_setup = std::make_unique<vdsp::FftSetup>(log2);
    if (!m_setup->valid())
        m_setup.reset();
    m_valid = m_setup != nullptr && bufferSize() >= (1L << log2);
    return m_setup != nullptr;
}

void KtsFft::destroySetup()
{
    m_setup.reset();
    m_valid = false;
}

void KtsFft::freeBuffers()
{
    m_aRe = m_aIm = m_bRe = m_bIm = std::vector<float>();
    m_valid = false;
}

void KtsFft::allocateBuffers(long n)
{
    if (n < 1)
        return;
    m_size = n;
    m_aRe.assign(static_cast<size_t>(n), 0.0f);
    m_aIm.assign(static_cast<size_t>(n), 0.0f);
    m_bRe.assign(static_cast<size_t>(n), 0.0f);
    m_bIm.assign(static_cast<size_t>(n), 0.0f);
    m_valid = m_setup != nullptr && (1L << m_setup->log2Size()) <= n;
}

void KtsFft::scale(float* data, long count, float factor)
{
    vdsp::vsmul(data, 1, &factor, data, 1, static_cast<size_t>(count));
}

void KtsFft::real(const float* in, float* out, int log2, bool forward)
{
    if (!m_valid || (1L << log2) > m_size)
        return;
    const long m = 1L << log2;
    const size_t pairs = static_cast<size_t>(m / 2);
    vdsp::SplitComplex a {m_aRe.data(), m_aIm.data()};
    vdsp::SplitComplex b {m_bRe.data(), m_bIm.data()};
    vdsp::ctoz(in, 2, a, 1, pairs);
    // The platform's real transform gives 2X forward and m times the signal inverse.
    if (!m_setup->realOutOfPlace(a, b, log2, forward ? vdsp::kFftForward : vdsp::kFftInverse))
        return;
    vdsp::ztoc(b, 1, out, 2, pairs);
    scale(out, m, forward ? 0.5f : 1.0f / static_cast<float>(m));
}

void KtsFft::complex(float* data, int log2, bool forward)
{
    if (!m_valid || (1L << log2) > m_size)
        return;
    const long m = 1L << log2;
    vdsp::SplitComplex a {m_aRe.data(), m_aIm.data()};
    vdsp::ctoz(data, 2, a, 1, static_cast<size_t>(m));
    if (!m_setup->complexInPlace(a, log2, forward ? vdsp::kFftForward : vdsp::kFftInverse))
        return;
    vdsp::ztoc(a, 1, data, 2, static_cast<size_t>(m));
    if (!forward)
        scale(data, 2 * m, 1.0f / static_cast<float>(m));
}

void KtsFft::forwardReal(float* data, int log2)
{
    real(data, data, log2, true);
}
void KtsFft::inverseReal(float* data, int log2)
{
    real(data, data, log2, false);
}
void KtsFft::forwardRealOutOfPlace(const float* in, float* out, int log2)
{
    real(in, out, log2, true);
}
void KtsFft::inverseRealOutOfPlace(const float* in, float* out, int log2)
{
    real(in, out, log2, false);
}
void KtsFft::forwardComplex(float* data, int log2)
{
    complex(data, log2, true);
}
void KtsFft::inverseComplex(float* data, int log2)
{
    complex(data, log2, false);
}
