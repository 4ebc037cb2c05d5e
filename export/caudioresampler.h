// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/base/ffmpegholders.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

// Converts interleaved 32-bit float sample frames into the given sample format (interleaved or
// planar); for 32-bit float interleaved itself the bytes are copied unchanged.
class CAudioResampler
{
public:
    CAudioResampler(AVSampleFormat format, int channels, int sampleRate);
    ~CAudioResampler();
    CAudioResampler(const CAudioResampler&) = delete;
    CAudioResampler& operator=(const CAudioResampler&) = delete;

    bool isValid() const { return m_ctx != nullptr || m_format == AV_SAMPLE_FMT_FLT; }
    // frames sample frames from source into the planes of destination (one per channel when
    // planar); false on a conversion error.
    bool convert(const void* source, int frames, unsigned char** destination);

private:
    ff::SwrContextPtr m_ctx;
    AVSampleFormat m_format;
    int m_channels;
};
