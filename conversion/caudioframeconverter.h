// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/base/ffmpegholders.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

// Converts decoded audio frames to signed 16-bit interleaved samples at a fixed rate and channel
// count. More than outChannels input channels are mixed down; a frame already in that form is
// handed back as it is. The output frame grows when a frame needs more than its capacity, and its
// nb_samples holds the samples actually produced.
class CAudioFrameConverter
{
public:
    // outChannels 0 keeps the input's channel count.
    CAudioFrameConverter(
        AVSampleFormat inFormat, const AVChannelLayout& layout, int sampleRate, int capacity, int outChannels = 0);
    ~CAudioFrameConverter();
    CAudioFrameConverter(const CAudioFrameConverter&) = delete;
    CAudioFrameConverter& operator=(const CAudioFrameConverter&) = delete;

    // The converted frame (owned by the converter, overwritten by the next call), the input frame
    // itself when it needs no conversion, or null on failure.
    AVFrame* convert(AVFrame* in);

    int outChannels() const { return m_outLayout.nb_channels; }
    int sampleRate() const { return m_outRate; }

private:
    bool setup(AVSampleFormat inFormat, const AVChannelLayout& inLayout, int inRate);
    bool ensureCapacity(int samples);

    ff::FramePtr m_outFrame;
    ff::SwrContextPtr m_swrContext;
    AVChannelLayout m_inLayout {};
    AVChannelLayout m_outLayout {};
    AVSampleFormat m_inFormat = AV_SAMPLE_FMT_NONE;
    int m_inRate = 0;
    int m_outRate = 0;
    int m_capacity = 0;
    bool m_passThrough = false;
};
