#include "export/floattosignedint.h"

#include <QDebug>

#include <cstring>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

FloatToSignedInt::FloatToSignedInt(int channels, int sampleRate)
    : m_channels(channels)
{
    m_ctx = swr_alloc();
    if (!m_ctx) {
        qDebug() << "Could not allocate resampler context\n";
        return;
    }
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    av_opt_set_chlayout(m_ctx, "in_chlayout", &layout, 0);
    av_opt_set_chlayout(m_ctx, "out_chlayout", &layout, 0);
    av_opt_set_int(m_ctx, "in_sample_rate", sampleRate, 0);
    av_opt_set_int(m_ctx, "out_sample_rate", sampleRate, 0);
    av_opt_set_sample_fmt(m_ctx, "in_sample_fmt", AV_SAMPLE_FMT_FLT, 0);
    av_opt_set_sample_fmt(m_ctx, "out_sample_fmt", AV_SAMPLE_FMT_S16, 0);
    av_channel_layout_uninit(&layout);
    if (channels <= 0 || sampleRate <= 0 || swr_init(m_ctx) < 0) {
        qDebug() << "Failed to initialize the resampling context\n";
        swr_free(&m_ctx);
    }
}

FloatToSignedInt::~FloatToSignedInt()
{
    swr_free(&m_ctx);
}

bool FloatToSignedInt::convert(void* source, int frames, void** destination)
{
    if (frames <= 0)
        return true;
    if (!m_ctx) {
        std::memcpy(*destination, source, size_t(frames) * size_t(m_channels) * 4);
        return false;
    }
    const uint8_t* in[1] = {static_cast<const uint8_t*>(source)};
    uint8_t* out[1] = {static_cast<uint8_t*>(*destination)};
    if (swr_convert(m_ctx, out, frames, in, frames) < 0) {
        qDebug() << "Error while converting audio";
        return false;
    }
    return true;
}
