// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/checkcdgdisk.h"

#include "rip/cddba.h"
#include "rip/cdparanoia.h"
#include "rip/parsecdgdata.h"

#include <QDebug>
#include <QThread>

// Runs one disc check, either directly through getDiskCode() or on a worker thread through
// check(). The CDDB answer, given or looked up, decides when the disc is listed; otherwise
// scanSubchannel() reads sectors through the shared CdParanoia reader. m_bCancel is tested between
// the steps, and m_lookupLock lets another thread abort the lookup under way.
CheckCdgDisk::CheckCdgDisk(QObject* parent)
    : QObject(parent)
{ }

CheckCdgDisk::~CheckCdgDisk() = default;

// The object must have no parent, since Qt does not move a child to another thread. It moves
// before the start so that onStartThread() runs on the worker.
void CheckCdgDisk::check()
{
    if (m_pThread)
        return; // one check per object
    m_homeThread = thread();
    m_pThread = new QThread;
    moveToThread(m_pThread);
    connect(m_pThread, &QThread::finished, m_pThread, &QObject::deleteLater);
    connect(m_pThread, &QThread::started, this, &CheckCdgDisk::onStartThread);
    m_pThread->start(QThread::InheritPriority);
}

void CheckCdgDisk::onStartThread()
{
    emit sigFinished(m_bCancel.load() ? 0 : getDiskCode());
    // Nothing more to do on this thread: back to the starting thread, which deletes this object,
    // and end the thread.
    QThread* own = m_pThread;
    moveToThread(m_homeThread);
    deleteLater();
    // The home thread may already have deleted this object, hence the local copy of the pointer.
    own->quit();
}

void CheckCdgDisk::useCddbAnswer(bool answered, int matches, const QString& genre)
{
    m_given = CddbAnswer {answered, matches, genre};
}

int CheckCdgDisk::getDiskCode()
{
    CddbAnswer cddb = m_given.value_or(CddbAnswer {false, 0, QString()});
    if (!m_given) {
        cddba lookup;
        {
            std::lock_guard<std::mutex> lock(m_lookupLock);
            // Tested under the lock: stopThread() either has set the flag by now or will find
            // m_lookup and abort it.
            if (m_bCancel.load())
                return 0;
            m_lookup = &lookup;
        }
        cddb.answered = lookup.getCddbInfo();
        {
            std::lock_guard<std::mutex> lock(m_lookupLock);
            // Cleared before lookup goes out of scope, so stopThread() cannot reach a destroyed
            // object.
            m_lookup = nullptr;
        }
        cddb.matches = lookup.matches();
        cddb.genre = lookup.m_strGenre;
    }
    if (m_bCancel.load())
        return 0;
    if (cddb.answered && cddb.matches > 0)
        return cddb.genre.compare(QLatin1String("Karaoke"), Qt::CaseInsensitive) == 0 ? 1 : 0;
    // CDDB could not tell (no answer, or the disc is not listed): look at the disc itself.
    return scanSubchannel();
}

int CheckCdgDisk::scanSubchannel()
{
    CdParanoia* reader = CdParanoia::m_pThisInstance;
    if (!reader)
        return 0;
    m_scanError.clear();
    std::lock_guard<std::recursive_mutex> reading(reader->readingLock());
    reader->clearAbort();
    // cancelJob() sets m_bCancel before it requests the abort, so a request wiped by clearAbort()
    // still shows here.
    if (m_bCancel.load() || !reader->initReadingSubcodes(false))
        return 0;
    int code = 0;
    QByteArray raw;
    for (int sector = 0; sector < kScanSectors && code == 0 && !m_bCancel.load(); ++sector) {
        QByteArray codes = reader->nextSector();
        if (codes.size() != 96) {
            m_scanError = reader->lastReadError();
            if (!m_scanError.isEmpty())
                qWarning().noquote() << "CD+G scan:" << m_scanError;
            break;
        }
        for (char& c : codes)
            c = static_cast<char>(c & 0x3F);
        raw.append(codes);
        // Sector 2 is the first to complete a window of 3 * 96 = 288 bytes, which yields the packs
        // of sector 0; sector 399 yields those of sector 397.
        if (sector < 2)
            continue;
        // The four packs of the sector two before this one are complete now.
        const QByteArray packs = ParseCDGData::Deinterleave(raw.right(3 * 96));
        for (int p = 0; p + 24 <= packs.size(); p += 24) {
            const SubCode pack {static_cast<unsigned char>(packs.at(p)), static_cast<unsigned char>(packs.at(p + 1))};
            if (ParseCDGData::analyze_subcode(&pack)) {
                code = 1;
                break;
            }
        }
    }
    reader->closeReadingSubcodes();
    return code;
}

void CheckCdgDisk::stopThread()
{
    std::lock_guard<std::mutex> lock(m_lookupLock);
    m_bCancel = true;
    if (m_lookup)
        m_lookup->abort();
}

void CheckCdgDisk::cancelJob()
{
    stopThread();
    if (CdParanoia::m_pThisInstance)
        CdParanoia::m_pThisInstance->requestAbort();
}
