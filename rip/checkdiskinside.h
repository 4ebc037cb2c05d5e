// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QTimer;
class cddba;

// Polls whether a disc is in the drive and reports changes only; ejects the disc; builds the
// audio track list.
class CheckDiskInside : public QObject
{
    Q_OBJECT
public:
    explicit CheckDiskInside(QObject* parent = nullptr);
    ~CheckDiskInside() override;

    // (Re)starts the poll; the last state stays, so a restart reports only a change.
    void startChecking(int periodMs);
    // Stops the poll and forgets the last state, so the next start reports its first answer.
    void stopChecking();
    // Opens the drive's tray; true when the drive did.
    bool openDoor();
    void SetupDriveList() { }

    // Appends one row per audio track: names from CDDB (either lookup flag on) or the base name.
    void UpdateTrackList(
        QList<QObject*>* rows, bool useCddb, bool useCdText, const QString& baseName, const QString* volumePath);
    // The same with a lookup made elsewhere (answered tells whether the server answered it); with
    // none yet (null), the rows are named from CD-Text, or from the base name, until it comes.
    void UpdateTrackList(QList<QObject*>* rows, bool useCddb, bool useCdText, const QString& baseName,
        const QString* volumePath, const cddba* lookup, bool answered);

    int lastState() const { return m_nLastState; }
    // The last UpdateTrackList asked CDDB for the names (useCddb) and got no answer.
    bool cddbFailed() const { return m_bCddbFailed; }

public slots:
    void onTimerTimeout();

signals:
    // 1 a disc is inside, -1 none; the text is always empty.
    void sigGotInfo(int code, QString device_name);

private:
    QTimer* m_pTimer = nullptr;
    int m_nLastState = -2;
    bool m_bCddbFailed = false;
};
