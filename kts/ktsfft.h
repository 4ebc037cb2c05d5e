// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Power-of-two FFT with fixed scaling: forward transforms give the plain DFT, inverse transforms
// undo them exactly (1/m). Work arrays and the platform setup are made at construction; a
// transform copies between the caller's array and the split work arrays and allocates nothing.

#include "platform/vdsp/vdspfft.h"

#include <memory>
#include <vector>

class KtsFft
{
public:
    explicit KtsFft(long n);
    ~KtsFft();
    KtsFft(const KtsFft&) = delete;
    KtsFft& operator=(const KtsFft&) = delete;

    bool valid() const { return m_valid; }
    long size() const { return m_size; }
    // Capability queries: every object transforms real and complex data (always 1).
    int supportsReal() const { return 1; }
    int supportsComplex() const { return 1; }

    // Set-up and buffer management (the constructor and destructor do the same work).
    // createSetup: a setup for 2^log2 points (radix 2), replacing any earlier one; returns whether
    // it exists and marks the object valid accordingly. destroySetup: drops it (the object is then
    // invalid). freeBuffers: releases the four work arrays. allocateBuffers: size := n and four
    // fresh arrays of n floats, replacing (and releasing) the old ones.
    bool createSetup(int log2);
    void destroySetup();
    void freeBuffers();
    void allocateBuffers(long n);
    bool hasSetup() const { return m_setup != nullptr; }
    // Floats held by each work array (0 once freed).
    long bufferSize() const { return static_cast<long>(m_aRe.size()); }

    // Packed real layout of m = 2^log2 floats: [0] = X_0, [1] = X_(m/2), [2k] = Re X_k,
    // [2k+1] = Im X_k (1 <= k < m/2). log2 must be the construction size's.
    void forwardReal(float* data, int log2);
    void inverseReal(float* data, int log2);
    void forwardRealOutOfPlace(const float* in, float* out, int log2);
    void inverseRealOutOfPlace(const float* in, float* out, int log2);
    // m interleaved complex values; forward unscaled (e^-), inverse scaled 1/m (e^+).
    void forwardComplex(float* data, int log2);
    void inverseComplex(float* data, int log2);

private:
    // The packed real transforms straight on FFTW single precision (the platform setup's own
    // transform works on split arrays, which cost four extra passes over the data around every
    // transform); the same bits as the split path. Made with the setup, under one lock.
    void makeDirectPlans(int log2);
    void dropDirectPlans();
    bool directReal(const float* in, float* out, int log2, bool forward);
    int m_directLog2 = -1;
    void* m_r2c = nullptr;
    void* m_c2r = nullptr;
    float* m_directReal = nullptr;
    void* m_directSpectrum = nullptr;

    void scale(float* data, long count, float factor);
    void real(const float* in, float* out, int log2, bool forward);
    void complex(float* data, int log2, bool forward);

    bool m_valid = false;
    long m_size = 0;
    std::vector<float> m_aRe, m_aIm, m_bRe, m_bIm;
    std::unique_ptr<vdsp::FftSetup> m_setup;
};
