// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/base/ffmpegholders.h"

#include <cstdint>

extern "C" {
#include <libavutil/samplefmt.h>
}

// Turns a raw buffer of samples of one format into signed 16-bit interleaved samples at the same
// rate and channel count. The input is one plane: an interleaved format, or a planar one with a
// single channel. Planar float input and planar input of several channels are not converted.
class CAudioS16Converter
{
public:
    CAudioS16Converter(AVSampleFormat inFormat, int channels, int sampleRate);
    ~CAudioS16Converter();
    CAudioS16Converter(const CAudioS16Converter&) = delete;
    CAudioS16Converter& operator=(const CAudioS16Converter&) = delete;

    // Converts `count` samples per channel from `input` into out[0], which must hold
    // count x channels x 2 bytes. False when no conversion is set up or it fails.
    bool convert(const uint8_t* input, int count, uint8_t** out);
    bool isValid() const { return m_swrContext != nullptr; }
    int channels() const { return m_channels; }

private:
    ff::SwrContextPtr m_swrContext;
    int m_channels = 0;
};
