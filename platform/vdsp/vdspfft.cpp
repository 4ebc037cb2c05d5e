// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/vdsp/vdspfft.h"

#include <fftw3.h>

#include <mutex>

namespace vdsp {

namespace {
// FFTW's planner is not thread-safe (execution is): every plan is made and destroyed under this.
std::mutex& plannerMutex()
{
    // One mutex for all setups, created on first use.
    static std::mutex m;
    return m;
}
} // namespace

FftSetup::FftSetup(int log2n)
    : m_log2n(log2n)
{
    // Sizes run from 2 to 16777216. Outside that range the pointers stay null and m_valid stays
    // false, which the public transforms check first.
    if (log2n < 1 || log2n > 24)
        return;
    m_n = 1L << log2n;
    m_real = fftwf_alloc_real(static_cast<size_t>(m_n));
    // The spectrum of real input is Hermitian, so m/2 + 1 values describe it fully.
    m_spectrum = fftwf_alloc_complex(static_cast<size_t>(m_n / 2 + 1));
    m_complex = fftwf_alloc_complex(static_cast<size_t>(m_n));
    // Arrays that were allocated stay in their members for the destructor to free.
    if (!m_real || !m_spectrum || !m_complex)
        return;
    auto* spec = static_cast<fftwf_complex*>(m_spectrum);
    auto* cplx = static_cast<fftwf_complex*>(m_complex);
    const int n = static_cast<int>(m_n);
    std::lock_guard<std::mutex> lock(plannerMutex());
    // The plans are tied to these arrays, which is why each transform copies its data in and out.
    // FFTW_ESTIMATE picks a plan without timing trial runs.
    m_planR2C = fftwf_plan_dft_r2c_1d(n, m_real, spec, FFTW_ESTIMATE);
    m_planC2R = fftwf_plan_dft_c2r_1d(n, spec, m_real, FFTW_ESTIMATE);
    m_planForward = fftwf_plan_dft_1d(n, cplx, cplx, FFTW_FORWARD, FFTW_ESTIMATE);
    m_planBackward = fftwf_plan_dft_1d(n, cplx, cplx, FFTW_BACKWARD, FFTW_ESTIMATE);
    m_valid = m_planR2C && m_planC2R && m_planForward && m_planBackward;
}

FftSetup::~FftSetup()
{
    {
        // The inner block releases the planner lock before the arrays are freed, which does not
        // need it.
        std::lock_guard<std::mutex> lock(plannerMutex());
        for (void* p : {m_planR2C, m_planC2R, m_planForward, m_planBackward})
            if (p)
                fftwf_destroy_plan(static_cast<fftwf_plan>(p));
    }
    fftwf_free(m_real);
    fftwf_free(m_spectrum);
    fftwf_free(m_complex);
}

// Callers have checked m_valid and the size. Input is copied to the work arrays before any output
// is written, so in and out may be the same. Those arrays belong to the setup, so two threads must
// not transform with one setup at once.
bool FftSetup::realTransform(const SplitComplex& in, const SplitComplex& out, FftDirection direction)
{
    const long half = m_n / 2;
    auto* spec = static_cast<fftwf_complex*>(m_spectrum);
    if (direction == kFftForward) {
        for (long k = 0; k < half; ++k) {
            m_real[2 * k] = in.realp[k];
            m_real[2 * k + 1] = in.imagp[k];
        }
        fftwf_execute(static_cast<fftwf_plan>(m_planR2C));
        // The packed result carries twice the DFT, Nyquist in the DC slot's imaginary part.
        out.realp[0] = 2.0f * spec[0][0];
        // X_0 and X_(m/2) are both purely real, so they share slot 0. Samples 1, 2, 3, 4 give
        // realp = {20, -4} and imagp = {-4, 4}.
        out.imagp[0] = 2.0f * spec[half][0];
        for (long k = 1; k < half; ++k) {
            out.realp[k] = 2.0f * spec[k][0];
            out.imagp[k] = 2.0f * spec[k][1];
        }
    } else {
        // Undoes the packing without halving, so forward then inverse returns 2m times the input:
        // 8 times for m = 4.
        spec[0][0] = in.realp[0];
        spec[0][1] = 0.0f;
        spec[half][0] = in.imagp[0];
        spec[half][1] = 0.0f;
        for (long k = 1; k < half; ++k) {
            spec[k][0] = in.realp[k];
            spec[k][1] = in.imagp[k];
        }
        // FFTW's c2r is the unnormalised Hermitian sum: exactly m times the true inverse.
        fftwf_execute(static_cast<fftwf_plan>(m_planC2R));
        for (long k = 0; k < half; ++k) {
            out.realp[k] = m_real[2 * k];
            out.imagp[k] = m_real[2 * k + 1];
        }
    }
    return true;
}

bool FftSetup::realInPlace(const SplitComplex& z, int log2n, FftDirection direction)
{
    if (!m_valid || log2n != m_log2n)
        return false;
    return realTransform(z, z, direction);
}

bool FftSetup::realOutOfPlace(const SplitComplex& in, const SplitComplex& out, int log2n, FftDirection direction)
{
    if (!m_valid || log2n != m_log2n)
        return false;
    return realTransform(in, out, direction);
}

// Here z holds m elements per array, not m/2 as in the real transforms. Forward then inverse
// returns m times the input.
bool FftSetup::complexInPlace(const SplitComplex& z, int log2n, FftDirection direction)
{
    if (!m_valid || log2n != m_log2n)
        return false;
    auto* cplx = static_cast<fftwf_complex*>(m_complex);
    for (long k = 0; k < m_n; ++k) {
        cplx[k][0] = z.realp[k];
        cplx[k][1] = z.imagp[k];
    }
    fftwf_execute(static_cast<fftwf_plan>(direction == kFftForward ? m_planForward : m_planBackward));
    for (long k = 0; k < m_n; ++k) {
        z.realp[k] = cplx[k][0];
        z.imagp[k] = cplx[k][1];
    }
    return true;
}

} // namespace vdsp
