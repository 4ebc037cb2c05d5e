// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/cnormalaudioframes.h"

#include "export/caudioresampler.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
}

// A failed allocation shows only as a null frame, which isValid looks for before anything is
// pushed.
CNormalAudioFrames::CAudioFrameItem::CAudioFrameItem(
    AVSampleFormat format, const AVChannelLayout& layout, int sampleRate, int samples)
{
    qDebug() << "Allocate Audio frame with samples=" << samples;
    frame = av_frame_alloc();
    if (!frame)
        return;
    frame->format = format;
    av_channel_layout_copy(&frame->ch_layout, &layout);
    frame->sample_rate = sampleRate;
    frame->nb_samples = samples;
    if (samples > 0 && av_frame_get_buffer(frame, 0) < 0) {
        qDebug() << "Error allocating an audio buffer\n";
        av_frame_free(&frame);
    }
}

CNormalAudioFrames::CAudioFrameItem::~CAudioFrameItem()
{
    av_frame_free(&frame);
}

CNormalAudioFrames::CNormalAudioFrames(
    AVSampleFormat format, const AVChannelLayout& layout, int sampleRate, int samplesPerFrame)
    : m_format(format)
    , m_channels(layout.nb_channels)
    , m_samples(samplesPerFrame)
{
    for (int i = 0; i < 3; ++i)
        m_ring.append(new CAudioFrameItem(format, layout, sampleRate, samplesPerFrame));
    if (format != AV_SAMPLE_FMT_FLT) {
        m_converter.reset(new CAudioResampler(format, m_channels, sampleRate));
        // Room for four encoder frames against the ring's three, so whatever a push may take fits
        // here converted: with 1152 samples, 4608 against at most 3456.
        m_temp.reset(new CAudioFrameItem(format, layout, sampleRate, samplesPerFrame * 4));
    }
}

CNormalAudioFrames::~CNormalAudioFrames()
{
    qDeleteAll(m_ring);
}

bool CNormalAudioFrames::isValid() const
{
    for (CAudioFrameItem* item : m_ring)
        if (!item->frame)
            return false;
    return !m_converter || (m_converter->isValid() && m_temp && m_temp->frame);
}

// A planar format keeps one sample per plane, an interleaved one the samples of all channels in a
// single plane: stereo S16P gives 2 bytes, stereo FLT 8.
int CNormalAudioFrames::bytesPerSampleFrameInPlane() const
{
    const int bps = av_get_bytes_per_sample(m_format);
    return av_sample_fmt_is_planar(m_format) ? bps : bps * m_channels;
}

int CNormalAudioFrames::planeBytes() const
{
    return m_samples * bytesPerSampleFrameInPlane();
}

int CNormalAudioFrames::freeFloatBytes() const
{
    int freeBytes = 0;
    for (CAudioFrameItem* item : m_ring)
        if (!item->full)
            freeBytes += planeBytes() - item->fill;
    // Turns bytes in the encoder's format into bytes of float input. Three empty stereo S16P
    // frames of 1152 samples have 6912 free bytes per plane, / 2 = 3456 sample frames, * 2 * 4 =
    // 27648 bytes.
    return freeBytes / bytesPerSampleFrameInPlane() * m_channels * 4;
}

int CNormalAudioFrames::pushFrame(const char* data, int bytes)
{
    if (!isValid() || m_samples <= 0)
        return 0;
    // Whole sample frames only, and never more than fits: nothing is dropped silently.
    int frames = std::min(bytes, freeFloatBytes()) / (m_channels * 4);
    if (m_converter)
        frames = std::min(frames, m_samples * 4);
    if (frames <= 0)
        return 0;
    const int planes = av_sample_fmt_is_planar(m_format) ? m_channels : 1;
    const uint8_t* source[AV_NUM_DATA_POINTERS] = {};
    if (m_converter) {
        if (!m_converter->convert(data, frames, m_temp->frame->extended_data))
            return 0;
        for (int p = 0; p < planes; ++p)
            source[p] = m_temp->frame->extended_data[p];
    } else {
        source[0] = reinterpret_cast<const uint8_t*>(data);
    }
    // From here on bytes are counted per plane in the encoder's format, while the return value
    // counts float input; both are derived from frames.
    int remaining = frames * bytesPerSampleFrameInPlane();
    int offset = 0;
    for (CAudioFrameItem* item : m_ring) {
        if (remaining <= 0)
            break;
        if (item->full)
            continue;
        // A push may straddle two frames: with 2000 of 2304 bytes filled and 1000 to place, 304
        // complete this frame and 696 open the next.
        const int take = std::min(remaining, planeBytes() - item->fill);
        for (int p = 0; p < planes; ++p)
            std::memcpy(item->frame->extended_data[p] + item->fill, source[p] + offset, size_t(take));
        item->fill += take;
        item->full = item->fill >= planeBytes();
        offset += take;
        remaining -= take;
    }
    // Of 20 stereo bytes, 16 are taken (two sample frames) and the other 4 stay with the caller.
    return frames * m_channels * 4;
}

// The ring is filled from its front, so the first full frame is the oldest. It still belongs to
// the ring and is returned again until finalizeFrame gets it.
AVFrame* CNormalAudioFrames::getFullFrame() const
{
    for (CAudioFrameItem* item : m_ring)
        if (item->full)
            return item->frame;
    return nullptr;
}

void CNormalAudioFrames::finalizeFrame(AVFrame* frame)
{
    for (int i = 0; i < m_ring.size(); ++i) {
        if (m_ring[i]->frame == frame) {
            CAudioFrameItem* item = m_ring.takeAt(i);
            item->fill = 0;
            item->full = false;
            // Going to the end keeps the samples in order: full A, full B, partly filled C becomes
            // B, C, A, and the next push goes on in C.
            m_ring.append(item);
            return;
        }
    }
}
