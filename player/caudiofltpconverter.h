// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/base/ffmpegholders.h"

#include <QByteArray>

extern "C" {
#include <libavutil/samplefmt.h>
}

// Turns interleaved samples of one format into planar float at the same rate and channel count.
class CAudioFLTPConverter
{
public:
    CAudioFLTPConverter(AVSampleFormat inFormat, int channels, int sampleRate);
    ~CAudioFLTPConverter();
    CAudioFLTPConverter(const CAudioFLTPConverter&) = delete;
    CAudioFLTPConverter& operator=(const CAudioFLTPConverter&) = delete;

    // Converts `frames` frames of `input` into `planes` (one per channel, each >= frames long).
    bool convert(const QByteArray& input, int frames, float** planes);
    bool isValid() const { return m_swr != nullptr; }

private:
    ff::SwrContextPtr m_swr;
    int m_bytesPerFrame = 0;
};
