// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>

class CheckCdgDisk;
class QProcess;
class QThread;
class QTimer;

// Runs the CD+G check for the rip dialog on a worker thread (startProc) or on the caller's
// thread (startProcSyncron), and turns a spinner while the asynchronous check runs.
class CheckCDGProc : public QObject
{
    Q_OBJECT
public:
    explicit CheckCDGProc(QObject* parent = nullptr);
    ~CheckCDGProc() override;

    // Starts the check, in place of one under way (abandoned); its answer arrives as
    // sigFinished. device is only logged.
    void startProc(const QString& device);
    // The same for a disc its caller looks up in CDDB itself (the rip window): the check waits,
    // spinning, until useAnswer() gives the lookup's answer, decides on it and asks the server
    // nothing. abandon() ends the wait too.
    void startAfterLookup(const QString& device);
    // The answer of that lookup (see cddba) for the check waiting on it; nothing when none waits.
    void useAnswer(bool answered, int matches, const QString& genre);
    bool waitsForAnswer() const { return m_waitingForAnswer; }
    // Ends a check under way at once (its CDDB lookup too) without a word: its answer, should it
    // still come, is dropped. The destructor also waits for the check's thread to end.
    void abandon();
    // The check on the calling thread; true for a CD+G disc.
    bool startProcSyncron();
    // The thread of the check under way, or none.
    QThread* checkThread() const;

    static const QChar simbols[8];

public slots:
    void onProcessFinished(int code);
    void onTimerTimeout();
    void printStandardOutput();
    void printStandardError();

signals:
    void sigFinished(bool bIsCDG);
    void sigWorkingChar(QChar c);
    void sigError(QString errMsg);

private:
    // Runs checker on its thread as the check under way.
    void launch(CheckCdgDisk* checker);

    QTimer* m_pTimer = nullptr;
    QProcess* m_pProcess = nullptr;
    int m_nSpinner = 0;
    QPointer<CheckCdgDisk> m_pChecker;
    bool m_waitingForAnswer = false;
    // Counts the checks started and abandoned: an answer carries the count it was started
    // under and counts only while that is still the count.
    quint64 m_generation = 0;
    // Every check started and not yet gone, with its thread: none outlives this object.
    QList<QPair<QPointer<CheckCdgDisk>, QPointer<QThread>>> m_checks;
};
