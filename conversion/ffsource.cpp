// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/ffsource.h"

#include "base/ffmpeglog.h"

#include <QDebug>
#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Wraps one FFmpeg input: open attaches the file, openDecoder picks a stream and builds its
// decoder, readPacket supplies packets and decode passes the resulting frames to a callback. The
// input lives in m_formatContext, which is null before open and after close or a failed open; the
// methods that use it test for that. Decoders are handed to the caller, who frees them. Packets
// arrive from the file's streams interleaved, so the caller must compare their stream index with
// the one openDecoder returned.
FfSource::FfSource() = default;

FfSource::~FfSource()
{
    close();
}

void FfSource::close()
{
    m_formatContext.reset();
}

bool FfSource::open(const QString& path, QString* errorText)
{
    // Closing first means a failed open never leaves the previous file attached.
    close();
    AVFormatContext* opened = nullptr; // freed by avformat_open_input itself when it fails
    if (avformat_open_input(&opened, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
        *errorText = QStringLiteral("Could not open source file %1\n").arg(path);
        qDebug().noquote() << *errorText;
        return false;
    }
    m_formatContext.reset(opened);
    if (avformat_find_stream_info(m_formatContext.get(), nullptr) < 0) {
        *errorText = QStringLiteral("Could not find stream information\n");
        qDebug().noquote() << *errorText;
        // Without this the object would look open although its streams are not known.
        close();
        return false;
    }
    return true;
}

AVStream* FfSource::stream(int index) const
{
    // The negative test must precede the cast, which would turn -1 into a huge unsigned number.
    if (!m_formatContext || index < 0 || unsigned(index) >= m_formatContext->nb_streams)
        return nullptr;
    return m_formatContext->streams[index];
}

int FfSource::openDecoder(
    AVMediaType type, AVCodecContext** decoder, int* streamIndex, QString* message, const char* decoderName, int threads)
{
    const char* typeName = av_get_media_type_string(type);
    const QString typeText = QString::fromLatin1(typeName ? typeName : "?");
    const int idx = m_formatContext ? av_find_best_stream(m_formatContext.get(), type, -1, -1, nullptr, 0) : AVERROR_STREAM_NOT_FOUND;
    if (idx < 0) {
        *message = QStringLiteral("Could not find %1 stream in input file '%2'\n")
                       .arg(typeText, QString::fromUtf8(m_formatContext ? m_formatContext->url : ""));
        return idx;
    }
    const AVStream* st = m_formatContext->streams[idx];
    const AVCodec* codec = nullptr;
    if (decoderName) {
        codec = avcodec_find_decoder_by_name(decoderName);
        // A named decoder made for another codec is dropped, and the lookup by codec id below
        // takes over.
        if (codec && codec->id != st->codecpar->codec_id)
            codec = nullptr;
    }
    if (!codec)
        codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        *message = QStringLiteral("Failed to find %1 codec\n").arg(typeText);
        return AVERROR(EINVAL);
    }
    ff::CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) {
        *message = QStringLiteral("Failed to allocate the %1 codec context\n").arg(typeText);
        return AVERROR(ENOMEM);
    }
    int ret = avcodec_parameters_to_context(ctx.get(), st->codecpar);
    if (ret < 0) {
        *message = QStringLiteral("Failed to copy %1 codec parameters to decoder context\n").arg(typeText);
        return ret;
    }
    // Tells the decoder the unit of the packet timestamps, which it cannot learn from the codec
    // parameters.
    ctx->pkt_timebase = st->time_base;
    ctx->thread_count = threads;
    ret = avcodec_open2(ctx.get(), codec, nullptr);
    if (ret < 0) {
        *message = QStringLiteral("Failed to open %1 codec\n").arg(typeText);
        return ret;
    }
    // The caller's old decoder is freed only now that the new one is open, so a failed call leaves
    // it usable. *decoder must therefore be null or a valid context on entry.
    avcodec_free_context(decoder);
    *decoder = ctx.release();
    *streamIndex = idx;
    return 0;
}

int FfSource::decode(
    AVCodecContext* decoder, const AVPacket* packet, AVFrame* frame, const std::function<void(AVFrame*)>& onFrame)
{
    int ret = avcodec_send_packet(decoder, packet);
    // AVERROR_EOF means the decoder was already told to drain, so a repeated drain is not an
    // error.
    if (ret < 0 && ret != AVERROR_EOF)
        return ret;
    int frames = 0;
    for (;;) {
        ret = avcodec_receive_frame(decoder, frame);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            break;
        // An error after some frames is not reported: two frames and then an error return 2, while
        // an error before the first frame returns the error.
        if (ret < 0)
            return frames > 0 ? frames : ret;
        ++frames;
        onFrame(frame);
        // The buffers are released here, so a callback that keeps the picture must take its own
        // reference.
        av_frame_unref(frame);
    }
    return frames;
}

bool FfSource::readPacket(AVPacket* packet)
{
    // The packet then holds a reference that the caller must release with av_packet_unref.
    return m_formatContext && av_read_frame(m_formatContext.get(), packet) >= 0;
}

void FfSource::dumpFormat(const QString& path) const
{
    // The description goes to the standard error output, whatever FFmpeg's other messages do.
    const FfmpegLog::ShowInformation show;
    if (m_formatContext)
        av_dump_format(m_formatContext.get(), 0, path.toUtf8().constData(), 0);
}

int64_t FfSource::startTime(const AVStream* stream)
{
    return stream && stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
}

int64_t FfSource::frameTime(const AVFrame* frame)
{
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE)
        return frame->best_effort_timestamp;
    if (frame->pts != AV_NOPTS_VALUE)
        return frame->pts;
    // This last fallback can itself be AV_NOPTS_VALUE, so callers must be ready for a frame
    // without a time.
    return frame->pkt_dts;
}

int64_t FfSource::encoderBitRate(const AVStream* stream)
{
    // MPEG program streams without a bit-rate field report 0x3FFFF * 400: not a real rate.
    constexpr int64_t kVbrMarker = int64_t(0x3FFFF) * 400;
    const int64_t b = stream->codecpar->bit_rate;
    // For example 1,150,000 is kept, while 0, 800 and the marker 104,857,200 all become 400,000.
    return b >= 1024 && b != kVbrMarker ? b : 400000;
}

bool FfSource::startDemuxing(const QString& path, bool hasVideo, bool hasAudio, QString* errorText) const
{
    // Printed before the check, so the description is there also when the call fails.
    dumpFormat(path);
    if (!hasVideo && !hasAudio) {
        *errorText = QStringLiteral("Could not find audio or video stream in the input, aborting\n");
        qDebug().noquote() << *errorText;
        return false;
    }
    if (hasVideo)
        qDebug() << "Demuxing video from file " << path;
    if (hasAudio)
        qDebug() << "Demuxing audio from file " << path;
    return true;
}

int64_t FfSource::span(const AVStream* stream) const
{
    // An unknown duration is AV_NOPTS_VALUE, a negative number, so this test rejects it along with
    // 0.
    if (stream->duration > 0)
        return stream->duration;
    if (m_formatContext && m_formatContext->duration > 0)
        return av_rescale_q(m_formatContext->duration, AVRational {1, AV_TIME_BASE}, stream->time_base);
    return 0;
}
