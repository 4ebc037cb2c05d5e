// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/base/cdgrescale.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cmath>
#include <new>
#include <vector>

namespace CdgRescale {

namespace {

constexpr int kCdgPacket = 24;

} // namespace

QString fileForSource(const QString& sourcePath)
{
    const QFileInfo fi(sourcePath);
    const QString ext = fi.suffix().toLower();
    if (ext == QLatin1String("cdg"))
        return sourcePath;
    if (ext != QLatin1String("mp3") && ext != QLatin1String("wma"))
        return QString();
    const QString exact = fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".cdg");
    if (QFileInfo::exists(exact))
        return exact;
    // Case-sensitive file systems: "Song.MP3" beside "Song.CDG".
    const QStringList names = QDir(fi.absolutePath()).entryList(QDir::Files);
    for (const QString& name : names) {
        const QFileInfo candidate(name);
        if (candidate.suffix().compare(QLatin1String("cdg"), Qt::CaseInsensitive) == 0
            && candidate.completeBaseName().compare(fi.completeBaseName(), Qt::CaseInsensitive) == 0)
            return fi.absolutePath() + QLatin1Char('/') + name;
    }
    return exact;
}

qint64 scaledBytesAtMost(qint64 bytes, float timeFactor)
{
    if (timeFactor == 1.0f || !(timeFactor > 0.0f))
        return bytes;
    const qint64 n = bytes / kCdgPacket;
    if (timeFactor < 1.0f)
        return n * kCdgPacket;
    // One empty packet per step of the cursor over the packets: at most the target plus one.
    return qint64(std::ceil(double(float(n) * timeFactor)) + 1.0) * kCdgPacket;
}

QByteArray scaleData(const QByteArray& data, float timeFactor)
{
    if (timeFactor == 1.0f || !(timeFactor > 0.0f))
        return data;
    if (scaledBytesAtMost(data.size(), timeFactor) > kMaxScaledBytes)
        return QByteArray();
    const qint64 n = data.size() / kCdgPacket;
    const double target = double(float(n) * timeFactor);
    const char* packets = data.constData();
    auto isEmpty = [packets](qint64 k) {
        const char* p = packets + k * kCdgPacket;
        for (int i = 0; i < kCdgPacket; ++i)
            if (p[i] != 0)
                return false;
        return true;
    };
    QByteArray out;
    if (n == 0)
        return out;

    if (timeFactor < 1.0f) {
        std::vector<char> dropped(size_t(n), 0);
        if (double(n) - target > 0.0) {
            const double step = double(n) / (double(n) - target);
            double cursor = step;
            // Empty packets at or before the cursor not yet dropped; the top is the nearest one.
            std::vector<qint64> empties;
            for (qint64 k = 0; k < n; ++k) {
                if (isEmpty(k))
                    empties.push_back(k);
                if (cursor < double(n) && k == qint64(cursor)) {
                    if (!empties.empty()) {
                        dropped[size_t(empties.back())] = 1;
                        empties.pop_back();
                    } else {
                        dropped[size_t(k)] = 1;
                    }
                    cursor += step;
                }
            }
        }
        out.reserve(int(n * kCdgPacket));
        for (qint64 k = 0; k < n; ++k)
            if (!dropped[size_t(k)])
                out.append(packets + k * kCdgPacket, kCdgPacket);
        return out;
    }

    const QByteArray empty(kCdgPacket, '\0');
    const double extra = target - double(n);
    const double step = extra > 0.0 ? double(n) / extra : 0.0;
    double cursor = step;
    out.reserve(int(scaledBytesAtMost(data.size(), timeFactor)));
    for (qint64 j = 0; j < n; ++j) {
        out.append(packets + j * kCdgPacket, kCdgPacket);
        // One empty packet per cursor value on this packet (the cursor moves by at least one
        // packet per insertion up to twice the length; beyond that several may fall on one).
        while (step > 0.0 && cursor < double(n) && j == qint64(cursor)) {
            out.append(empty);
            cursor += step;
        }
    }
    return out;
}

bool scaleFile(const QString& cdgPath, float timeFactor, QByteArray* scaled, QString* why)
{
    QFile in(cdgPath);
    if (!in.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read %1: %2").arg(cdgPath, in.errorString());
        return false;
    }
    if (in.size() > kMaxSourceBytes) {
        *why = QStringLiteral("%1 is too large for CD+G graphics").arg(cdgPath);
        return false;
    }
    // The size of the result is known before anything is read: graphics slowed down that far
    // are refused with the reason instead of running out of memory.
    const qint64 scaledSize = scaledBytesAtMost(in.size(), timeFactor);
    if (scaledSize > kMaxScaledBytes) {
        *why
            = QStringLiteral("%1 at this tempo would need %2 MB of CD+G graphics, more than the %3 MB that can be made")
                  .arg(cdgPath)
                  .arg(scaledSize >> 20)
                  .arg(kMaxScaledBytes >> 20);
        return false;
    }
    try {
        const QByteArray data = in.readAll();
        if (in.error() != QFileDevice::NoError || data.size() != in.size()) {
            *why = QStringLiteral("cannot read %1: %2").arg(cdgPath, in.errorString());
            return false;
        }
        in.close();
        *scaled = scaleData(data, timeFactor);
        if (scaled->isEmpty() && data.size() >= kCdgPacket) {
            *why = QStringLiteral("not enough memory to rescale %1").arg(cdgPath);
            return false;
        }
    } catch (const std::bad_alloc&) {
        *why = QStringLiteral("not enough memory to rescale %1").arg(cdgPath);
        return false;
    }
    return true;
}

} // namespace CdgRescale
