// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/exportffmpegjob.h"

#include "export/exportedfilecheck.h"
#include "export/exportprocess.h"

#include <QDebug>
#include <QRegularExpression>

#include <algorithm>

namespace {

// ffmpeg's last words kept for the checks and messages at its end.
constexpr int kProcessLogBytes = 16000;

} // namespace

ExportFfmpegJob::ExportFfmpegJob(QObject* parent)
    : QObject(parent)
{ }

ExportFfmpegJob::~ExportFfmpegJob() = default;

// Has to come before each start(), which needs a process to run; close() drops the last one.
ExportProcess* ExportFfmpegJob::prepare()
{
    m_process = new ExportProcess(this);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        [this](int exitCode, QProcess::ExitStatus) { emit finished(exitCode); });
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ExportFfmpegJob::readOutput);
    connect(m_process, &QProcess::readyReadStandardError, this, &ExportFfmpegJob::readError);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A program that never starts sends no finished(); every other error is followed by it.
        if (error == QProcess::FailedToStart)
            emit failedToStart();
    });
    // Error output is merged into standard output, so readOutput gets both in the order they were
    // written and the log keeps that order.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    return m_process;
}

void ExportFfmpegJob::start(const QString& program, const QStringList& args)
{
    qDebug() << "progName=" << program << "arguments =" << args;
    m_process->start(program, args, QIODevice::ReadWrite);
    // ffmpeg reads key presses from its input; it gets none.
    m_process->closeWriteChannel();
}

// Does not wait: the end is still reported through finished(), and finishedWell turns down the
// exit status of a killed process.
void ExportFfmpegJob::kill()
{
    if (m_process && m_process->state() != QProcess::NotRunning)
        m_process->kill();
}

void ExportFfmpegJob::append(const QByteArray& text)
{
    qDebug() << QString::fromLocal8Bit(text);
    // Keeps the newest bytes: 15900 held and 300 added lose the oldest 200.
    m_log = (m_log + text).right(kProcessLogBytes);
}

void ExportFfmpegJob::readOutput()
{
    if (m_process)
        append(m_process->readAllStandardOutput());
}

void ExportFfmpegJob::readError()
{
    if (m_process)
        append(m_process->readAllStandardError());
}

// Takes the exit status from the process, since finished() passes on only the code, so it must be
// asked before close(); afterwards the answer is false.
bool ExportFfmpegJob::finishedWell(int exitCode, bool cancelled) const
{
    return exitCode == 0 && m_process && m_process->exitStatus() == QProcess::NormalExit && !cancelled;
}

void ExportFfmpegJob::close()
{
    if (m_process) {
        m_process->close();
        // Deletion is put off because close() may run in a handler of the process's own signal.
        // Output still waiting has to be read before close(), which discards it.
        m_process->deleteLater();
        m_process = nullptr;
    }
}

QString ExportFfmpegJob::tail(const NameMap& shown) const
{
    const QStringList lines = shown(QString::fromLocal8Bit(m_log)).trimmed().split(QRegularExpression("[\r\n]+"));
    // Matches both "Error" and "error". At most three lines are kept: of five hits, mid(2) gives
    // the third to the fifth.
    QStringList errors = lines.filter(QLatin1String("rror"));
    if (errors.isEmpty())
        errors = lines;
    return errors.mid(std::max(0, errors.size() - 3)).join(QLatin1Char('\n'));
}

QString ExportFfmpegJob::outputProblem(
    const QString& output, const NameMap& shown, double audioSeconds, double videoSeconds, double frameSeconds) const
{
    const QString shownAs = shown(output);
    // ffmpeg's own report settles the matter without reading the file. It is looked for in m_log,
    // so the last output must have been read in by now.
    if (ExportedFileCheck::reportsWriteFailure(m_log))
        return QStringLiteral("%1: ffmpeg could not write the whole file\n%2").arg(shownAs, tail(shown));
    const QString problem = ExportedFileCheck::problem(output, shownAs, audioSeconds, videoSeconds, frameSeconds);
    // An empty result stays empty, without the log's tail, so that the caller can take it as
    // success.
    return problem.isEmpty() ? problem : problem + QLatin1Char('\n') + tail(shown);
}
