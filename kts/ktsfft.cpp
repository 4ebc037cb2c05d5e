// SPDX-License-Identifier: GPL-3.0-or-later
#include "kts/ktsfft.h"

#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <mutex>

namespace {
// FFTW's planner is not thread-safe: every setup and plan of this class is made and dropped
// under this lock (the platform setup takes its own as well).
std::mutex& planLock()
{
    // Built on first use, so an object constructed during static initialisation can already lock
    // it.
    static std::mutex m;
    return m;
}

// Rounds the base-2 logarithm down: 4096 gives 12 and so does 5000, while 1 or less gives 0.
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
    // Too short to transform: the object stays invalid, without a setup and with empty work
    // arrays.
    if (n < 2)
        return;
    m_aRe.assign(n, 0.0f);
    m_aIm.assign(n, 0.0f);
    m_bRe.assign(n, 0.0f);
    m_bIm.assign(n, 0.0f);
    {
        // The lock must end with this block, because makeDirectPlans takes the same non-recursive
        // mutex and would otherwise deadlock.
        std::lock_guard<std::mutex> lock(planLock());
        m_setup = std::make_unique<vdsp::FftSetup>(log2Of(n));
    }
    m_valid = m_setup->valid();
    if (m_valid)
        makeDirectPlans(log2Of(n));
    if (!m_valid) {
        {
            std::lock_guard<std::mutex> lock(planLock());
            m_setup.reset();
        }
        m_aRe = m_aIm = m_bRe = m_bIm = std::vector<float>();
    }
}

KtsFft::~KtsFft()
{
    dropDirectPlans();
    std::lock_guard<std::mutex> lock(planLock());
    m_setup.reset();
}

void KtsFft::makeDirectPlans(int log2)
{
    dropDirectPlans();
    const long m = 1L << log2;
    std::lock_guard<std::mutex> lock(planLock());
    m_directReal = fftwf_alloc_real(static_cast<size_t>(m));
    // A real transform of m points has m/2 + 1 distinct bins, so m = 8 needs 5.
    auto* spectrum = fftwf_alloc_complex(static_cast<size_t>(m / 2 + 1));
    // Stored before the check so that, when only one allocation succeeds, dropDirectPlans can
    // still release it.
    m_directSpectrum = spectrum;
    if (!m_directReal || !spectrum)
        return;
    m_r2c = fftwf_plan_dft_r2c_1d(static_cast<int>(m), m_directReal, spectrum, FFTW_ESTIMATE);
    m_c2r = fftwf_plan_dft_c2r_1d(static_cast<int>(m), spectrum, m_directReal, FFTW_ESTIMATE);
    // Set last and only when both plans exist. Otherwise it stays -1, directReal declines the call
    // and real() takes the split path, so a failure here does not make the object invalid.
    if (m_r2c && m_c2r)
        m_directLog2 = log2;
}

void KtsFft::dropDirectPlans()
{
    std::lock_guard<std::mutex> lock(planLock());
    m_directLog2 = -1;
    for (void* p : {m_r2c, m_c2r})
        if (p)
            fftwf_destroy_plan(static_cast<fftwf_plan>(p));
    // Cleared so that a repeated drop finds nothing to destroy: createSetup drops the plans, and
    // makeDirectPlans then drops again.
    m_r2c = m_c2r = nullptr;
    fftwf_free(m_directReal);
    fftwf_free(m_directSpectrum);
    m_directReal = nullptr;
    m_directSpectrum = nullptr;
}

bool KtsFft::directReal(const float* in, float* out, int log2, bool forward)
{
    if (log2 != m_directLog2 || log2 < 2)
        return false;
    const long m = 1L << log2;
    auto* spectrum = static_cast<fftwf_complex*>(m_directSpectrum);
    float* packed = reinterpret_cast<float*>(spectrum); // (re, im) of bins 0 .. m/2
    if (forward) {
        // The plan preserves its input: it reads the caller's array straight when that is aligned
        // as the plan's own (the same plan, so the same bits), saving a copy of the frame.
        if (fftwf_alignment_of(const_cast<float*>(in)) == fftwf_alignment_of(m_directReal)) {
            fftwf_execute_dft_r2c(static_cast<fftwf_plan>(m_r2c), const_cast<float*>(in), spectrum);
        } else {
            std::memcpy(m_directReal, in, static_cast<size_t>(m) * sizeof(float));
            fftwf_execute(static_cast<fftwf_plan>(m_r2c));
        }
        // Bins 0 and m/2 of a real signal have no imaginary part, so their real parts share the
        // first two slots. With m = 8, bins 1 to 3 are floats 2 to 7 in both layouts and one copy
        // of m - 2 floats moves them.
        out[0] = spectrum[0][0];
        out[1] = spectrum[m / 2][0];
        std::memcpy(out + 2, packed + 2, static_cast<size_t>(m - 2) * sizeof(float));
    } else {
        spectrum[0][0] = in[0];
        spectrum[0][1] = 0.0f;
        spectrum[m / 2][0] = in[1];
        spectrum[m / 2][1] = 0.0f;
        std::memcpy(packed + 2, in + 2, static_cast<size_t>(m - 2) * sizeof(float));
        fftwf_execute(static_cast<fftwf_plan>(m_c2r));
        // FFTW's inverse is unnormalised and returns m times the signal; with m = 8 each sample is
        // multiplied by 0.125.
        const float factor = 1.0f / static_cast<float>(m);
        for (long i = 0; i < m; ++i)
            out[i] = m_directReal[i] * factor;
    }
    return true;
}

bool KtsFft::createSetup(int log2)
{
    dropDirectPlans();
    {
        std::lock_guard<std::mutex> lock(planLock());
        m_setup.reset();
    }
    // The old setup is already gone here, so a rejected size leaves the object without one. At the
    // upper limit, 2^30 still fits the int that FFTW takes as its length.
    if (log2 < 1 || log2 > 30) {
        m_valid = false;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(planLock());
        m_setup = std::make_unique<vdsp::FftSetup>(log2);
    }
    if (!m_setup->valid()) {
        std::lock_guard<std::mutex> lock(planLock());
        m_setup.reset();
    } else {
        makeDirectPlans(log2);
    }
    // The two results can differ: with arrays of 4096 floats, log2 = 13 returns true but leaves
    // the object invalid until allocateBuffers provides 8192.
    m_valid = m_setup != nullptr && bufferSize() >= (1L << log2);
    return m_setup != nullptr;
}

// Leaves the work arrays alone, so a later createSetup that fits them makes the object valid
// again.
void KtsFft::destroySetup()
{
    dropDirectPlans();
    std::lock_guard<std::mutex> lock(planLock());
    m_setup.reset();
    m_valid = false;
}

// Keeps the setup and m_size; clearing m_valid is what stops real() and complex() from using the
// empty arrays.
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
    // A refused call returns silently with the output untouched, so callers need valid() to notice
    // it.
    if (!m_valid || (1L << log2) > m_size)
        return;
    // The direct plans exist for one length only; a smaller log2, or a length of 2, goes through
    // the split arrays.
    if (log2 == m_setup->log2Size() && directReal(in, out, log2, forward))
        return;
    const long m = 1L << log2;
    const size_t pairs = static_cast<size_t>(m / 2);
    vdsp::SplitComplex a {m_aRe.data(), m_aIm.data()};
    vdsp::SplitComplex b {m_bRe.data(), m_bIm.data()};
    // Treats the m reals as m/2 complex values: even samples go to the real array, odd ones to the
    // imaginary array.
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
    // All 2m floats are copied out before the transform, and it needs only the first pair of work
    // arrays.
    vdsp::ctoz(data, 2, a, 1, static_cast<size_t>(m));
    if (!m_setup->complexInPlace(a, log2, forward ? vdsp::kFftForward : vdsp::kFftInverse))
        return;
    vdsp::ztoc(a, 1, data, 2, static_cast<size_t>(m));
    if (!forward)
        scale(data, 2 * m, 1.0f / static_cast<float>(m));
}

// Input and output may be the same array because both paths in real() compute into separate
// storage before writing the result.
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
