// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/caudios16converter.h"

#include <QDebug>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

// Wraps a libswresample context that turns one input plane into interleaved 16-bit samples. The
// constructor either completes that context or leaves it null with a channel count of 0, and
// convert() refuses all work in the second state, so a failed setup shows through isValid() rather
// than an exception.
CAudioS16Converter::CAudioS16Converter(AVSampleFormat inFormat, int channels, int sampleRate)
{
    if (inFormat == AV_SAMPLE_FMT_FLTP)
        return;
    // One input plane cannot hold several channels of a planar format.
    if (inFormat <= AV_SAMPLE_FMT_NONE || inFormat >= AV_SAMPLE_FMT_NB
        || (av_sample_fmt_is_planar(inFormat) && channels > 1))
        return;
    if (channels < 1 || channels > 64 || sampleRate < 1)
        return;
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    SwrContext* swr = nullptr; // freed by swr_alloc_set_opts2 itself when it fails
    // Only the sample format changes: no remixing, no resampling.
    const int set
        = swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_S16, sampleRate, &layout, inFormat, sampleRate, 0, nullptr);
    m_swrContext.reset(swr);
    if (set < 0 || !m_swrContext) {
        qDebug() << "Could not allocate resampler context\n";
        m_swrContext.reset();
    } else if (swr_init(m_swrContext.get()) < 0) {
        qDebug() << "Failed to initialize the resampling context\n";
        m_swrContext.reset();
    }
    // The context holds its own copy of the layout by now, so the local one can go whether or not
    // setup succeeded.
    av_channel_layout_uninit(&layout);
    if (m_swrContext)
        m_channels = channels;
}

CAudioS16Converter::~CAudioS16Converter() = default;

bool CAudioS16Converter::convert(const uint8_t* input, int count, uint8_t** out)
{
    if (!m_swrContext || !input || !out || !out[0] || count < 0)
        return false;
    if (count == 0)
        return true;
    const uint8_t* in[1] = {input};
    // With equal input and output rates nothing is held back for later, so exactly count samples
    // per channel must come out; a smaller number is treated as failure just like a negative error
    // code.
    const int got = swr_convert(m_swrContext.get(), out, count, in, count);
    if (got != count) {
        qDebug() << "Error while converting audio";
        return false;
    }
    return true;
}
