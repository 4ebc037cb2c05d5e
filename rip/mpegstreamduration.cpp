// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/mpegstreamduration.h"

#include "conversion/base/ffmpegholders.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTime>

extern "C" {
#include <libavformat/avformat.h>
}

MpegStreamDuration::MpegStreamDuration(QObject* parent)
    : QObject(parent)
{ }

MpegStreamDuration::~MpegStreamDuration() = default;

// Tries the first stream's time, then the second's, then an estimate from file size and bit rate;
// *time is written only on success.
bool MpegStreamDuration::getStreamDuration(const QString& path, QTime* time)
{
    AVFormatContext* opened = nullptr; // freed by avformat_open_input itself when it fails
    if (avformat_open_input(&opened, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) {
        m_strError = QStringLiteral("Could not open source file %1").arg(path);
        qDebug().noquote() << m_strError;
        return false;
    }
    // The holder owns the context from here on, so the returns below need no close of their own.
    const ff::InputContextPtr ctx(opened);
    if (avformat_find_stream_info(ctx.get(), nullptr) < 0) {
        m_strError = QStringLiteral("Could not find stream information");
        qDebug().noquote() << m_strError;
        return false;
    }
    auto streamSeconds = [](const AVStream* s) -> int64_t {
        if (s->duration == AV_NOPTS_VALUE || s->duration < 0 || s->time_base.den == 0)
            return -1;
        // Durations count in units of the stream's time base: 900000 at 1/90000 is 10 seconds. The
        // division drops fractions, and -1 above stands for unknown.
        return s->duration * s->time_base.num / s->time_base.den;
    };
    auto toTime = [](int64_t seconds, int maxHours) {
        // QTime takes hours 0 to 23 only. With maxHours 23, 90000 seconds (25 hours) become
        // 23:00:00; with 99 the hours stay 25, the QTime is invalid and the next source is tried.
        const int64_t hours = qMin<int64_t>(seconds / 3600, maxHours);
        return QTime(static_cast<int>(hours), static_cast<int>((seconds % 3600) / 60), static_cast<int>(seconds % 60));
    };
    int64_t bitRateSum = 0;
    bool found = false;
    QTime result;
    if (ctx->nb_streams > 0) {
        const int64_t s = streamSeconds(ctx->streams[0]);
        // A first stream of two hours or more is not accepted, which hands the question to the
        // second stream.
        if (s >= 0 && s < 7200) {
            result = toTime(s, 23);
            found = result.isValid();
        }
        bitRateSum += ctx->streams[0]->codecpar->bit_rate;
    }
    if (!found && ctx->nb_streams > 1) {
        const int64_t s = streamSeconds(ctx->streams[1]);
        if (s >= 0) {
            result = toTime(s, 99);
            found = result.isValid();
        }
        bitRateSum += ctx->streams[1]->codecpar->bit_rate;
    }
    if (!found && bitRateSum > 0) {
        // Bytes times 8 over bits per second: 10000000 bytes at 1000000 bits per second give 80
        // seconds, 00:01:20. The sum is above 0 here, so the division is defined.
        const int64_t seconds = QFileInfo(path).size() * 8 / bitRateSum;
        result = toTime(seconds, 23);
        found = result.isValid();
    }
    if (found && time)
        *time = result;
    return found;
}
