// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/base/mediaopenproblem.h"

#include "base/filenames.h"
#include "platform/cd/cddiscsource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cdio/cdio.h>

QString mediaOpenProblemTitle()
{
    return QCoreApplication::translate("CGlobals", "Cannot open media file");
}

namespace {

// The number of an audio-CD track path "<disc source>/<n> Audio Track.cda" (the names the CD
// import knows its tracks by); 0 for any other path. source is set to the disc part.
int cdTrackNumber(const QString& path, QString* source)
{
    static const QRegularExpression name(QStringLiteral("^([0-9]{1,2}) Audio Track\\.cda$"));
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return 0;
    const QRegularExpressionMatch m = name.match(path.mid(slash + 1));
    if (!m.hasMatch())
        return 0;
    *source = path.left(slash);
    return m.captured(1).toInt();
}

// Why the track of a CD cannot be opened: no disc in the drive, not this disc, a disc image
// refused (with the reason, naming the image), or no such audio track on it. Empty when the disc in the CD reader's drive (or its disc image) has it.
QString cdTrackProblem(const QString& path, const QString& source, int number)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QString reader = QString::fromStdString(CdDiscSource::resolvedSource());
    const QString notInDrive = QCoreApplication::translate("CGlobals",
        "The CD track %1 cannot be opened: its disc is not in the drive. Insert the disc and open the "
        "track again.")
                                   .arg(shown);
    if (reader.isEmpty() || QDir::cleanPath(reader) != QDir::cleanPath(source))
        return notInDrive;
    // A disc image is there when it opens; one that is refused says why, and inserting a disc
    // would not help.
    int tracks = 0;
    if (CdDiscSource::kind() == CdDiscSource::Kind::Image) {
        CdIo_t* cdio = CdDiscSource::open();
        if (!cdio) {
            const QString problem = QString::fromStdString(CdDiscSource::openProblem());
            if (problem.isEmpty())
                return notInDrive;
            return QCoreApplication::translate("CGlobals", "The CD track %1 cannot be opened. %2").arg(shown, problem);
        }
        const bool present = cdio_get_num_tracks(cdio) != CDIO_INVALID_TRACK;
        tracks = static_cast<int>(CdDiscSource::audioTracks(cdio).size());
        cdio_destroy(cdio);
        if (!present)
            return notInDrive;
    } else if (!CdDiscSource::discPresent()) {
        return notInDrive;
    } else if (CdIo_t* cdio = CdDiscSource::open()) {
        tracks = static_cast<int>(CdDiscSource::audioTracks(cdio).size());
        cdio_destroy(cdio);
    }
    if (number < 1 || number > tracks) {
        return QCoreApplication::translate("CGlobals",
            "The CD track %1 cannot be opened: the disc in the drive "
            "has %n audio track(s) and no track %2.",
            nullptr, tracks)
            .arg(shown)
            .arg(number);
    }
    return QString();
}

} // namespace

QString mediaOpenProblem(const QString& path)
{
    if (path.isEmpty())
        return QCoreApplication::translate("CGlobals", "No file was named.");
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    // An audio CD is not mounted: its tracks are names below the disc, not files.
    QString cdSource;
    if (const int track = cdTrackNumber(path, &cdSource); track > 0 && !info.isFile())
        return cdTrackProblem(path, cdSource, track);
    if (!info.exists()) {
        if (isUndecodedPath(path))
            return undecodedPathText(path);
        return QCoreApplication::translate(
            "CGlobals", "The file %1 does not exist. It may have been moved, renamed or deleted.")
            .arg(shown);
    }
    if (info.isDir())
        return QCoreApplication::translate("CGlobals", "%1 is a folder, not a media file.").arg(shown);
    // A device or a pipe is never a song, and opening a pipe to try would wait for a writer.
    if (!info.isFile())
        return QCoreApplication::translate("CGlobals", "%1 is not a media file.").arg(shown);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QCoreApplication::translate("CGlobals", "The file %1 cannot be read: %2.")
            .arg(shown, file.errorString());
    // A CD track's file only names the track; its size says nothing.
    if (file.size() == 0 && info.suffix().compare(QLatin1String("cda"), Qt::CaseInsensitive) != 0)
        return QCoreApplication::translate("CGlobals", "The file %1 is empty.").arg(shown);
    return QString();
}

bool isCdTrackPath(const QString& path)
{
    QString source;
    return cdTrackNumber(path, &source) > 0;
}

QString cdTrackFile(const QString& discSource, int trackIdx)
{
    return discSource + QStringLiteral("/%1 Audio Track.cda").arg(trackIdx + 1);
}
