// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/checkdiskinside.h"

#include "platform/cd/cddiscsource.h"
#include "rip/cddba.h"
#include "rip/cdparanoia.h"
#include "rip/datatrackobject.h"

#include <QDebug>
#include <QDir>
#include <QTimer>

#include <cdio/cdio.h>

// Polls the drive on a timer and reports changes in disc presence, and builds the track rows for a
// disc. UpdateTrackList() takes the audio tracks from CdParanoia, matches them to disc positions
// through libcdio and picks a name for each from CDDB, CD-Text, file names or a number. The
// shorter overload does the CDDB lookup itself and blocks meanwhile; the longer one works with a
// lookup made by the caller.
CheckDiskInside::CheckDiskInside(QObject* parent)
    : QObject(parent)
    , m_pTimer(new QTimer(this))
{
    connect(m_pTimer, &QTimer::timeout, this, &CheckDiskInside::onTimerTimeout);
}

CheckDiskInside::~CheckDiskInside() = default;

void CheckDiskInside::startChecking(int periodMs)
{
    m_pTimer->stop();
    m_pTimer->start(periodMs);
}

void CheckDiskInside::stopChecking()
{
    m_pTimer->stop();
    // Forgets the last answer, so that even -1 counts as a change at the first poll after a
    // restart.
    m_nLastState = -2;
}

bool CheckDiskInside::openDoor()
{
    return CdDiscSource::eject();
}

void CheckDiskInside::onTimerTimeout()
{
    const int answer = CdParanoia::m_pThisInstance ? CdParanoia::m_pThisInstance->isDiskInside() : -1;
    // Raw answers are compared, but listeners get just -1 or 1, so a change between two other
    // values sends 1 again.
    if (answer != m_nLastState)
        emit sigGotInfo(answer == -1 ? -1 : 1, QString());
    m_nLastState = answer;
}

void CheckDiskInside::UpdateTrackList(
    QList<QObject*>* rows, bool useCddb, bool useCdText, const QString& baseName, const QString* volumePath)
{
    m_bCddbFailed = false;
    if (!rows)
        return;
    cddba cddb;
    const bool answered = cddb.getCddbInfo();
    UpdateTrackList(rows, useCddb, useCdText, baseName, volumePath, &cddb, answered);
}

void CheckDiskInside::UpdateTrackList(QList<QObject*>* rows, bool useCddb, bool useCdText, const QString& baseName,
    const QString* volumePath, const cddba* cddb, bool answered)
{
    m_bCddbFailed = false;
    if (!rows)
        return;
    const QString base = baseName.isEmpty() ? QStringLiteral("Track") : baseName;
    qDebug() << "paranoia()->getAudioTracks() -before";
    const QStringList entries
        = CdParanoia::m_pThisInstance ? CdParanoia::m_pThisInstance->getAudioTracks() : QStringList();
    qDebug() << "paranoia()->getAudioTracks() -after";
    const bool lookup = useCddb || useCdText;
    // A null cddb means the lookup is still running, which is not a failure: m_bCddbFailed stays
    // false and the rows get provisional names.
    const bool pending = !cddb;
    answered = answered && cddb;
    m_bCddbFailed = useCddb && cddb && cddb->queryFailed();
    // CDDB numbers its titles by disc track, data tracks included; the rows are the audio tracks.
    // The disc's own CD-Text names the audio tracks as well.
    std::vector<int> discIndex; // per row: the index of its track among the disc's tracks
    std::vector<std::string> cdText;
    if (CdIo_t* cdio = CdDiscSource::open()) {
        const int firstTrack = cdio_get_first_track_num(cdio);
        // On a disc whose track 1 is data and track 2 audio, row 0 gets index 2 - 1 = 1, the
        // second CDDB title.
        for (const CdDiscSource::AudioTrack& t : CdDiscSource::audioTracks(cdio))
            discIndex.push_back(t.number - firstTrack);
        if (lookup)
            cdText = CdDiscSource::cdTextTitles(cdio);
        cdio_destroy(cdio);
    }
    QFileInfoList trackFiles;
    // File names serve only after a lookup that brought no answer, not while one is pending.
    if (!answered && !pending && lookup && volumePath && !volumePath->isEmpty())
        trackFiles
            = QDir(*volumePath).entryInfoList({QStringLiteral("*.aiff")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (int i = 0; i < entries.size(); ++i) {
        const QString duration = entries.at(i).section(QLatin1Char('~'), 1, 1);
        QString name;
        if (!lookup) {
            name = QStringLiteral("%1 %2").arg(base).arg(i + 1);
        } else {
            const size_t row = static_cast<size_t>(i);
            // Without an index for the row, as when the disc could not be opened, the row number
            // stands in.
            const QString fromCddb
                = answered ? cddb->getTrackTitle(row < discIndex.size() ? discIndex[row] : i) : QString();
            const QString fromCdText = row < cdText.size() ? QString::fromStdString(cdText[row]) : QString();
            // The chosen source first; the other one where the chosen one has no name (no
            // answer, no match or an empty title).
            name = useCdText ? fromCdText : fromCddb;
            if (name.isEmpty())
                name = useCdText ? fromCddb : fromCdText;
            for (int k = 0; name.isEmpty() && k < trackFiles.size(); ++k) {
                const QString stem = trackFiles.at(k).completeBaseName();
                bool ok = false;
                // The first word must be the track number: "07 Song" fits row 6, where i + 1 is 7.
                if (stem.section(QLatin1Char(' '), 0, 0).toInt(&ok) == i + 1 && ok) {
                    const int blank = stem.indexOf(QLatin1Char(' '));
                    // A number of one or two digits is cut off, so "07 Song" becomes "Song"; "007
                    // Song" has its blank at 3 and stays whole, as does a stem without a blank.
                    name = blank >= 0 && blank < 3 ? stem.mid(blank + 1) : stem;
                }
            }
            // Until the lookup answers, a track without a CD-Text name goes by its number.
            if (name.isEmpty() && pending)
                name = QStringLiteral("%1 %2").arg(base).arg(i + 1);
        }
        // Rows are added after those already in the list. The name can be empty here when the
        // lookup is over and no source had one.
        rows->append(new DataTrackObject(name, duration, DataTrackObject::rowColor(i), false));
    }
}
