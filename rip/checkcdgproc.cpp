// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/checkcdgproc.h"

#include "rip/checkcdgdisk.h"

#include <QDebug>
#include <QProcess>
#include <QTimer>

const QChar CheckCDGProc::simbols[8] = {QLatin1Char('|'), QLatin1Char('/'), QLatin1Char('-'), QLatin1Char('\\'),
    QLatin1Char('|'), QLatin1Char('/'), QLatin1Char('-'), QLatin1Char('\\')};

CheckCDGProc::CheckCDGProc(QObject* parent)
    : QObject(parent)
    , m_pTimer(new QTimer(this))
    , m_pProcess(new QProcess(this))
{
    connect(m_pTimer, &QTimer::timeout, this, &CheckCDGProc::onTimerTimeout);
    connect(m_pProcess, &QProcess::readyReadStandardOutput, this, &CheckCDGProc::printStandardOutput);
    connect(m_pProcess, &QProcess::readyReadStandardError, this, &CheckCDGProc::printStandardError);
    connect(m_pProcess, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        [this](int code, QProcess::ExitStatus) { onProcessFinished(code); });
}

CheckCDGProc::~CheckCDGProc() = default;

void CheckCDGProc::startProc(const QString& device)
{
    qDebug() << "CheckCDGProc::startProc(" << device << ")";
    auto* checker = new CheckCdgDisk;
    m_pChecker = checker;
    connect(checker, &CheckCdgDisk::sigFinished, this, &CheckCDGProc::onProcessFinished, Qt::QueuedConnection);
    m_pTimer->start(150);
    checker->check();
}

bool CheckCDGProc::startProcSyncron()
{
    disconnect(m_pProcess, nullptr, this, nullptr);
    CheckCdgDisk checker;
    return checker.getDiskCode() == 1;
}

void CheckCDGProc::onProcessFinished(int code)
{
    qDebug() << "CheckCDGProc::onProcessFinished(" << code << ")";
    m_pTimer->stop();
    emit sigFinished(code == 1);
}

void CheckCDGProc::onTimerTimeout()
{
    ++m_nSpinner;
    emit sigWorkingChar(simbols[m_nSpinner % 8]);
}

void CheckCDGProc::printStandardOutput()
{
    qDebug() << m_pProcess->readAllStandardOutput();
}

void CheckCDGProc::printStandardError()
{
    qDebug() << "Error:" << m_pProcess->readAllStandardError();
}
