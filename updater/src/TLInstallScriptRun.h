// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// One run of the installation script: "/bin/sh <script> <arguments...>" as a child process whose
// end is reported, with what the script said on its error output. The script is never cut short:
// a run still going when this object is destroyed is waited for, since a killed installation
// would leave the program half replaced.
class TLInstallScriptRun : public QObject
{
    Q_OBJECT

public:
    explicit TLInstallScriptRun(QObject* parent = nullptr);
    ~TLInstallScriptRun() override;

    // Starts the script; false, with failure() telling why, when it is missing or cannot start.
    bool start(const QString& script, const QStringList& arguments);
    bool isRunning() const;
    // Why the run did not install: empty after exit status 0.
    const QString& failure() const { return m_failure; }

    // At most this much of the script's error output is kept for the report.
    static constexpr int kMessageLimit = 4096;

signals:
    // Sent once, queued after the script has ended; installed is true for exit status 0.
    void finished(bool installed);

private:
    void readMessages();
    void processEnded(int exitCode, QProcess::ExitStatus status);
    QString messages() const;

    QProcess m_process;
    QString m_script;
    QByteArray m_messages;
    QString m_failure;
};
