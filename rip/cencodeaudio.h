// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/base/ffmpegholders.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QFile;

// One MP3 encoder writing one file: bare MP3 frames one after another, no container, no tag.
// Takes interleaved 16-bit little-endian PCM.
class CEncodeAudio : public QObject
{
    Q_OBJECT
public:
    explicit CEncodeAudio(QObject* parent = nullptr);
    ~CEncodeAudio() override;

    // bitRate in bit/s; channels 1 or 2. False (with everything released) when the encoder or
    // the file cannot be opened.
    bool openMp3Encoder(const QString& path, int bitRate, int sampleRate, int channels);
    // Encodes the whole block and drains the encoder; the encoder takes no further blocks.
    bool encodePcmData(const QByteArray& pcm);
    bool pushData(const QByteArray& pcm);
    // Sends the frame (or, with no frame, the end of input) and writes every packet that comes out.
    bool encode();
    void closeEncoder();
    // Ends the input (the frame is released) and writes what the encoder still holds; the encoder
    // takes no further blocks afterwards.
    bool flushEncoder();
    // Bytes of interleaved PCM one full frame takes; 0 without an encoder.
    int frameSize() const;

private:
    const AVCodec* m_pCodec = nullptr;
    ff::CodecContextPtr m_pContext;
    ff::FramePtr m_pFrame;
    ff::PacketPtr m_pPacket;
    std::unique_ptr<QFile> m_pFile;
    bool m_bFailed = false;
};

// Codec registration for this process. The FFmpeg this program builds against registers every
// codec by itself, so there is nothing left to do; kept so start-up code has one place to call.
void global_register_ffmpeg();
