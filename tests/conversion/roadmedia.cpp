// SPDX-License-Identifier: GPL-3.0-or-later
#include "roadmedia.h"

#include "cdgscreenwriter.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QFile>
#include <QProcess>

namespace roadmedia {

// Makes small media files for tests and reports failure through a false result. MP3 comes from the
// ffmpeg program, which has two minutes to finish and must exit with code 0; CD+G goes through
// CdgScreenWriter, MIDI is assembled byte by byte, and ZIP archives are packed with QuaZip from
// bytes such as fileBytes() returns.
bool ffmpeg(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"} + args);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool makeMp3(const QString& path, double seconds)
{
    return ffmpeg({"-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-ac", "2",
        "-c:a", "libmp3lame", "-b:a", "128k", path});
}

bool makeCdg(const QString& path, double seconds)
{
    CdgScreenWriter cdg(seconds);
    cdg.loadColours(0.0, {{0, 0, 6}, {15, 15, 15}});
    cdg.clear(0.0, 0);
    cdg.drawText(0.0, 8, 10, "TEST SONG", 1, 0);
    return cdg.save(path.toStdString());
}

bool makeMidi(const QString& path)
{
    QByteArray ev = QByteArray::fromHex("00FF510307A120"
                                        "00C000"); // tempo 500000 us a beat, piano
    for (int note : {60, 62, 64, 65, 67, 69, 71, 72}) {
        ev += QByteArray::fromHex("0090") + char(note) + char(100);
        // The delay 83 60 is a variable-length number: 3 * 128 + 96 = 480 ticks, one beat at the
        // header's 01E0 division, so each note lasts half a second.
        ev += QByteArray::fromHex("836080") + char(note) + char(0); // 480 ticks later
    }
    ev += QByteArray::fromHex("00FF2F00");
    // The track length is known only once all events are in; it goes out high byte first, here 86
    // as 00 00 00 56.
    const quint32 n = quint32(ev.size());
    QByteArray f = QByteArray("MThd") + QByteArray::fromHex("000000060000000101E0") + "MTrk";
    f += char(n >> 24);
    f += char(n >> 16);
    f += char(n >> 8);
    f += char(n);
    f += ev;
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(f) == f.size();
}

bool makeZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const auto& e : entries) {
        QuaZipFile f(&zip);
        if (!f.open(QIODevice::WriteOnly, QuaZipNewInfo(e.first)))
            return false;
        f.write(e.second);
        f.close();
    }
    // Closing writes the archive's central directory, so the error is read only afterwards.
    zip.close();
    return zip.getZipError() == 0;
}

// An unreadable file and an empty one both give an empty array.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace roadmedia
