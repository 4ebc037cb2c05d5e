// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/checkcdgproc.h"

#include "rip/checkcdgdisk.h"

#include <QDebug>
#include <QProcess>
#include <QThread>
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

CheckCDGProc::~CheckCDGProc()
{
    abandon();
    for (const auto& check : qAsConst(m_checks)) {
        // Each has been told to stop: its lookup is over and its scan ends at its next sector.
        if (check.second) {
            check.second->wait();
            delete check.second.data();
        }
        // Back on this thread by now, its deletion still pending.
        delete check.first.data();
    }
}

void CheckCDGProc::startProc(const QString& device)
{
    qDebug() << "CheckCDGProc::startProc(" << device << ")";
    abandon();
    launch(new CheckCdgDisk);
}

void CheckCDGProc::startAfterLookup(const QString& device)
{
    qDebug() << "CheckCDGProc::startAfterLookup(" << device << ")";
    abandon();
    m_waitingForAnswer = true;
    m_pTimer->start(150);
}

void CheckCDGProc::useAnswer(bool answered, int matches, const QString& genre)
{
    if (!m_waitingForAnswer)
        return;
    m_waitingForAnswer = false;
    auto* checker = new CheckCdgDisk;
    checker->useCddbAnswer(answered, matches, genre);
    launch(checker);
}

void CheckCDGProc::launch(CheckCdgDisk* checker)
{
    for (int i = m_checks.size() - 1; i >= 0; --i) {
        if (!m_checks.at(i).first && !m_checks.at(i).second)
            m_checks.removeAt(i);
    }
    m_pChecker = checker;
    // An answer counts only for the check under way, known by its number: the checker itself
    // is deleted as soon as it has answered, possibly before its answer is delivered here.
    const quint64 generation = ++m_generation;
    connect(
        checker, &CheckCdgDisk::sigFinished, this,
        [this, generation](int code) {
            if (generation == m_generation)
                onProcessFinished(code);
        },
        Qt::QueuedConnection);
    m_pTimer->start(150);
    checker->check();
    m_checks.append({checker, checker->workerThread()});
}

void CheckCDGProc::abandon()
{
    m_pTimer->stop();
    m_waitingForAnswer = false;
    if (!m_pChecker)
        return;
    ++m_generation; // an answer already on its way is dropped
    disconnect(m_pChecker, nullptr, this, nullptr);
    m_pChecker->stopThread();
    m_pChecker = nullptr;
}

bool CheckCDGProc::startProcSyncron()
{
    disconnect(m_pProcess, nullptr, this, nullptr);
    CheckCdgDisk checker;
    return checker.getDiskCode() == 1;
}

QThread* CheckCDGProc::checkThread() const
{
    return m_pChecker ? m_pChecker->workerThread() : nullptr;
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
