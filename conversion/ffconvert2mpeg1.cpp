// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/ffconvert2mpeg1.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

extern "C" {
#include <libavformat/avformat.h>
}

// Runs ffmpeg as a child process and judges the result in stages: the program is found, started
// and waited for, then its exit status, the output's size and the output's content are checked. A
// stage is reached only when the one before passed, and the first failure sets m_errorText and
// clears m_bResult. convert blocks its thread throughout, and m_pProcess points to its local
// process only during that call.
FfConvert2Mpeg1::FfConvert2Mpeg1(QObject* parent)
    : QObject(parent)
{ }

QString FfConvert2Mpeg1::ffmpegProgram()
{
    const QString local = QCoreApplication::applicationDirPath() + QStringLiteral("/ffmpeg");
    const QFileInfo info(local);
    // On Unix a folder usually counts as executable too, so isFile keeps a folder named ffmpeg
    // from being chosen.
    if (info.isFile() && info.isExecutable())
        return local;
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

void FfConvert2Mpeg1::printAudioVideoError()
{
    if (!m_pProcess)
        return;
    qDebug() << "ffMpegConversion Error" << m_pProcess->readAllStandardError();
    m_bResult = false;
}

bool FfConvert2Mpeg1::waitForProcess(QProcess& process) const
{
    // Waits in short steps: the thread's stop request is looked at between them.
    constexpr int kStepMs = 100;
    QElapsedTimer clock;
    clock.start();
    while (!process.waitForFinished(kStepMs)) {
        // waitForFinished also returns false for a process that has already ended; the state tells
        // that apart from a step that merely ran out.
        if (process.state() == QProcess::NotRunning)
            return true;
        // The limit is tested only after a step: with setTimeout(250) the steps end near 100, 200
        // and 300 ms, and the third gives up.
        if (QThread::currentThread()->isInterruptionRequested() || clock.elapsed() >= m_timeoutMs)
            return false;
    }
    return true;
}

namespace {

// True when the file opens as a media file holding a video stream.
bool holdsVideo(const QString& path)
{
    AVFormatContext* ctx = nullptr;
    // A failed avformat_open_input frees the context itself, so nothing is left to close here.
    if (avformat_open_input(&ctx, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return false;
    const bool video = avformat_find_stream_info(ctx, nullptr) >= 0
        && av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) >= 0;
    avformat_close_input(&ctx);
    return video;
}

} // namespace

bool FfConvert2Mpeg1::convert(const QString& source, const QString& output)
{
    m_errorText.clear();
    QProcess process(this);
    m_pProcess = &process;
    connect(&process, &QProcess::readyReadStandardError, this, &FfConvert2Mpeg1::printAudioVideoError);
    const QStringList args {QStringLiteral("-i"), source, QStringLiteral("-r"), QStringLiteral("25"),
        QStringLiteral("-sample_fmt"), QStringLiteral("s16"), QStringLiteral("-qscale"), QStringLiteral("0"),
        QStringLiteral("-y"), output};
    // Merging puts ffmpeg's error messages into the output that readAll returns below for the exit
    // code message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // ffmpeg reads key presses from its input; give it none so it never waits on it.
    process.setStandardInputFile(QProcess::nullDevice());
    const QString program = ffmpegProgram();
    m_bResult = true;
    emit sigPercentDone(0.1f);
    if (program.isEmpty()) {
        m_errorText = QStringLiteral("The ffmpeg program was not found");
        m_bResult = false;
    } else {
        process.start(program, args, QIODevice::ReadOnly);
        if (!process.waitForStarted()) {
            m_errorText = QStringLiteral("The ffmpeg program %1 could not be started").arg(program);
            m_bResult = false;
        } else if (!waitForProcess(process)) {
            // waitForProcess returns false for both causes, so the stop request is asked again to
            // choose the message.
            m_errorText = QThread::currentThread()->isInterruptionRequested()
                ? QStringLiteral("The conversion of %1 was cancelled").arg(source)
                : QStringLiteral("ffmpeg did not finish converting %1 within %2 s").arg(source).arg(m_timeoutMs / 1000);
            process.kill();
            // kill does not wait for the end; this gives ffmpeg up to 3 s to let go of the output
            // before it is removed below.
            process.waitForFinished(kStopWaitMs);
            m_bResult = false;
        } else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            // Only the last 400 bytes are quoted, as ffmpeg prints its banner and stream details
            // first and the reason for a failure near the end.
            m_errorText = QStringLiteral("ffmpeg could not convert %1 (exit code %2): %3")
                              .arg(source)
                              .arg(process.exitCode())
                              .arg(QString::fromLocal8Bit(process.readAll().right(400)).trimmed());
            m_bResult = false;
        } else if (QFileInfo(output).size() <= 0) {
            // QFileInfo gives size 0 for a file that does not exist, so this covers a missing
            // output as well as an empty one.
            m_errorText = QStringLiteral("ffmpeg wrote no output for %1").arg(source);
            m_bResult = false;
        } else if (!holdsVideo(output)) {
            // A program that ends well is not proof of a video: what it wrote must be one.
            m_errorText = QStringLiteral("ffmpeg wrote no readable video for %1").arg(source);
            m_bResult = false;
        }
    }
    process.close();
    m_pProcess = nullptr;
    if (!m_bResult) {
        qDebug().noquote() << m_errorText;
        // Failures of every stage come through here, including those where ffmpeg never started.
        QFile::remove(output);
    }
    return m_bResult;
}
