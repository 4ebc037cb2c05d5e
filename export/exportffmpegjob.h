// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

class ExportProcess;

// The ffmpeg run of one export on the export thread: starts ffmpeg with its arguments, keeps its
// last words, and judges its file: a status of 0 is not enough, ffmpeg gives it also when it could
// not write its file to the end. Ends with exactly one ended() per start.
class ExportFfmpegJob : public QObject
{
    Q_OBJECT
public:
    // The file names in ffmpeg's words as the user knows them.
    using NameMap = std::function<QString(const QString&)>;

    explicit ExportFfmpegJob(QObject* parent = nullptr);
    ~ExportFfmpegJob() override;

    // The process the next start runs (its end handling reads the fields the worker fills in).
    ExportProcess* prepare();
    ExportProcess* process() const { return m_process; }
    // Runs program (empty: not found, which ends the run at once) with args.
    void start(const QString& program, const QStringList& args);
    void kill();
    // Moves ffmpeg's waiting output into the log.
    void readOutput();
    void readError();
    // The process has finished: whether it succeeded, its exit code; closes it.
    bool finishedWell(int exitCode, bool cancelled) const;
    void close();

    // ffmpeg's last error lines, else its last lines, under the names the user knows.
    QString tail(const NameMap& shown) const;
    // Why ffmpeg's file is not the whole render (empty when it is).
    QString outputProblem(const QString& output, const NameMap& shown, double audioSeconds, double videoSeconds,
        double frameSeconds) const;

signals:
    void finished(int exitCode);
    // The program could not be started: no finished() follows.
    void failedToStart();

private:
    void append(const QByteArray& text);

    // Parented to the job and freed with deleteLater once it has ended.
    QPointer<ExportProcess> m_process;
    QByteArray m_log;
};
