// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/cmpeg1writer.h"

#include "conversion/cffvideoindexfile.h"
#include "conversion/mpeg1chunkencoder.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QVideoFrame>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

CMpeg1Writer::CMpeg1Writer(QObject* parent)
    : QObject(parent)
{ }

// The owner calls closeEncoder(); what is left here is only released, not finished.
CMpeg1Writer::~CMpeg1Writer() = default;

AVRational CMpeg1Writer::legalFrameRate(AVRational rate)
{
    static const AVRational kRates[]
        = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1}};
    if (rate.num <= 0 || rate.den <= 0)
        return {30, 1};
    const double fps = av_q2d(rate);
    AVRational best = kRates[0];
    double bestDiff = 1e300;
    for (const AVRational& r : kRates) {
        if (av_cmp_q(r, rate) == 0)
            return r;
        const double d = std::fabs(av_q2d(r) - fps);
        if (d < bestDiff) {
            bestDiff = d;
            best = r;
        }
    }
    return best;
}

namespace {

// Pictures from one key picture to the next.
constexpr int kGopSize = 10;
// The bytes of the pictures that may wait for the encoders of the runs at once.
constexpr int64_t kWaitingBytes = int64_t(16) << 20;

} // namespace

void CMpeg1Writer::limitRun(AVCodecContext* c) const
{
    // An encoder that starts a run knows nothing of the pictures before it: its rate control
    // begins far too generous (a fine quantizer, raised a few steps a picture) and a run of 30
    // pictures ends before it has settled, at about twice the bit rate asked for. A buffer model
    // of half a second, filled at the bit rate and two thirds full at the run's start, bounds
    // what a run may spend to its share and what it brings from its start: the stream keeps
    // within about 15 % of the rate one encoder of the whole sequence gives, and each run's
    // bytes still depend on its own pictures only.
    const int64_t buffer = m_bitRate / 2;
    // The sequence header holds the buffer's size in 10 bits of 16,384 bits; the model must
    // hold one picture at the bit rate.
    constexpr int64_t kLargestBuffer = int64_t(1023) * 16384;
    if (buffer <= 0 || buffer > kLargestBuffer || buffer * m_tbDen < m_bitRate * m_tbNum)
        return;
    c->rc_max_rate = m_bitRate;
    c->rc_buffer_size = int(buffer);
    c->rc_initial_buffer_occupancy = int(buffer * 2 / 3);
    // A run that overdraws the model ("rc buffer underflow") is reported by the encoder as an
    // error, though nothing failed and no player sees the model: its messages are lowered a level,
    // below what reaches the user. A real failure shows in the result of the call.
    c->log_level_offset = AV_LOG_WARNING - AV_LOG_ERROR;
}

AVCodecContext* CMpeg1Writer::openContext(int gopSize, bool runs) const
{
    ff::CodecContextPtr c(avcodec_alloc_context3(m_codec));
    if (!c) {
        qDebug() << "Could not allocate video codec context\n";
        return nullptr;
    }
    c->bit_rate = m_bitRate;
    c->width = m_width;
    c->height = m_height;
    c->time_base = AVRational {m_tbNum, m_tbDen};
    c->framerate = AVRational {m_tbDen, m_tbNum};
    c->gop_size = gopSize;
    c->max_b_frames = 1;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    if (runs)
        limitRun(c.get());
    if (m_width <= 0 || m_height <= 0 || avcodec_open2(c.get(), m_codec, nullptr) < 0) {
        qDebug() << "Could not open codec\n";
        return nullptr;
    }
    return c.release();
}

bool CMpeg1Writer::openMpeg1Encoder(const QString& path, int width, int height, int tbNum, int tbDen, int64_t bitRate)
{
    m_chunks.reset();
    m_codec = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    if (!m_codec) {
        qDebug() << "MPEG1VIDEO Codec not found\n";
        return false;
    }
    const AVRational asked {tbDen, tbNum};
    const AVRational rate = legalFrameRate(asked);
    if (av_cmp_q(rate, asked) != 0)
        qDebug() << "MPEG-1 has no picture rate" << tbDen << "/" << tbNum << "- using" << rate.num << "/" << rate.den;
    m_tbNum = rate.den;
    m_tbDen = rate.num;
    m_bitRate = bitRate;
    m_width = width;
    m_height = height;
    m_codecContext.reset(openContext(kGopSize, false));
    if (!m_codecContext)
        return false;
    learnDirectLinesize();
    m_writeFailed = false;
    m_errorText.clear();
    m_videoPath = path;
    m_videoFile = std::make_unique<QFile>(path);
    if (!m_videoFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_errorText = QStringLiteral("Cannot open %1 for writing: %2").arg(path, m_videoFile->errorString());
        qDebug().noquote() << m_errorText;
        m_videoFile.reset();
        return false;
    }
    m_packet.reset(av_packet_alloc());
    if (!m_packet) {
        qDebug() << "could not allocate the packet\n";
        return false;
    }
    m_frame.reset(av_frame_alloc());
    if (!m_frame) {
        qDebug() << "Could not allocate video frame\n";
        return false;
    }
    m_frame->format = m_codecContext->pix_fmt;
    m_frame->width = width;
    m_frame->height = height;
    if (!m_indexFile) {
        const QString indexPath = CffVideoIndexFile::indexPathFor(path);
        // A stale longer index left at this path would otherwise keep records past the new ones.
        QFile::remove(indexPath);
        m_indexFile = std::make_unique<CffVideoIndexFile>();
        m_indexPath = indexPath;
        m_indexRecords = 0;
        if (!m_indexFile->openFile(indexPath, true)) {
            m_errorText = QStringLiteral("Cannot open %1 for writing: %2")
                              .arg(indexPath, QString::fromLocal8Bit(std::strerror(errno)));
            qDebug().noquote() << m_errorText;
            return false;
        }
    }
    m_frameCount = 0;
    m_lastKeyFrame = 0;
    m_videoFramesIn = 0;
    if (m_encodingThreads > 0) {
        // Runs of three GOPs: short enough to bound the pictures waiting, each run's spending
        // bounded by its buffer model (limitRun). The chunk encoder places the key pictures: the
        // encoders' own GOP is longer than a run, so none makes a key picture of its own.
        constexpr int runPictures = 3 * kGopSize;
        // The pictures waiting for an encoder are most of what a conversion holds: as many as fit
        // in kWaitingBytes (a run's whole pictures would come to 30 a thread).
        const int64_t pictureBytes = std::max<int64_t>(1, int64_t(width) * height * 3 / 2);
        const int maxWaiting = int(std::clamp<int64_t>(kWaitingBytes / pictureBytes, 1, 4 * runPictures));
        m_chunks = std::make_unique<Mpeg1ChunkEncoder>([this] { return openContext(2 * runPictures, true); },
            m_encodingThreads, runPictures, kGopSize, maxWaiting);
        if (!m_chunks->start()) {
            m_errorText = m_chunks->errorText();
            qDebug().noquote() << m_errorText;
            m_chunks.reset();
            return false;
        }
    }
    return true;
}

void CMpeg1Writer::learnDirectLinesize()
{
    // The encoder makes its pictures through the default allocator, a border of 16 pixels
    // around each; a picture of that size from the same allocator has their strides.
    m_directLinesize[0] = m_directLinesize[1] = 0;
    constexpr int kBorder = 2 * 16;
    ff::FramePtr probe(av_frame_alloc());
    if (!probe)
        return;
    probe->format = AV_PIX_FMT_YUV420P;
    probe->width = m_width + kBorder;
    probe->height = m_height + kBorder;
    if (avcodec_default_get_buffer2(m_codecContext.get(), probe.get(), 0) < 0)
        return;
    if (probe->linesize[1] == probe->linesize[2]) {
        m_directLinesize[0] = probe->linesize[0];
        m_directLinesize[1] = probe->linesize[1];
    }
}

bool CMpeg1Writer::encodeYUVData(AVFrame* frame)
{
    return encode(frame);
}

bool CMpeg1Writer::setWriteError(const QString& path, const QString& reason)
{
    if (!m_writeFailed) {
        m_errorText = QStringLiteral("Cannot write to file %1: %2").arg(path, reason);
        qWarning().noquote() << m_errorText;
        // Set after the text, so that whoever sees the flag finds the reason.
        m_writeFailed.store(true, std::memory_order_release);
    }
    return false;
}

namespace {

// The reason of a failed file operation: the system's own text when it left one (QFile's text
// of a failed buffer flush is often only "Unknown error").
QString failureReason(const QFile& file)
{
    return errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString();
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO));
}

} // namespace

bool CMpeg1Writer::writeVideo(const char* data, qint64 size)
{
    if (size <= 0)
        return true;
    errno = 0;
    if (m_videoFile->write(data, size) == size)
        return true;
    return setWriteError(m_videoPath, failureReason(*m_videoFile));
}

bool CMpeg1Writer::encode(AVFrame* frame)
{
    if (!m_codecContext || !avcodec_is_open(m_codecContext.get()) || !m_videoFile || m_writeFailed)
        return false;
    if (frame) {
        if (frame->width != m_codecContext->width || frame->height != m_codecContext->height
            || frame->format != AV_PIX_FMT_YUV420P) {
            qDebug() << "Error sending the frame to the encoder\n";
            return false;
        }
        // A decoder's picture type would steer the encoder's GOP; the stream keeps its own.
        frame->pict_type = AV_PICTURE_TYPE_NONE;
    }
    if (m_chunks) {
        const auto sink = [this](AVPacket* p) {
            // Time stamps as one encoder gives them to the consecutive picture numbers it is
            // handed: with one B-picture, each picture is decoded one picture before it is shown
            // (a run's own encoder knows nothing of the runs before it).
            p->dts = int64_t(m_frameCount) - 1;
            return writePacket(p);
        };
        if (frame ? m_chunks->push(frame, sink) : m_chunks->finish(sink))
            return true;
        if (!m_writeFailed)
            setWriteError(m_videoPath, m_chunks->errorText());
        return false;
    }
    if (avcodec_send_frame(m_codecContext.get(), frame) < 0) {
        qDebug() << "Error sending the frame to the encoder\n";
        return false;
    }
    return receivePackets();
}

bool CMpeg1Writer::receivePackets()
{
    for (;;) {
        const int ret = avcodec_receive_packet(m_codecContext.get(), m_packet.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0) {
            qDebug() << "Error encoding  frame\n";
            return false;
        }
        const bool written = writePacket(m_packet.get());
        av_packet_unref(m_packet.get());
        if (!written)
            return false;
    }
}

bool CMpeg1Writer::writePacket(const AVPacket* packet)
{
    const bool written = writeVideo(reinterpret_cast<const char*>(packet->data), packet->size)
        && writeIndexRecord(packet, m_frameCount, packet->flags & AV_PKT_FLAG_KEY);
    ++m_frameCount;
    return written;
}

bool CMpeg1Writer::writeIndexRecord(const AVPacket* packet, uint32_t frameNo, bool key)
{
    if (!m_indexFile)
        return true;
    VIDEO_FRAME_IDX rec;
    rec.frameNumber = frameNo;
    rec.isKey = key ? 1 : 0;
    rec.lastKeyFrame = m_lastKeyFrame;
    rec.dts = packet->dts;
    rec.duration = int32_t(uint32_t(uint64_t(packet->duration) & 0xFFFFFFFFu));
    errno = 0;
    if (!m_indexFile->write_frame(&rec))
        return setWriteError(m_indexPath, errnoText());
    ++m_indexRecords;
    if (key)
        m_lastKeyFrame = frameNo;
    return true;
}

bool CMpeg1Writer::encodeVideoFrame(QVideoFrame* frame)
{
    if (!frame || !m_frame || !frame->map(QAbstractVideoBuffer::ReadOnly))
        return false;
    bool ok = false;
    if (frame->width() == m_frame->width && frame->height() == m_frame->height && frame->planeCount() >= 3) {
        for (int i = 0; i < 3; ++i) {
            m_frame->data[i] = frame->bits(i);
            m_frame->linesize[i] = frame->bytesPerLine(i);
        }
        m_frame->pts = m_videoFramesIn++;
        ok = encode(m_frame.get());
        for (int i = 0; i < 3; ++i)
            m_frame->data[i] = nullptr;
    }
    frame->unmap();
    return ok;
}

bool CMpeg1Writer::pushVideoPacket(const AVPacket* packet, uint32_t frameNo, int key)
{
    if (!m_videoFile || !packet || m_writeFailed)
        return false;
    const bool written
        = (packet->size <= 0 || !packet->data || writeVideo(reinterpret_cast<const char*>(packet->data), packet->size))
        && writeIndexRecord(packet, frameNo, (key & 0xFF) != 0);
    m_frameCount = frameNo;
    return written;
}

void CMpeg1Writer::abandonPictures()
{
    m_chunks.reset();
}

bool CMpeg1Writer::closeEncoder()
{
    // Pictures still held back by the encoder (the B-frame delay) belong to the song too.
    if (m_codecContext && avcodec_is_open(m_codecContext.get()) && m_videoFile && m_packet && !m_writeFailed) {
        if (m_chunks)
            encode(nullptr);
        else if (avcodec_send_frame(m_codecContext.get(), nullptr) == 0)
            receivePackets();
    }
    m_chunks.reset();
    if (m_videoFile) {
        static const char kEndCode[4] = {0, 0, 1, char(0xB7)};
        errno = 0;
        if (!m_writeFailed && writeVideo(kEndCode, 4) && !m_videoFile->flush())
            setWriteError(m_videoPath, failureReason(*m_videoFile));
        m_videoFile->close();
        m_videoFile.reset();
    }
    if (m_indexFile) {
        VIDEO_INDEX_HEADER h;
        h.frameCount = m_frameCount;
        h.frameRateNum = m_tbDen;
        h.frameRateDen = m_tbNum;
        h.timeBaseNum = m_tbNum;
        h.timeBaseDen = m_tbDen;
        errno = 0;
        if (!m_writeFailed && !m_indexFile->write_header(&h))
            setWriteError(m_indexPath, errnoText());
        m_indexFile->closeFile();
        m_indexFile.reset();
        // The index file buffers its writes and reports no error on close: what reached the disk
        // shows in its length.
        const qint64 expected = CffVideoIndexFile::kHeaderSize + m_indexRecords * CffVideoIndexFile::kRecordSize;
        const qint64 length = QFileInfo(m_indexPath).size();
        if (!m_writeFailed && length != expected)
            setWriteError(
                m_indexPath, QStringLiteral("%1 of %2 bytes written (the disk may be full)").arg(length).arg(expected));
    }
    m_frame.reset();
    m_packet.reset();
    m_codecContext.reset();
    m_rgbConverter.reset();
    return !m_writeFailed;
}
