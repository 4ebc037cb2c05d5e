// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/caudiofltpconverter.h"

#include <QDebug>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

// Converts interleaved samples to planar float through a libswresample context built once in the
// constructor. Input that is already planar float, or a channel count or rate below 1, leaves no
// context, and convert() then returns false. Rate and layout are equal on both sides, so convert()
// can demand as many frames out as it puts in.
CAudioFLTPConverter::CAudioFLTPConverter(AVSampleFormat inFormat, int channels, int sampleRate)
{
    if (inFormat == AV_SAMPLE_FMT_FLTP || channels < 1 || sampleRate < 1)
        return;
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    SwrContext* swr = nullptr; // freed by swr_alloc_set_opts2 itself when it fails
    const int set
        = swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLTP, sampleRate, &layout, inFormat, sampleRate, 0, nullptr);
    m_swr.reset(swr);
    if (set < 0 || !m_swr) {
        qDebug() << "Could not allocate resampler context\n";
        m_swr.reset();
    } else if (swr_init(m_swr.get()) < 0) {
        qDebug() << "Failed to initialize the resampling context\n";
        m_swr.reset();
    }
    av_channel_layout_uninit(&layout);
    m_bytesPerFrame = channels * av_get_bytes_per_sample(inFormat);
}

CAudioFLTPConverter::~CAudioFLTPConverter() = default;

bool CAudioFLTPConverter::convert(const QByteArray& input, int frames, float** planes)
{
    // The 64-bit product cannot overflow. For 16-bit stereo, 1024 frames need 4096 bytes of input.
    if (!m_swr || frames < 0 || qint64(frames) * m_bytesPerFrame > input.size())
        return false;
    const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(input.constData())};
    const int got = swr_convert(m_swr.get(), reinterpret_cast<uint8_t**>(planes), frames, in, frames);
    if (got != frames) {
        qDebug() << "Error while converting audio";
        return false;
    }
    return true;
}
