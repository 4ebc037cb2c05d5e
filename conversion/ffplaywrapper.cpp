// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/ffplaywrapper.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {
// Longest wait in Stop after the kill, in milliseconds; Stop returns then even if ffplay has not
// ended.
const int kStopWaitMs = 30000;
}

FfplayWrapper::FfplayWrapper() = default;

FfplayWrapper::~FfplayWrapper()
{
    // Killed and waited for here, so the process object is never destroyed while ffplay runs.
    Stop();
}

QString FfplayWrapper::programPath()
{
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/ffplay");
    const QFileInfo fi(beside);
    if (fi.isFile() && fi.isExecutable())
        return beside;
    return QStandardPaths::findExecutable(QStringLiteral("ffplay"));
}

int FfplayWrapper::Create(const QString& path)
{
    // Only the program is looked for, not the file at path; on -1 the path stored earlier stays.
    if (programPath().isEmpty())
        return -1;
    m_csFilePath = path;
    return 0;
}

int FfplayWrapper::Play()
{
    const QString program = programPath();
    if (program.isEmpty())
        return -1;
    // The process object is made on the first Play and reused until Reset drops it.
    if (!m_pProcess)
        m_pProcess = std::make_unique<QProcess>();
    // -autoexit: without it ffplay stays running after the end of the file.
    const QStringList args = {QStringLiteral("-nodisp"), QStringLiteral("-autoexit"), QStringLiteral("-loglevel"),
        QStringLiteral("quiet"), m_csFilePath};
    // start does not wait, so 0 does not prove that ffplay came up. QProcess refuses to start
    // while it is still running: call Stop before playing again.
    m_pProcess->start(program, args, QIODevice::ReadWrite);
    return 0;
}

void FfplayWrapper::Stop()
{
    if (m_pProcess && m_pProcess->state() != QProcess::NotRunning) {
        m_pProcess->kill();
        m_pProcess->waitForFinished(kStopWaitMs);
    }
}

bool FfplayWrapper::IsPlaying() const
{
    return m_pProcess && m_pProcess->state() != QProcess::NotRunning;
}

void FfplayWrapper::Reset()
{
    Stop();
    m_pProcess.reset();
}
