// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/base/ffmpegholders.h"

#include <QObject>
#include <QString>

#include <memory>

class QFile;
class CNormalAudioFrames;

// Encodes interleaved float PCM into a bare MP3 or WMA (version 1) stream: the encoder's packets
// are written to the file as they come, without a container.
class CAudioFileWriter : public QObject
{
    Q_OBJECT
public:
    explicit CAudioFileWriter(QObject* parent = nullptr);
    ~CAudioFileWriter() override;

    // codecName "MP3" or "WMA"; any other name keeps the encoder of the previous call.
    bool openEncoder(const QString& path, const QString& codecName, int bitRate, int sampleRate, int channels);
    // Interleaved float sample frames; all of them are encoded (in frame-sized steps).
    bool encodePcmData(const char* data, int bytes);
    // Sends a frame (null drains the encoder) and writes every packet that comes back.
    bool encode(AVFrame* frame);
    // Drains the encoder and closes the file.
    void closeEncoder();
    int frameSize() const;

private:
    void release();

    const AVCodec* m_codec = nullptr;
    ff::CodecContextPtr m_context;
    ff::PacketPtr m_packet;
    std::unique_ptr<QFile> m_file;
    QString m_text;
    std::unique_ptr<CNormalAudioFrames> m_frames;
    int m_bytesPerSample = 0;
    int m_channels = 0;
    qint64 m_frameCounter = 0;
};
