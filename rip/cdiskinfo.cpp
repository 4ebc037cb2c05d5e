#include "rip/cdiskinfo.h"

#include "platform/cd/cddiscsource.h"
#include "rip/cdparanoia.h"
#include "rip/datatrackobject.h"
#include "rip/mpegstreamduration.h"

#include <QDir>
#include <QRegularExpression>
#include <QTime>

CDiskInfo::CDiskInfo(QObject* parent)
    : QObject(parent)
{
}

CDiskInfo::~CDiskInfo() = default;

QString CDiskInfo::audioTrackFile(const QString& mediaPath, int trackIdx)
{
    return mediaPath + QStringLiteral("/%1 Audio Track.cda").arg(trackIdx + 1);
}

bool CDiskInfo::getDiskType(const QString& volumePath, esDiskType& kind)
{
    kind = 0;
    m_volumePath = volumePath;
    if (!volumePath.isEmpty()) {
        QDir volume(volumePath);
        if (!volume.exists())
            return false;
        const QFileInfoList dirs = volume.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& d : dirs) {
            if (d.fileName() == QLatin1String("MPEGAV")) {
                m_mediaPath = d.absoluteFilePath();
                kind = 3;
                return true;
            }
        }
    }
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
    if (kind == 1 || kind == 2) {
        const int count = CdParanoia::m_pThisInstance ? CdParanoia::m_pThisInstance->audioTrackSectors().size() : 0;
        for (int i = 0; i < count; ++i)
            files->append(QFileInfo(audioTrackFile(m_mediaPath, i)));
        return count > 0;
    }
    QDir dir(m_mediaPath);
    if (!dir.exists())
        return false;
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
    if (!rows || m_mediaPath.isEmpty() || !QDir(m_mediaPath).exists())
        return;
    QList<QFileInfo> files;
    getMedilFiles(&files, 3);
    MpegStreamDuration reader;
    for (int i = 0; i < files.size(); ++i) {
        QTime t;
        const QString duration = reader.getStreamDuration(m_mediaPath + QLatin1Char('/') + files.at(i).fileName(), &t)
            ? t.toString(QStringLiteral("hh:mm:ss"))
            : QStringLiteral("00:00:00");
        QString name;
        if (useLookup) {
            name = files.at(i).fileName();
            name.replace(QRegularExpression(QStringLiteral("\\.DAT"), QRegularExpression::CaseInsensitiveOption),
                         QStringLiteral(".mpg"));
        } else if (!baseName.isEmpty()) {
            name = QStringLiteral("%1%2.mpg").arg(baseName).arg(i + 1);
        } else {
            name = QStringLiteral("Track%1.mpg").arg(i + 1);
        }
        rows->append(new DataTrackObject(name, duration, DataTrackObject::rowColor(i), false));
    }
}
