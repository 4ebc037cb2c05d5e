// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QThread;

// Decides whether the disc in the drive is a CD+G karaoke disc: CDDB first (genre "Karaoke"),
// and, when CDDB cannot tell (lookup failed or no match), a scan of the first track's subchannel
// for CD+G graphics packs, at most 400 sectors.
class CheckCdgDisk : public QObject
{
    Q_OBJECT
public:
    explicit CheckCdgDisk(QObject* parent = nullptr);
    ~CheckCdgDisk() override;

    // Moves this object to a thread of its own and starts it; the object deletes itself after
    // it has reported.
    void check();
    // 1 for a CD+G disc, 0 otherwise. Blocks while it looks the disc up and reads it.
    int getDiskCode();
    void stopThread();
    void cancelJob();

    static constexpr int kScanSectors = 400;

public slots:
    void onStartThread();

signals:
    void sigFinished(int code);

private:
    int scanSubchannel();

    QThread* m_pThread = nullptr;
};
