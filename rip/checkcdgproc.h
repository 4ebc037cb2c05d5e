// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>

class CheckCdgDisk;
class QProcess;
class QTimer;

// Runs the CD+G check for the rip dialog on a worker thread (startProc) or on the caller's
// thread (startProcSyncron), and turns a spinner while the asynchronous check runs.
class CheckCDGProc : public QObject
{
    Q_OBJECT
public:
    explicit CheckCDGProc(QObject* parent = nullptr);
    ~CheckCDGProc() override;

    // Starts the check; its answer arrives as sigFinished. device is only logged.
    void startProc(const QString& device);
    // The check on the calling thread; true for a CD+G disc.
    bool startProcSyncron();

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
    QTimer* m_pTimer = nullptr;
    QProcess* m_pProcess = nullptr;
    int m_nSpinner = 0;
    QPointer<CheckCdgDisk> m_pChecker;
};
