// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/exportedfilecheck.h"

#include "conversion/base/ffmpegholders.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

// The limits start crossed, so the first packet with a time stamp sets both. A stream without one
// keeps last below first and counts as 0 seconds.
struct StreamSpan
{
    int64_t first = std::numeric_limits<int64_t>::max();
    int64_t last = std::numeric_limits<int64_t>::min();
    int64_t longest = 0;
};

QString seconds(double s)
{
    return QString::number(s, 'f', 2);
}

} // namespace

ExportedFileCheck::Lengths ExportedFileCheck::measure(const QString& path)
{
    Lengths result;
    AVFormatContext* raw = nullptr;
    int rc = avformat_open_input(&raw, QFile::encodeName(path).constData(), nullptr, nullptr);
    if (rc < 0) {
        result.error = avError(rc);
        return result;
    }
    // Ownership starts only here, because avformat_open_input frees the context itself when it
    // fails.
    ff::InputContextPtr input(raw);
    rc = avformat_find_stream_info(input.get(), nullptr);
    if (rc < 0) {
        result.error = avError(rc);
        return result;
    }
    QVector<StreamSpan> spans(int(input->nb_streams));
    ff::PacketPtr packet(av_packet_alloc());
    if (!packet) {
        result.error = avError(AVERROR(ENOMEM));
        return result;
    }
    while ((rc = av_read_frame(input.get(), packet.get())) >= 0) {
        if (packet->stream_index >= 0 && packet->stream_index < spans.size()) {
            // Packets come in decoding order, so their starts may go back and forth, hence the
            // minimum and maximum below: starts 0, 3, 1, 2 of duration 1 span 0 to 4. A packet
            // with neither time stamp is left out.
            const int64_t start = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (start != AV_NOPTS_VALUE) {
                StreamSpan& span = spans[packet->stream_index];
                span.first = std::min(span.first, start);
                span.last = std::max(span.last, start + packet->duration);
                span.longest = std::max(span.longest, packet->duration);
            }
        }
        av_packet_unref(packet.get());
    }
    // An error other than the end of the file leaves readable false, and problem() then reports
    // that the file cannot be read back.
    if (rc != AVERROR_EOF) {
        result.error = avError(rc);
        return result;
    }
    result.readable = true;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        const StreamSpan& span = spans[int(i)];
        const double tb = av_q2d(stream->time_base);
        // The start is taken off, so a stream that begins late is not longer for it: ticks 1024 to
        // 49024 at 1/48000 give 48000 ticks, or 1 s.
        const double length = span.last >= span.first ? double(span.last - span.first) * tb : 0.0;
        const double packet = double(span.longest) * tb;
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            // The field starts at -1 and length is never negative, so a stream without packets
            // gives 0 and -1 remains for a missing one. Among several audio streams the longest
            // counts.
            result.audioSeconds = std::max(result.audioSeconds, length);
            result.longestAudioPacket = std::max(result.longestAudioPacket, packet);
        } else if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            result.videoSeconds = std::max(result.videoSeconds, length);
            result.longestVideoPacket = std::max(result.longestVideoPacket, packet);
        }
    }
    return result;
}

// One of these texts anywhere in the log is enough; the comparison is case-sensitive.
bool ExportedFileCheck::reportsWriteFailure(const QByteArray& log)
{
    static const char* const kReports[]
        = {"Error writing trailer", "Error closing file", "av_interleaved_write_frame()", "Error muxing a packet"};
    return std::any_of(std::begin(kReports), std::end(kReports), [&log](const char* r) { return log.contains(r); });
}

// Goes from cheap to costly: the size, which is 0 for a missing file too, then reading every
// packet, then the lengths, audio before video. Only the first problem found is named.
QString ExportedFileCheck::problem(
    const QString& path, const QString& shownAs, double audioSeconds, double videoSeconds, double frameSeconds)
{
    if (QFileInfo(path).size() <= 0)
        return QStringLiteral("%1: ffmpeg wrote nothing").arg(shownAs);
    const Lengths found = measure(path);
    if (!found.readable)
        return QStringLiteral("%1: ffmpeg wrote a file that cannot be read back (%2)").arg(shownAs, found.error);
    struct Kind
    {
        const char* name;
        double expected;
        double found;
        double packet;
    };
    const Kind kinds[] = {{"audio", audioSeconds, found.audioSeconds, found.longestAudioPacket},
        {"video", videoSeconds, found.videoSeconds, found.longestVideoPacket}};
    for (const Kind& kind : kinds) {
        if (kind.expected < 0)
            continue;
        // With 0.04 s a picture and a longest packet of 0.024 s the slack is 0.065 s: 9.95 s found
        // for 10 s passes, 9.90 s does not. For a missing stream the packet's share is 0.
        const double slack = frameSeconds + kind.packet + 0.001;
        if (kind.found < 0 && kind.expected <= slack)
            continue; // nothing was rendered, nothing is missing
        if (kind.found < 0)
            return QStringLiteral("%1: ffmpeg wrote no %2").arg(shownAs, QLatin1String(kind.name));
        if (std::fabs(kind.found - kind.expected) > slack)
            return QStringLiteral("%1: ffmpeg wrote %2 s of %3 where the export has %4 s")
                .arg(shownAs, seconds(kind.found), QLatin1String(kind.name), seconds(kind.expected));
    }
    return QString();
}
