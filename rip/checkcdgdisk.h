// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>
#include <optional>

class QThread;
class cddba;

// Decides whether the disc in the drive is a CD+G karaoke disc: CDDB first (genre "Karaoke"),
// and, when CDDB cannot tell (lookup failed or no match), a scan of the first track's subchannel
// for CD+G graphics packs, at most 400 sectors. CDDB is asked here unless the answer of a lookup
// of the same disc made elsewhere is given.
class CheckCdgDisk : public QObject
{
    Q_OBJECT
public:
    explicit CheckCdgDisk(QObject* parent = nullptr);
    ~CheckCdgDisk() override;

    // The answer of a CDDB lookup of this disc made elsewhere (whether the server answered, its
    // number of matches and the genre): the check decides on it and asks the server nothing.
    // Given before check() or getDiskCode().
    void useCddbAnswer(bool answered, int matches, const QString& genre);
    // Moves this object to a thread of its own and starts it; after it has reported, the object
    // moves back to the starting thread and is deleted there.
    void check();
    // 1 for a CD+G disc, 0 otherwise. Blocks while it looks the disc up and reads it. A sector
    // that cannot be read ends the scan (0) after a bounded number of tries.
    int getDiskCode();
    // Neither waits: a CDDB lookup under way ends at once, the scan stops at its next sector
    // (cancelJob also aborts a drive read under way), the object reports 0 and goes back to the
    // thread that started it, where it is deleted. Any thread.
    void stopThread();
    void cancelJob();
    // The thread check() started, or none; it is deleted on the starting thread once it ended.
    QThread* workerThread() const { return m_pThread; }
    // Why the last scan ended early (a sector that could not be read); empty otherwise.
    QString scanError() const { return m_scanError; }

    static constexpr int kScanSectors = 400;

public slots:
    void onStartThread();

signals:
    void sigFinished(int code);

private:
    int scanSubchannel();

    QThread* m_pThread = nullptr;
    QThread* m_homeThread = nullptr;
    std::atomic<bool> m_bCancel {false};
    std::mutex m_lookupLock; // guards m_lookup against stopThread() from another thread
    cddba* m_lookup = nullptr; // the lookup under way
    QString m_scanError;
    struct CddbAnswer
    {
        bool answered;
        int matches;
        QString genre;
    };
    std::optional<CddbAnswer> m_given; // the answer given, when one is
};
