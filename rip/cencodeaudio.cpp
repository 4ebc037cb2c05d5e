// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/cencodeaudio.h"

#include <QDebug>
#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include <cstring>

// Feeds PCM through one libavcodec MP3 encoder and writes the packets to a QFile. After
// openMp3Encoder() succeeds, pushData() cuts each block into frames and passes them one by one to
// encode(), which sends the frame and writes what is ready. flushEncoder() and encodePcmData() end
// the input by releasing m_pFrame, and pushData() then takes no more audio until the encoder is
// reopened. An error in encode() sets m_bFailed, which stops pushData() in the same way.
CEncodeAudio::CEncodeAudio(QObject* parent)
    : QObject(parent)
{ }

CEncodeAudio::~CEncodeAudio()
{
    closeEncoder();
}

bool CEncodeAudio::openMp3Encoder(const QString& path, int bitRate, int sampleRate, int channels)
{
    // An encoder still open is dropped without draining, so its last packets are lost unless
    // flushEncoder() ran first.
    closeEncoder();
    qDebug() << "MP3 Opening file:" << path;
    if (channels != 1 && channels != 2)
        return false;
    m_pCodec = avcodec_find_encoder(AV_CODEC_ID_MP3);
    if (!m_pCodec) {
        qDebug() << "MP3 Codec not found\n";
        return false;
    }
    m_pContext.reset(avcodec_alloc_context3(m_pCodec));
    if (!m_pContext) {
        qDebug() << "Could not allocate audio codec context\n";
        return false;
    }
    m_pContext->bit_rate = bitRate;
    // Planar samples, one plane per channel: the copy loop in pushData() relies on this layout.
    m_pContext->sample_fmt = AV_SAMPLE_FMT_S16P;
    bool offered = false;
    for (const AVSampleFormat* f = m_pCodec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
        offered = offered || *f == AV_SAMPLE_FMT_S16P;
    if (!offered) {
        qDebug() << "Encoder does not support sample format " << av_get_sample_fmt_name(AV_SAMPLE_FMT_S16P);
        closeEncoder();
        return false;
    }
    m_pContext->sample_rate = sampleRate;
    av_channel_layout_default(&m_pContext->ch_layout, channels);
    if (avcodec_open2(m_pContext.get(), m_pCodec, nullptr) < 0) {
        qDebug() << "Could not open codec\n";
        closeEncoder();
        return false;
    }
    // Opened only once the codec has accepted the settings, because Truncate empties an existing
    // file.
    m_pFile = std::make_unique<QFile>(path);
    if (!m_pFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qDebug() << "Cannot open file:" << path << " for writing";
        closeEncoder();
        return false;
    }
    m_pPacket.reset(av_packet_alloc());
    if (!m_pPacket) {
        qDebug() << "could not allocate the packet\n";
        closeEncoder();
        return false;
    }
    m_pFrame.reset(av_frame_alloc());
    if (!m_pFrame) {
        qDebug() << "Could not allocate audio frame\n";
        closeEncoder();
        return false;
    }
    // avcodec_open2() sets frame_size, and av_frame_get_buffer() sizes the planes from these
    // fields, so the order matters.
    m_pFrame->nb_samples = m_pContext->frame_size;
    m_pFrame->format = m_pContext->sample_fmt;
    if (av_channel_layout_copy(&m_pFrame->ch_layout, &m_pContext->ch_layout) < 0
        || av_frame_get_buffer(m_pFrame.get(), 0) < 0) {
        qDebug() << "Could not allocate audio data buffers\n";
        closeEncoder();
        return false;
    }
    m_bFailed = false;
    return true;
}

// Drains even when pushing failed, so that packets from the frames already accepted can still
// reach the file.
bool CEncodeAudio::encodePcmData(const QByteArray& pcm)
{
    const bool pushed = pushData(pcm);
    m_pFrame.reset(); // no frame: encode() sends the end of input
    const bool drained = encode();
    return pushed && drained;
}

bool CEncodeAudio::pushData(const QByteArray& pcm)
{
    qDebug() << "MP3 encodePcmData " << pcm.size();
    if (pcm.size() < 2)
        return true;
    if (!m_pContext || !m_pFrame || m_bFailed)
        return false;
    const int channels = m_pContext->ch_layout.nb_channels;
    const int perFrame = m_pContext->frame_size;
    const int bytesPerFrame = 2 * channels;
    const int16_t* src = reinterpret_cast<const int16_t*>(pcm.constData());
    // An incomplete sample frame at the end is dropped: 4610 stereo bytes give 4610 / 4 = 1152,
    // and 2 bytes are ignored.
    long remaining = pcm.size() / bytesPerFrame; // whole sample frames
    while (remaining > 0) {
        // The encoder may still hold a reference to the previous frame's buffers; writing into
        // them would change audio not yet encoded.
        if (av_frame_make_writable(m_pFrame.get()) < 0) {
            qDebug() << "Cannot make frame writable";
            return false;
        }
        // With a frame_size of 1152, 3000 sample frames go out as 1152, 1152 and 696. Only the
        // last frame of the input may be short, so earlier blocks should be multiples of
        // frameSize() bytes.
        const long count = remaining < perFrame ? remaining : perFrame;
        m_pFrame->nb_samples = static_cast<int>(count);
        for (int c = 0; c < channels; ++c) {
            int16_t* plane = reinterpret_cast<int16_t*>(m_pFrame->data[c]);
            for (long s = 0; s < count; ++s)
                plane[s] = src[s * channels + c];
        }
        src += count * channels;
        remaining -= count;
        if (!encode())
            return false;
    }
    return true;
}

bool CEncodeAudio::encode()
{
    if (!m_pContext || !m_pPacket || !m_pFile)
        return false;
    // A null frame starts draining; a second one is refused, so flushing twice returns false and
    // sets m_bFailed.
    if (avcodec_send_frame(m_pContext.get(), m_pFrame.get()) < 0) {
        qDebug() << "Error sending the frame to the encoder\n";
        m_bFailed = true;
        return false;
    }
    for (;;) {
        const int ret = avcodec_receive_packet(m_pContext.get(), m_pPacket.get());
        // EAGAIN means the encoder wants more input, EOF that it is fully drained; both end the
        // call with success.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0) {
            qDebug() << "Error encoding audio frame\n";
            m_bFailed = true;
            return false;
        }
        const qint64 written = m_pFile->write(reinterpret_cast<const char*>(m_pPacket->data), m_pPacket->size);
        const bool ok = written == m_pPacket->size;
        av_packet_unref(m_pPacket.get());
        if (!ok) {
            m_bFailed = true;
            return false;
        }
    }
}

void CEncodeAudio::closeEncoder()
{
    if (m_pFile) {
        m_pFile->close();
        m_pFile.reset();
    }
    m_pFrame.reset();
    m_pPacket.reset();
    m_pContext.reset();
    m_pCodec = nullptr;
}

bool CEncodeAudio::flushEncoder()
{
    m_pFrame.reset(); // no frame: encode() sends the end of input
    return encode();
}

int CEncodeAudio::frameSize() const
{
    if (!m_pContext)
        return 0;
    return m_pContext->ch_layout.nb_channels * m_pContext->frame_size * 2;
}

void global_register_ffmpeg() { }
