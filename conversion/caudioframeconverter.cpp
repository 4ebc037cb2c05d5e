// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/caudioframeconverter.h"

#include <QDebug>

extern "C" {
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

namespace {

// A layout with a known order: decoders may report only a channel count.
AVChannelLayout usableLayout(const AVChannelLayout& layout)
{
    // The result is owned by the caller, who must release it with av_channel_layout_uninit, since
    // a copied layout can hold allocated memory. A count of 0 or less falls back to stereo.
    AVChannelLayout out {};
    if (layout.nb_channels > 0 && layout.order != AV_CHANNEL_ORDER_UNSPEC && av_channel_layout_check(&layout))
        av_channel_layout_copy(&out, &layout);
    else
        av_channel_layout_default(&out, layout.nb_channels > 0 ? layout.nb_channels : 2);
    return out;
}

} // namespace

CAudioFrameConverter::CAudioFrameConverter(
    AVSampleFormat inFormat, const AVChannelLayout& layout, int sampleRate, int capacity, int outChannels)
    : m_outRate(sampleRate)
{
    // The output layout and rate are settled here once and stay fixed. A failed setup is not
    // reported by the constructor; it shows up as a null result from convert.
    const AVChannelLayout in = usableLayout(layout);
    av_channel_layout_default(&m_outLayout, outChannels > 0 ? outChannels : in.nb_channels);
    m_capacity = 0;
    setup(inFormat, in, sampleRate);
    ensureCapacity(capacity > 0 ? capacity : 4096);
    // av_channel_layout_uninit needs a non-const layout, so a shallow copy is released in place of
    // the const one; neither may be used after this.
    AVChannelLayout tmp = in;
    av_channel_layout_uninit(&tmp);
}

CAudioFrameConverter::~CAudioFrameConverter()
{
    av_channel_layout_uninit(&m_inLayout);
    av_channel_layout_uninit(&m_outLayout);
}

// Takes the input description as new and rebuilds the resampler for it. inLayout must not be
// m_inLayout itself, which is cleared before the copy. The description is kept even on failure, so
// later frames of the same kind do not retry but get null from convert.
bool CAudioFrameConverter::setup(AVSampleFormat inFormat, const AVChannelLayout& inLayout, int inRate)
{
    m_swrContext.reset();
    av_channel_layout_uninit(&m_inLayout);
    av_channel_layout_copy(&m_inLayout, &inLayout);
    m_inFormat = inFormat;
    m_inRate = inRate;
    m_passThrough
        = inFormat == AV_SAMPLE_FMT_S16 && inLayout.nb_channels == m_outLayout.nb_channels && inRate == m_outRate;
    if (m_passThrough)
        return true;
    SwrContext* swr = nullptr; // freed by swr_alloc_set_opts2 itself when it fails
    const int set = swr_alloc_set_opts2(
        &swr, &m_outLayout, AV_SAMPLE_FMT_S16, m_outRate, &m_inLayout, inFormat, inRate, 0, nullptr);
    m_swrContext.reset(swr);
    if (set < 0) {
        qDebug() << "Could not allocate resampler context\n";
        return false;
    }
    if (swr_init(m_swrContext.get()) < 0) {
        qDebug() << "Failed to initialize the resampling context\n";
        m_swrContext.reset();
        return false;
    }
    return true;
}

bool CAudioFrameConverter::ensureCapacity(int samples)
{
    // The frame is tested as well as the capacity, because m_capacity can keep its old value when
    // av_frame_alloc fails.
    if (m_outFrame && samples <= m_capacity)
        return true;
    m_outFrame.reset(av_frame_alloc());
    if (!m_outFrame)
        return false;
    m_outFrame->format = AV_SAMPLE_FMT_S16;
    av_channel_layout_copy(&m_outFrame->ch_layout, &m_outLayout);
    m_outFrame->sample_rate = m_outRate;
    // av_frame_get_buffer sizes the buffer from these fields, so they must be set before it. With
    // 4096 samples held and 5000 needed, a new frame of 5000 replaces the old one and earlier
    // pointers to it become invalid.
    m_outFrame->nb_samples = samples;
    if (av_frame_get_buffer(m_outFrame.get(), 0) < 0) {
        qDebug() << "Error allocating an audio buffer";
        m_outFrame.reset();
        m_capacity = 0;
        return false;
    }
    m_capacity = samples;
    return true;
}

AVFrame* CAudioFrameConverter::convert(AVFrame* in)
{
    if (!in || in->nb_samples < 0)
        return nullptr;
    // A frame that names no rate is taken to have the last known one. Channels are compared by
    // count alone, so a layout usableLayout had to fill in does not cause a new setup with every
    // frame.
    const int inRate = in->sample_rate > 0 ? in->sample_rate : m_inRate;
    if (in->format != m_inFormat || in->ch_layout.nb_channels != m_inLayout.nb_channels || inRate != m_inRate) {
        // The decoder changed its output mid-stream: follow it, keeping the output fixed.
        const AVChannelLayout layout = usableLayout(in->ch_layout);
        const bool ok = setup(AVSampleFormat(in->format), layout, inRate);
        AVChannelLayout tmp = layout;
        av_channel_layout_uninit(&tmp);
        if (!ok)
            return nullptr;
    }
    if (m_passThrough)
        return in;
    if (!m_swrContext)
        return nullptr;
    // This is an upper bound that includes samples the resampler still holds: 1024 samples from
    // 44100 to 48000 Hz need room for at least 1115. The real number is known only after the
    // conversion.
    const int needed = swr_get_out_samples(m_swrContext.get(), in->nb_samples);
    if (needed < 0 || !ensureCapacity(needed))
        return nullptr;
    if (av_frame_make_writable(m_outFrame.get()) < 0) {
        qDebug() << "Cannot make temp frame writeable";
        return nullptr;
    }
    // Planar input with more than eight channels does not fit in data, so the planes are read from
    // extended_data.
    const int got = swr_convert(m_swrContext.get(), m_outFrame->data, m_capacity,
        const_cast<const uint8_t**>(in->extended_data), in->nb_samples);
    if (got < 0) {
        qDebug() << "Error while converting audio";
        return nullptr;
    }
    m_outFrame->nb_samples = got;
    return m_outFrame.get();
}
