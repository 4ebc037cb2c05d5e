// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/ffmpeglog.h"

#include <QDebug>
#include <QString>

#include <cstdarg>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Information (the description of a source) is let through on this thread.
thread_local bool t_showInformation = false;
// FFmpeg writes a line in several calls: the pieces so far of this thread's line, and whether
// its next piece begins a line.
thread_local std::string t_line;
thread_local int t_printPrefix = 1;

// The name of the FFmpeg object that wrote a message ("h264", "mpeg1video"), or empty.
QString partName(void* object)
{
    if (!object)
        return {};
    const AVClass* cls = *static_cast<AVClass**>(object);
    if (!cls || !cls->item_name)
        return {};
    const char* name = cls->item_name(object);
    return name ? QString::fromUtf8(name) : QString();
}

void route(void* object, int level, const char* format, va_list args)
{
    if (t_showInformation && level <= AV_LOG_INFO) {
        av_log_default_callback(object, level, format, args);
        return;
    }
    if (level > AV_LOG_ERROR)
        return;
    char piece[1024];
    int prefix = 0;
    va_list copy;
    va_copy(copy, args);
    av_log_format_line2(nullptr, level, format, copy, piece, int(sizeof piece), &prefix);
    va_end(copy);
    if (t_line.empty() && t_printPrefix) {
        const QString part = partName(object);
        t_line = part.isEmpty() ? std::string() : "[" + part.toStdString() + "] ";
    }
    t_line += piece;
    // A piece that does not end its line waits for the rest of it (bounded: a line that never
    // ends is written in parts).
    t_printPrefix = !t_line.empty() && t_line.back() == '\n';
    if (!t_printPrefix && t_line.size() < 4096)
        return;
    while (!t_line.empty() && (t_line.back() == '\n' || t_line.back() == '\r'))
        t_line.pop_back();
    const QString text = QStringLiteral("FFmpeg error: ") + QString::fromUtf8(t_line.data(), int(t_line.size()));
    t_line.clear();
    if (level <= AV_LOG_FATAL)
        qCritical().noquote() << text;
    else
        qWarning().noquote() << text;
}

} // namespace

void FfmpegLog::install()
{
    av_log_set_callback(route);
}

FfmpegLog::ShowInformation::ShowInformation()
    : m_before(t_showInformation)
{
    t_showInformation = true;
}

FfmpegLog::ShowInformation::~ShowInformation()
{
    t_showInformation = m_before;
}
