// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/cdiskinfo.h"

#include "conversion/base/mediaopenproblem.h"
#include "platform/cd/cddiscsource.h"
#include "platform/cd/cdvideocdreader.h"
#include "rip/cdparanoia.h"
#include "rip/datatrackobject.h"
#include "rip/mpegstreamduration.h"

#include <QDir>
#include <QRegularExpression>
#include <QTime>

#include <cdio/cdio.h>

#include <algorithm>

namespace {

// The track files of the video CD in the drive, read from its own file system.
std::vector<CdVideoCdReader::File> discVideoFiles()
{
    // This handle lives only for this call and each call lists the folder afresh. A disc that
    // cannot be opened gives the same empty list as one without the folder.
    CdIo_t* cdio = CdDiscSource::open();
    if (!cdio)
        return {};
    std::vector<CdVideoCdReader::File> files = CdVideoCdReader::listFolder(cdio, "/MPEGAV");
    cdio_destroy(cdio);
    return files;
}

} // namespace

CDiskInfo::CDiskInfo(QObject* parent)
    : QObject(parent)
{ }

CDiskInfo::~CDiskInfo() = default;

QString CDiskInfo::audioTrackFile(const QString& mediaPath, int trackIdx)
{
    return cdTrackFile(mediaPath, trackIdx);
}

uint32_t CDiskInfo::discVideoFileSectors(const QString& fileName)
{
    // Case is ignored, so "avseq01.dat" finds "AVSEQ01.DAT". The disc is opened and listed again
    // on each call, which a loop over many files pays for every time.
    for (const CdVideoCdReader::File& f : discVideoFiles()) {
        if (QString::fromStdString(f.name).compare(fileName, Qt::CaseInsensitive) == 0)
            return f.sectors;
    }
    return 0;
}

bool CDiskInfo::getDiskType(const QString& volumePath, esDiskType& kind)
{
    // Kind is cleared before any check, so it reads 0 when nothing is recognised. The order
    // decides what wins: a mounted MPEGAV folder, then the disc's own file system, then audio
    // tracks. getMedilFiles and UpdateVCDTrackList work from the m_mediaPath set here, so this
    // call has to come before them.
    kind = 0;
    m_volumePath = volumePath;
    if (!volumePath.isEmpty()) {
        QDir volume(volumePath);
        // A given path that does not exist ends the detection without a look at the drive; an
        // empty path goes straight to the drive.
        if (!volume.exists())
            return false;
        const QFileInfoList dirs
            = volume.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& d : dirs) {
            if (d.fileName() == QLatin1String("MPEGAV")) {
                m_mediaPath = d.absoluteFilePath();
                kind = 3;
                return true;
            }
        }
    }
    if (!discVideoFiles().empty()) {
        m_mediaPath = QString::fromStdString(CdDiscSource::resolvedSource()) + QStringLiteral("/MPEGAV");
        kind = 3;
        return true;
    }
    // Audio is reported through kind alone: the result stays false, so a caller has to look at
    // kind as well.
    if (CdParanoia::m_pThisInstance && CdParanoia::m_pThisInstance->isAudioCDDA()) {
        m_mediaPath = volumePath.isEmpty() ? QString::fromStdString(CdDiscSource::resolvedSource()) : volumePath;
        kind = 2;
    }
    return false;
}

bool CDiskInfo::getMedilFiles(QList<QFileInfo>* files, esDiskType kind)
{
    if (!files)
        return false;
    files->clear();
    if (m_mediaPath.isEmpty())
        return false;
    // Audio tracks have no files to look up, so one name is made for each track the reader counts,
    // in track order from index 0.
    if (kind == 1 || kind == 2) {
        const int count = CdParanoia::m_pThisInstance ? CdParanoia::m_pThisInstance->audioTrackSectors().size() : 0;
        for (int i = 0; i < count; ++i)
            files->append(QFileInfo(audioTrackFile(m_mediaPath, i)));
        return count > 0;
    }
    QDir dir(m_mediaPath);
    if (!dir.exists()) {
        if (kind != 3)
            return false;
        // A video CD that is not mounted: its files as its own file system lists them.
        for (const CdVideoCdReader::File& f : discVideoFiles()) {
            const QString name = QString::fromStdString(f.name);
            if (name.endsWith(QLatin1String(".DAT"), Qt::CaseInsensitive))
                files->append(QFileInfo(m_mediaPath + QLatin1Char('/') + name));
        }
        // The mounted case below sorts by name without regard to case; the same order here keeps
        // the row numbers alike whether or not the disc is mounted.
        std::sort(files->begin(), files->end(), [](const QFileInfo& a, const QFileInfo& b) {
            return a.fileName().compare(b.fileName(), Qt::CaseInsensitive) < 0;
        });
        return !files->isEmpty();
    }
    QStringList patterns;
    if (kind == 3)
        patterns << QStringLiteral("*.DAT") << QStringLiteral("*.dat");
    QDir::Filters filter = QDir::Files;
    if (kind == 3)
        filter |= QDir::CaseSensitive; // the two patterns name both spellings themselves
    *files = dir.entryInfoList(patterns, filter, QDir::Name | QDir::IgnoreCase);
    return true;
}

void CDiskInfo::UpdateVCDTrackList(QList<QObject*>* rows, bool useLookup, const QString& baseName)
{
    if (!rows || m_mediaPath.isEmpty())
        return;
    QList<QFileInfo> files;
    if (!getMedilFiles(&files, 3))
        return;
    MpegStreamDuration reader;
    for (int i = 0; i < files.size(); ++i) {
        QTime t;
        bool known = reader.getStreamDuration(m_mediaPath + QLatin1Char('/') + files.at(i).fileName(), &t);
        if (!known) {
            // Not readable as a file: a track on the disc plays 75 sectors a second.
            const uint32_t seconds = discVideoFileSectors(files.at(i).fileName()) / 75;
            // A file of 13500 sectors gives 180 seconds and shows as 00:03:00. Fewer than 75
            // sectors round down to 0 and count as unknown. The upper bound is there because QTime
            // wraps at midnight: 86400 seconds would show as 00:00:00.
            if (seconds > 0 && seconds < 24 * 3600) {
                t = QTime(0, 0).addSecs(static_cast<int>(seconds));
                known = true;
            }
        }
        const QString duration = known ? t.toString(QStringLiteral("hh:mm:ss")) : QStringLiteral("00:00:00");
        QString name;
        if (useLookup) {
            name = files.at(i).fileName();
            name.replace(QRegularExpression(QStringLiteral("\\.DAT"), QRegularExpression::CaseInsensitiveOption),
                QStringLiteral(".mpg"));
        } else if (!baseName.isEmpty()) {
            // The number comes from the position in the sorted list, not from the file name: with
            // the base name "Party" the second file becomes "Party2.mpg".
            name = QStringLiteral("%1%2.mpg").arg(baseName).arg(i + 1);
        } else {
            name = QStringLiteral("Track%1.mpg").arg(i + 1);
        }
        rows->append(new DataTrackObject(name, duration, DataTrackObject::rowColor(i), false));
    }
}
