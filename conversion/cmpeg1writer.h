// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/base/ffmpegholders.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/rational.h>
}

class QFile;
class QVideoFrame;
class CffVideoIndexFile;
class Mpeg1ChunkEncoder;
class Rgb2Yuv;

// Writes the working video file (a bare MPEG-1 video elementary stream ended by 00 00 01 B7)
// and its frame index. Pictures are either encoded here or copied as ready-made packets; one
// writer never mixes the two. One thread at a time writes; writeFailed() may be asked from any.
class CMpeg1Writer : public QObject
{
    Q_OBJECT
public:
    explicit CMpeg1Writer(QObject* parent = nullptr);
    ~CMpeg1Writer() override;

    // Time base tbNum/tbDen is the inverse of the picture rate. A rate the MPEG-1 encoder does not
    // support is replaced by the nearest one it does (see legalFrameRate).
    bool openMpeg1Encoder(const QString& path, int width, int height, int tbNum, int tbDen, int64_t bitRate);
    // From the next openMpeg1Encoder on, encodes runs of whole GOPs on threads threads at once,
    // each run by an encoder of its own, so that the bytes are the same whatever the number of
    // threads (0, the default: one encoder of the whole sequence, on the calling thread). The
    // stream keeps one packet per picture in order; only where each run starts with a closed GOP
    // does it differ from one encoder's, and each run keeps to its share of the bit rate.
    void setEncodingThreads(int threads) { m_encodingThreads = threads; }
    bool encodeYUVData(AVFrame* frame);
    bool encode(AVFrame* frame);
    bool encodeVideoFrame(QVideoFrame* frame);
    bool pushVideoPacket(const AVPacket* packet, uint32_t frameNo, int key);
    // Drains the encoder, appends the sequence end code and writes the index header. False when
    // any write into the video or index file failed, now or before (errorText() says why): the
    // pair is then incomplete and must not be used.
    bool closeEncoder();
    // Drops the pictures handed to the encoding threads and not yet written, without waiting for
    // them (the file is about to be given up); closeEncoder still closes the files.
    void abandonPictures();

    // A write into the video or index file failed; every later write is refused.
    bool writeFailed() const { return m_writeFailed.load(std::memory_order_acquire); }
    // The file and the system's reason of the first failed open or write.
    QString errorText() const { return m_errorText; }

    // The MPEG-1 picture rate nearest to rate (24000/1001, 24, 25, 30000/1001, 30, 50,
    // 60000/1001, 60); rate itself when it is one of them.
    static AVRational legalFrameRate(AVRational rate);

    uint32_t frameCount() const { return m_frameCount; }

    // The stride of plane 0 and of the chroma planes of the pictures the open encoder takes as
    // they are (only a reference, with no copy into a picture of its own): its own pictures'
    // strides. 0 when unknown. The plane's start must be aligned as av_malloc aligns.
    int directLinesize(int plane) const { return plane == 0 ? m_directLinesize[0] : m_directLinesize[1]; }

private:
    // An encoder with this writer's settings and gopSize pictures from one key picture it places
    // itself to the next (the chunk encoder sets each run's GOP time codes itself).
    // runs: for one run of the chunk encoder, whose rate control starts afresh (limitRun).
    AVCodecContext* openContext(int gopSize, bool runs) const;
    void limitRun(AVCodecContext* c) const;
    void learnDirectLinesize();
    bool receivePackets();
    // Writes an encoded picture and its index record.
    bool writePacket(const AVPacket* packet);
    bool writeVideo(const char* data, qint64 size);
    bool writeIndexRecord(const AVPacket* packet, uint32_t frameNo, bool key);
    bool setWriteError(const QString& path, const QString& reason);

    const AVCodec* m_codec = nullptr;
    ff::CodecContextPtr m_codecContext;
    std::unique_ptr<Mpeg1ChunkEncoder> m_chunks; // set while encoding in runs
    int m_encodingThreads = 0;
    int m_directLinesize[2] = {0, 0};
    int m_width = 0;
    int m_height = 0;
    int64_t m_bitRate = 0;
    ff::FramePtr m_frame;
    ff::PacketPtr m_packet;
    std::unique_ptr<QFile> m_videoFile;
    uint32_t m_frameCount = 0;
    uint32_t m_lastKeyFrame = 0;
    std::unique_ptr<CffVideoIndexFile> m_indexFile;
    int64_t m_videoFramesIn = 0; // pictures given through encodeVideoFrame: their time stamps
    int m_tbNum = 0;
    int m_tbDen = 0;
    QString m_videoPath;
    QString m_indexPath;
    qint64 m_indexRecords = 0;
    std::atomic<bool> m_writeFailed {false};
    QString m_errorText;
    // Room for a converter of packed RGB pictures into the encoder's YUV 4:2:0; no caller hands
    // one over yet. Shared ownership keeps its deleter, so this file needs only its name.
    // Released when the encoder closes.
    std::shared_ptr<Rgb2Yuv> m_rgbConverter;
};
