// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/caudioresampler.h"

#include <QDebug>

#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

// Sets up a conversion of the sample format alone: layout and rate are the same on both sides.
// Interleaved float needs no context, so a null m_ctx means failure only for the other formats,
// which is how isValid reads it.
CAudioResampler::CAudioResampler(AVSampleFormat format, int channels, int sampleRate)
    : m_format(format)
    , m_channels(channels)
{
    if (format == AV_SAMPLE_FMT_FLT)
        return;
    m_ctx.reset(swr_alloc());
    if (!m_ctx) {
        qDebug() << "Could not allocate resampler context\n";
        return;
    }
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    av_opt_set_chlayout(m_ctx.get(), "in_chlayout", &layout, 0);
    av_opt_set_chlayout(m_ctx.get(), "out_chlayout", &layout, 0);
    av_channel_layout_uninit(&layout);
    av_opt_set_int(m_ctx.get(), "in_sample_rate", sampleRate, 0);
    av_opt_set_int(m_ctx.get(), "out_sample_rate", sampleRate, 0);
    av_opt_set_sample_fmt(m_ctx.get(), "in_sample_fmt", AV_SAMPLE_FMT_FLT, 0);
    av_opt_set_sample_fmt(m_ctx.get(), "out_sample_fmt", format, 0);
    if (channels <= 0 || sampleRate <= 0 || swr_init(m_ctx.get()) < 0) {
        qDebug() << "Failed to initialize the resampling context\n";
        m_ctx.reset();
    }
}

CAudioResampler::~CAudioResampler() = default;

bool CAudioResampler::convert(const void* source, int frames, unsigned char** destination)
{
    if (frames <= 0)
        return true;
    if (m_format == AV_SAMPLE_FMT_FLT) {
        // Four bytes per float: 1152 stereo sample frames are 1152 * 2 * 4 = 9216 bytes.
        std::memcpy(destination[0], source, size_t(frames) * size_t(m_channels) * 4);
        return true;
    }
    if (!m_ctx)
        return false;
    const uint8_t* in[1] = {static_cast<const uint8_t*>(source)};
    // With equal rates as many samples come out as go in, so frames serves as both counts, and the
    // destination must have room for that many per channel.
    if (swr_convert(m_ctx.get(), destination, frames, in, frames) < 0) {
        qDebug() << "Error while converting audio\n";
        return false;
    }
    return true;
}
