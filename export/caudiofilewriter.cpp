// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/caudiofilewriter.h"

#include "export/cnormalaudioframes.h"

#include <QDebug>
#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

// Starts with no encoder open: openEncoder builds one, encodePcmData feeds it, and closeEncoder
// must come last, because packets the encoder still holds are written only there, not on
// destruction.
CAudioFileWriter::CAudioFileWriter(QObject* parent)
    : QObject(parent)
{ }

CAudioFileWriter::~CAudioFileWriter() = default;

void CAudioFileWriter::release()
{
    m_file.reset();
    m_packet.reset();
    m_context.reset();
    m_frames.reset();
}

bool CAudioFileWriter::openEncoder(
    const QString& path, const QString& codecName, int bitRate, int sampleRate, int channels)
{
    // The previous file and context go first, undrained, so an early return below leaves no
    // context, and encodePcmData and encode then return false.
    release();
    if (codecName == QLatin1String("MP3")) {
        m_codec = avcodec_find_encoder(AV_CODEC_ID_MP3);
        if (!m_codec) {
            qDebug() << "MP3 Codec not found\n";
            return false;
        }
    } else if (codecName == QLatin1String("WMA")) {
        m_codec = avcodec_find_encoder(AV_CODEC_ID_WMAV1);
        if (!m_codec) {
            qDebug() << "WMAV1 Codec not found\n";
            return false;
        }
    }
    if (!m_codec || channels < 1 || channels > 2 || sampleRate <= 0) {
        qDebug() << "Could not open codec\n";
        return false;
    }
    m_context.reset(avcodec_alloc_context3(m_codec));
    if (!m_context) {
        qDebug() << "Could not allocate audio codec context\n";
        return false;
    }
    m_context->bit_rate = bitRate;
    AVSampleFormat chosen = AV_SAMPLE_FMT_NONE;
    // The outer loop sets the preference and the first hit sticks, whatever order the encoder
    // lists its formats in: with S16P and FLTP listed, FLTP is chosen.
    for (AVSampleFormat wanted : {AV_SAMPLE_FMT_FLT, AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_S16P}) {
        for (const AVSampleFormat* f = m_codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == wanted && chosen == AV_SAMPLE_FMT_NONE)
                chosen = wanted;
    }
    if (chosen == AV_SAMPLE_FMT_NONE) {
        qDebug() << "Encoder does not support sample format"
                 << (m_codec->sample_fmts ? av_get_sample_fmt_name(m_codec->sample_fmts[0]) : "none");
        release();
        return false;
    }
    m_context->sample_fmt = chosen;
    m_bytesPerSample = av_get_bytes_per_sample(chosen);
    m_context->sample_rate = sampleRate;
    av_channel_layout_default(&m_context->ch_layout, channels);
    m_channels = channels;
    if (avcodec_open2(m_context.get(), m_codec, nullptr) < 0) {
        qDebug() << "Could not open codec\n";
        release();
        return false;
    }
    // avcodec_open2 fills in frame_size, so this has to follow it. A value of 0 means the encoder
    // fixes no frame length, and 1152 samples are used instead.
    const int samples = m_context->frame_size > 0 ? m_context->frame_size : 1152;
    m_frames.reset(new CNormalAudioFrames(chosen, m_context->ch_layout, sampleRate, samples));
    m_file = std::make_unique<QFile>(path);
    if (!m_frames->isValid() || !m_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qDebug() << "Cannot open file:" << path << " for writing";
        release();
        return false;
    }
    m_packet.reset(av_packet_alloc());
    if (!m_packet) {
        qDebug() << "could not allocate the packet\n";
        release();
        return false;
    }
    m_frameCounter = 0;
    return true;
}

bool CAudioFileWriter::encodePcmData(const char* data, int bytes)
{
    if (!m_frames || !m_context)
        return false;
    bool ok = true;
    int offset = 0;
    while (offset < bytes) {
        const int taken = m_frames->pushFrame(data + offset, bytes - offset);
        offset += taken;
        bool encoded = false;
        // Full frames are emptied before the next push, since the ring takes no more than its free
        // space. In stereo with 1152 samples a frame, 30000 bytes go into an empty ring as 27648
        // (three frames, all encoded) and then 2352, which wait there as 294 sample frames for the
        // next call.
        while (AVFrame* frame = m_frames->getFullFrame()) {
            frame->pts = m_frameCounter++;
            ok = encode(frame);
            m_frames->finalizeFrame(frame);
            encoded = true;
            if (!ok)
                return false;
        }
        if (taken == 0 && !encoded)
            break; // less than one sample frame left
    }
    return ok;
}

bool CAudioFileWriter::encode(AVFrame* frame)
{
    if (!m_context || !m_packet || !m_file)
        return false;
    if (avcodec_send_frame(m_context.get(), frame) < 0) {
        qDebug() << "Error sending the frame to the encoder\n";
        return false;
    }
    // A frame sent can give no packet, one or several, so this reads until the encoder wants more
    // input (EAGAIN) or is drained (EOF); both count as success.
    for (;;) {
        const int ret = avcodec_receive_packet(m_context.get(), m_packet.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0) {
            qDebug() << "Error encoding audio frame\n";
            return false;
        }
        const bool written
            = m_file->write(reinterpret_cast<const char*>(m_packet->data), m_packet->size) == m_packet->size;
        // Released before the result is looked at, so that a short write does not leave the
        // packet's data held.
        av_packet_unref(m_packet.get());
        if (!written)
            return false;
    }
}

void CAudioFileWriter::closeEncoder()
{
    // The null frame starts the draining, whose packets still go to the file, so this has to
    // precede close(). A second closeEncoder finds both pointers null and has no effect.
    if (m_context && m_file)
        encode(nullptr);
    if (m_file)
        m_file->close();
    release();
}

// Gives 0 while no encoder is open, and also when the open one has no fixed frame size.
int CAudioFileWriter::frameSize() const
{
    return m_context ? m_channels * m_context->frame_size * 2 : 0;
}
