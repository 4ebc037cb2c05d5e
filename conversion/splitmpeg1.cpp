// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/splitmpeg1.h"

#include "conversion/audiowavsink.h"
#include "conversion/avtompgwav.h"
#include "conversion/cmpeg1writer.h"
#include "conversion/ffsource.h"
#include "conversion/base/wavfilewriter.h"
#include "conversion/cffvideoindexfile.h"

#include <QDebug>
#include <QFile>
#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

SplitMpeg1::SplitMpeg1(QObject* parent)
    : MediaConverter(parent)
    , m_mpegWriter(new CMpeg1Writer(this))
    , m_wavWriter(new WavFileWriter(this))
{ }

bool SplitMpeg1::reencode(const QString& srcPath, const QString& wavPath, const QString& mpgPath)
{
    // The converter works from srcPath itself, so what split() opened is closed first. Its error
    // text and picture count are copied out below because it ends with this call.
    close();
    AvToMpgWav converter;
    connect(&converter, &AvToMpgWav::sigPercentDone, this, &SplitMpeg1::sigPercentDone);
    connect(&converter, &AvToMpgWav::sigDetailsReady, this, &SplitMpeg1::sigDetailsReady);
    const bool ok = converter.convert(srcPath, wavPath, mpgPath);
    m_errorText = converter.m_errorText;
    m_picturesWritten = converter.picturesWritten();
    return ok;
}

// Needs m_videoStream and m_videoDecoder set. On failure the writer is already closed, but the
// source is left for split() to close. For 352 by 288 pictures at 25/1 and 1150000 bit/s the
// details read "Video 352/288 25.0Fps 1150.0Kbps".
bool SplitMpeg1::openVideo(const QString& mpgPath, QString* details)
{
    const int64_t bitRate = FfSource::encoderBitRate(m_videoStream);
    // The rate goes to the writer turned over, as the time one picture lasts: 25/1 is passed as 1,
    // 25.
    const AVRational r = m_videoStream->r_frame_rate;
    m_width = m_videoDecoder->width;
    m_height = m_videoDecoder->height;
    // The encoder is opened only to give the index the stream's own rate; it encodes nothing.
    if (!m_mpegWriter->openMpeg1Encoder(mpgPath, m_width, m_height, r.den, r.num, bitRate)) {
        m_errorText = m_mpegWriter->errorText().isEmpty() ? QStringLiteral("Cannot open %1 for writing").arg(mpgPath)
                                                          : m_mpegWriter->errorText();
        m_mpegWriter->closeEncoder();
        return false;
    }
    m_pixelFormat = m_videoDecoder->pix_fmt;
    *details = QString::asprintf("Video %d/%d %.1fFps %.1fKbps", m_width, m_height,
        r.num > 0 && r.den > 0 ? double(float(r.num) / float(r.den)) : 0.0, double(bitRate) / 1000.0);
    return true;
}

// Appends to details, so it must come after openVideo(), which overwrites them.
bool SplitMpeg1::openAudio(const QString& wavPath, QString* details)
{
    m_audioSink = std::make_unique<AudioWavSink>(m_wavWriter);
    if (!m_audioSink->begin(m_audioDecoder.get(), wavPath, false)) {
        m_errorText = m_audioSink->errorText();
        return false;
    }
    // Progress is measured on the sound, from the audio stream's start over its span; pictures
    // report none.
    setProgressSpan(FfSource::startTime(m_audioStream), m_source->span(m_audioStream), 1.0);
    *details += audioDetails(m_audioDecoder.get(), 16);
    return true;
}

// Chooses the streams, handles one packet at a time, then drains the decoders and finishes the
// pair. A stream that cannot be opened does not end the split at once: its message goes to stderr.
// Once chosen, a null m_videoStream means no pictures.
bool SplitMpeg1::split(const QString& srcPath, const QString& wavPath, const QString& mpgPath)
{
    m_picturesWritten = 0;
    QString details;
    if (!openSource(srcPath))
        return false;
    QString message;
    if (openDecoder(AVMEDIA_TYPE_VIDEO, &m_videoDecoder, &m_videoStreamIndex, &message) == 0) {
        m_videoStream = m_source->stream(m_videoStreamIndex);
        if (m_videoDecoder->width <= 0 || m_videoDecoder->height <= 0) {
            // The pictures' size could not be read: the song is its sound.
            m_videoDecoder.reset();
            m_videoStream = nullptr;
            m_videoStreamIndex = -1;
        }
    }
    if (m_videoStream) {
        const AVCodecID codec = m_videoStream->codecpar->codec_id;
        // Only MPEG-1/2 video can be copied into the working video file as it is.
        if (codec != AV_CODEC_ID_MPEG1VIDEO && codec != AV_CODEC_ID_MPEG2VIDEO)
            return reencode(srcPath, wavPath, mpgPath);
        m_srcPath = srcPath;
        // openVideo() closes the writer itself when it fails; the failures after this point must
        // also call closeEncoder().
        if (!openVideo(mpgPath, &details)) {
            close();
            return false;
        }
    } else {
        m_videoStreamIndex = -1;
        std::fputs(message.toLocal8Bit().constData(), stderr);
    }
    if (openDecoder(AVMEDIA_TYPE_AUDIO, &m_audioDecoder, &m_audioStreamIndex, &message) == 0) {
        m_audioStream = m_source->stream(m_audioStreamIndex);
        if (!openAudio(wavPath, &details)) {
            if (m_videoStream)
                m_mpegWriter->closeEncoder();
            close();
            return false;
        }
    } else {
        m_audioStreamIndex = -1;
        std::fputs(message.toLocal8Bit().constData(), stderr);
    }
    if (!m_source->startDemuxing(srcPath, m_videoStream, m_audioStream, &m_errorText) || !allocateFrame()) {
        if (m_videoStream)
            m_mpegWriter->closeEncoder();
        close();
        return false;
    }
    emit sigDetailsReady(details);
    m_pictureCount = 0;

    int key = 0;
    // Runs for each picture a packet yields: the count goes on through the whole file, while key
    // keeps the flag of the packet's last picture.
    auto picture = [this, &key](AVFrame* f) {
        ++m_pictureCount;
        key = f->key_frame;
    };
    auto audio = [this](AVFrame* f) {
        if (m_audioSink->writeFailed())
            return;
        m_audioSink->write(f);
        const int64_t t = FfSource::frameTime(f);
        if (t != AV_NOPTS_VALUE)
            reportProgress(t, 0.0);
    };
    bool stopped = false;
    while (!writeFailed(m_mpegWriter)) {
        if (cancelled()) {
            stopped = true;
            break;
        }
        if (!m_source->readPacket(m_packet.get()))
            break;
        if (m_videoStream && m_packet->stream_index == m_videoStreamIndex) {
            // Cleared so that a packet yielding no picture is not indexed with the flag of an
            // earlier one.
            key = 0;
            // Gives the count and flag that the push below needs, so it comes first. If the
            // decoder holds back the first picture, packet one is pushed with count 0 and key 0,
            // and packet two with count 1 and that picture's flag.
            const int ret = FfSource::decode(m_videoDecoder.get(), m_packet.get(), m_decodedFrame.get(), picture);
            // A packet that fails to decode is left out of the video file, and the split goes on.
            if (ret < 0) {
                m_errorText = QStringLiteral("Error decoding video frame (%1)").arg(ret);
                qDebug().noquote() << m_errorText;
            } else {
                m_mpegWriter->pushVideoPacket(m_packet.get(), uint32_t(m_pictureCount), key);
            }
        } else if (m_audioStream && m_packet->stream_index == m_audioStreamIndex) {
            const int ret = FfSource::decode(m_audioDecoder.get(), m_packet.get(), m_decodedFrame.get(), audio);
            if (ret < 0)
                qDebug() << "Error decoding audio frame (" << ret << ")\n";
        }
        // Also leaves the packet blank, which the drain after the loop relies on: it pushes this
        // same packet to add records without bytes.
        av_packet_unref(m_packet.get());
    }
    if (stopped) {
        // Kept over the clean-up and put back below, so that the caller reads the text as it stood
        // at the stop.
        const QString reason = m_errorText;
        if (m_videoStream)
            m_mpegWriter->closeEncoder();
        if (m_audioSink)
            m_audioSink->finish();
        close();
        // Removed after the writers are closed, since some systems do not delete an open file.
        QFile::remove(wavPath);
        QFile::remove(mpgPath);
        QFile::remove(CffVideoIndexFile::indexPathFor(mpgPath));
        m_errorText = reason;
        return false;
    }
    if (m_videoStream && !writeFailed(m_mpegWriter)) {
        // A picture the decoder still held is indexed by a record with no bytes of its own.
        auto drained = [this](AVFrame* f) {
            ++m_pictureCount;
            m_mpegWriter->pushVideoPacket(m_packet.get(), uint32_t(m_pictureCount), f->key_frame);
        };
        // A null packet makes the decoder hand out what it still holds: with 99 pictures counted
        // and one held, the last record gets number 100.
        FfSource::decode(m_videoDecoder.get(), nullptr, m_decodedFrame.get(), drained);
    }
    if (m_audioStream && !writeFailed(m_mpegWriter))
        FfSource::decode(m_audioDecoder.get(), nullptr, m_decodedFrame.get(), audio);
    const bool ok = finishPair(m_mpegWriter, m_pictureCount > 0, srcPath);
    m_picturesWritten = m_videoStream ? m_pictureCount : 0;
    close();
    return ok;
}
