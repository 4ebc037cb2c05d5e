// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class QProcess;

// Re-encodes a video that the in-process converter cannot use into an MPEG file at 25 pictures
// per second with 16-bit audio, by running the system's ffmpeg program.
class FfConvert2Mpeg1 : public QObject
{
    Q_OBJECT
public:
    explicit FfConvert2Mpeg1(QObject* parent = nullptr);

    // True only when ffmpeg ran, ended normally with exit code 0 and left a non-empty output
    // file. On failure the partial output is removed and m_errorText says why. The thread's
    // stop request (QThread::requestInterruption) ends ffmpeg within a tenth of a second.
    bool convert(const QString& source, const QString& output);

    // The program run: "ffmpeg" beside the application, else the one found on PATH; empty when
    // there is none.
    static QString ffmpegProgram();
    // The longest run allowed before ffmpeg is stopped and the conversion fails (milliseconds).
    void setTimeout(int ms) { m_timeoutMs = ms; }

    bool m_bResult = false;
    QProcess* m_pProcess = nullptr;
    QString m_errorText;

signals:
    void sigPercentDone(float percent);

public slots:
    void printAudioVideoError();

private:
    // Waits for ffmpeg to end; false when the time is up or the thread was asked to stop.
    bool waitForProcess(QProcess& process) const;

    static constexpr int kStopWaitMs = 3000;
    int m_timeoutMs = 30 * 60 * 1000;
};
