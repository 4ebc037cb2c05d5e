// SPDX-License-Identifier: GPL-3.0-or-later
#include "updater/src/TLInstallScriptRun.h"

#include <QFileInfo>

// Runs a shell script as a child process and turns its end into a success flag and a failure text.
// start() clears the previous run's state and launches the script; error output then gathers in
// m_messages until processEnded() builds m_failure from it and queues finished(). When start()
// returns false no signal follows, so the caller has to act on the return value.
TLInstallScriptRun::TLInstallScriptRun(QObject* parent)
    : QObject(parent)
{
    m_process.setStandardOutputFile(QProcess::nullDevice());
    connect(&m_process, &QProcess::readyReadStandardError, this, &TLInstallScriptRun::readMessages);
    connect(&m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        &TLInstallScriptRun::processEnded);
}

TLInstallScriptRun::~TLInstallScriptRun()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Waiting can emit the process's signals, so they are cut first to keep processEnded()
        // from running during destruction.
        m_process.disconnect(this);
        m_process.waitForFinished(-1);
    }
}

bool TLInstallScriptRun::start(const QString& script, const QStringList& arguments)
{
    m_script = script;
    m_messages.clear();
    m_failure.clear();
    if (!QFileInfo(script).isFile()) {
        m_failure = QStringLiteral("The installation script is missing: ") + script;
        return false;
    }
    // The shell reads the script as an argument, so the file needs no execute permission.
    m_process.start(QStringLiteral("/bin/sh"), QStringList {script} + arguments);
    if (!m_process.waitForStarted()) {
        m_failure = QStringLiteral("The installation script could not be started: ") + script + QStringLiteral(", ")
            + m_process.errorString();
        return false;
    }
    return true;
}

bool TLInstallScriptRun::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

void TLInstallScriptRun::readMessages()
{
    const QByteArray more = m_process.readAllStandardError();
    // Output past the limit is read but dropped: with 4000 bytes held, a 200-byte chunk adds only
    // 96.
    m_messages += more.left(qMax(0, kMessageLimit - m_messages.size()));
}

QString TLInstallScriptRun::messages() const
{
    return QString::fromUtf8(m_messages).trimmed();
}

void TLInstallScriptRun::processEnded(int exitCode, QProcess::ExitStatus status)
{
    // Collects any unread error output before the failure text is built from it.
    readMessages();
    if (status != QProcess::NormalExit)
        m_failure = QStringLiteral("The installation script was stopped before its end: ") + m_script
            + (messages().isEmpty() ? QString() : QStringLiteral(", ") + messages());
    else if (exitCode != 0)
        m_failure = QStringLiteral("The installation failed (status %1): ").arg(exitCode) + messages();
    const bool installed = m_failure.isEmpty();
    // Queued: the receiver may show a modal box or delete this object.
    QMetaObject::invokeMethod(
        this, [this, installed]() { emit finished(installed); }, Qt::QueuedConnection);
}
