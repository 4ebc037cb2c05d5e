// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/ui/ripdiscwatch.h"

#include "rip/cddba.h"
#include "rip/cdiskinfo.h"
#include "rip/cdparanoia.h"
#include "rip/checkcdgproc.h"
#include "rip/checkdiskinside.h"
#include "rip/daodiskinfo.h"
#include "rip/opticaldevice.h"

#include <QDebug>

// Follows one disc from the list of sources to its named track rows, keeping the volume path, kind
// and CDDB answer the disc helpers find. A finished lookup moves from m_lookup to m_answer, and
// that one answer serves both the row names and the CD+G check. abandonLookup has to run when the
// disc changes, or the next disc would be named from the old answer.
RipDiscWatch::RipDiscWatch(QObject* owner)
    : m_opticalDevice(new OpticalDevice(owner))
    , m_daoDiskInfo(new DaoDiskInfo(owner))
    , m_checkDiskInside(new CheckDiskInside(owner))
    , m_diskInfo(new CDiskInfo(owner))
    , m_owner(owner)
{ }

QStringList RipDiscWatch::listSources()
{
    m_opticalDevice->populateAvailableDevices();
    return m_opticalDevice->m_devices;
}

// Reads the list the last listSources left, so that goes first. Blank entries are passed over but
// keep their index: "", "A" gives 1. A second usable entry turns source to -2, which no later
// entry can undo, and the result is -1.
int RipDiscWatch::soleSource() const
{
    int source = -1;
    for (int i = 0; i < m_opticalDevice->m_devices.size(); ++i) {
        if (m_opticalDevice->m_devices.at(i).trimmed().isEmpty())
            continue;
        source = source == -1 ? i : -2;
    }
    return source >= 0 ? source : -1;
}

QString RipDiscWatch::readerVolume()
{
    return CdParanoia::m_pThisInstance ? CdParanoia::m_pThisInstance->getVolumePath() : QString();
}

void RipDiscWatch::startWatching(const QString& device)
{
    m_deviceName = device;
    m_checkDiskInside->startChecking(500);
}

void RipDiscWatch::stopWatching()
{
    m_checkDiskInside->stopChecking();
}

RipDialog::DiskKind RipDiscWatch::readKind()
{
    // A known path is kept, so the reader is asked again only after the path was emptied, as eject
    // does.
    if (m_volumePath.isEmpty() && CdParanoia::m_pThisInstance)
        m_volumePath = CdParanoia::m_pThisInstance->getVolumePath();
    qDebug() << "m_strDiskLetter=" << m_volumePath;
    CDiskInfo::esDiskType kind = 0;
    // A number outside 0 to 3, such as 4 or -1, becomes DiskNone, so the result is never
    // DiskUnknown.
    m_diskInfo->getDiskType(m_volumePath, kind);
    // The check tells an audio CD by 1 or 2; the CD+G check says which it is.
    m_kind = kind >= RipDialog::DiskNone && kind <= RipDialog::DiskVideoCd ? RipDialog::DiskKind(kind)
                                                                           : RipDialog::DiskNone;
    qDebug() << "disk type= " << kind;
    return m_kind;
}

CheckCDGProc* RipDiscWatch::cdgCheck(bool* made)
{
    *made = !m_checkCdg;
    if (!m_checkCdg)
        m_checkCdg = new CheckCDGProc(m_owner);
    return m_checkCdg;
}

void RipDiscWatch::startCdgCheck()
{
    if (!m_checkCdg)
        return;
    // With neither a lookup nor an answer, nothing would ever call useAnswer, so the check is
    // started to ask for itself.
    if (!m_lookup && !m_answer) {
        m_checkCdg->startProc(m_deviceName);
        return;
    }
    m_checkCdg->startAfterLookup(m_deviceName);
    // Hands over an answer taken earlier; with none yet this does nothing, and takeAnswer delivers
    // it later.
    answerCdgCheck();
}

void RipDiscWatch::answerCdgCheck()
{
    if (!m_answer || !m_checkCdg || !m_checkCdg->waitsForAnswer())
        return;
    const cddba& lookup = m_answer->lookup();
    m_checkCdg->useAnswer(m_answer->answered(), lookup.matches(), lookup.m_strGenre);
}

bool RipDiscWatch::settleCdg(bool isCdg)
{
    // The check's result comes later than its start, and the kind may meanwhile have become no
    // disc or a video CD; that newer kind stays.
    if (m_kind != RipDialog::DiskAudioCd && m_kind != RipDialog::DiskCdg)
        return false;
    m_kind = isCdg ? RipDialog::DiskCdg : RipDialog::DiskAudioCd;
    return true;
}

void RipDiscWatch::takeLabel(const QString& label)
{
    if (label == QLatin1String("CD audio"))
        m_kind = RipDialog::DiskAudioCd;
    else if (label == QLatin1String("CD+G"))
        m_kind = RipDialog::DiskCdg;
    else if (label == QLatin1String("VCD"))
        m_kind = RipDialog::DiskVideoCd;
}

QList<QObject*> RipDiscWatch::audioRows(bool useCddb, bool useCdText, const QString& baseName)
{
    QList<QObject*> rows;
    const cddba* answer = m_answer ? &m_answer->lookup() : nullptr;
    m_checkDiskInside->UpdateTrackList(
        &rows, useCddb, useCdText, baseName, &m_volumePath, answer, m_answer && m_answer->answered());
    return rows;
}

CddbLookupThread* RipDiscWatch::startLookup()
{
    // A new question for the same disc: the answer under way is no longer wanted.
    dropLookup();
    // m_answer is left alone, so audioRows goes on naming from it until takeAnswer replaces it.
    m_lookup = new CddbLookupThread(m_owner);
    return m_lookup;
}

bool RipDiscWatch::takeAnswer(CddbLookupThread* lookup)
{
    // A finished() queued before dropLookup disconnected can still arrive; its thread no longer
    // matches m_lookup and must not name the disc.
    if (!lookup || lookup != m_lookup) {
        if (lookup)
            lookup->deleteLater();
        return false;
    }
    // Cleared so that a later dropLookup does not abort and delete the thread that now holds the
    // answer.
    m_lookup = nullptr;
    if (m_answer)
        m_answer->deleteLater();
    m_answer = lookup;
    answerCdgCheck();
    return true;
}

void RipDiscWatch::dropLookup()
{
    if (!m_lookup)
        return;
    // It tells nobody any more, and goes once it has ended (at once, when it has).
    m_lookup->abort();
    m_lookup->disconnect(m_owner);
    if (m_lookup->isFinished())
        m_lookup->deleteLater();
    else
        QObject::connect(m_lookup, &QThread::finished, m_lookup, &QObject::deleteLater);
    m_lookup = nullptr;
}

void RipDiscWatch::abandonLookup()
{
    dropLookup();
    if (m_checkCdg)
        m_checkCdg->abandon();
    if (m_answer) {
        m_answer->deleteLater();
        m_answer = nullptr;
    }
}

bool RipDiscWatch::cddbFailed() const
{
    return m_answer && m_answer->lookup().queryFailed();
}

QString RipDiscWatch::cddbFailure() const
{
    return m_answer ? m_answer->lookup().failure() : QString();
}

QList<QObject*> RipDiscWatch::videoCdRows(bool useLookup, const QString& baseName) const
{
    QList<QObject*> rows;
    m_diskInfo->UpdateVCDTrackList(&rows, useLookup, baseName);
    return rows;
}

void RipDiscWatch::mediaFiles(QList<QFileInfo>* files, int kind) const
{
    m_diskInfo->getMedilFiles(files, kind);
}

QString RipDiscWatch::mediaPath() const
{
    return m_diskInfo->getFullMediaPath();
}

bool RipDiscWatch::eject()
{
    if (!m_checkDiskInside->openDoor())
        return false;
    // Emptied so that the next readKind asks the reader for the volume again.
    m_volumePath.clear();
    return true;
}
