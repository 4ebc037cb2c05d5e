// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/exportkinds.h"
#include "export/exportrender.h"
#include "platform/bass/bass.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class CMediaSource;
class ExportFfmpegJob;
class ExportProcess;
class ExportTimer;

// One export run on the export thread: renders the song as it plays (tempo, key, formants,
// equalizer) into a render pair in the temporary folder (ExportRender), then turns that pair into
// the output file (ExportFfmpegJob, a WAV copy, CdgRescale, zip packing) and puts the files in
// place (FilePlacement); what each kind of file needs is in ExportKinds. Every run ends with exactly one of
// sigExportFilesReady, sigErrorOpeningFile or sigFinished, sent after the last use of the media
// source. An existing output is replaced only when the new one is complete: every file is
// written under a temporary name in its own folder first, and all take their names only when
// all are complete. Only the file the user named may replace an existing one; side files
// (a karaoke export's .cdg or .mp3) are never put over a file already there.
class ExportFormatBuilderWorker : public QObject
{
    Q_OBJECT
public:
    // What the render reads; filled on the GUI thread before the thread starts.
    using RenderInput = ExportRender::Input;

    ExportFormatBuilderWorker(const QString& outputPath, int exportType, QObject* parent = nullptr);
    ~ExportFormatBuilderWorker() override;

    void setBitRates(int audioKbps, int videoKbps);
    void setRenderInput(const RenderInput& input) { m_input = input; }

    // Any thread: sets the cancel flag; the running ffmpeg (if any) is killed on the export thread.
    void setCancel();
    bool isCancelled() const { return m_cancel.load(); }

    // 32 hex digits of MD5(tempPath + milliseconds + a per-process counter).
    static QString getHash(const QString& tempPath);
    // The CD+G file that goes with a song opened from sourcePath: the sibling .cdg of an .mp3 or
    // .wma (matched without regard to case), the .cdg itself, or none.
    static QString cdgFileForSource(const QString& sourcePath);
    // The CD+G graphics of sourcePath rescaled by timeFactor into destination (replaced only once
    // the new file is complete). False when there is no CD+G file or a file cannot be written,
    // with the reason in *why when given.
    static bool scale_to_cdg(
        const QString& sourcePath, const QString& destination, float timeFactor, QString* why = nullptr);
    // The packet arithmetic: whole 24-byte packets dropped (empty first) or empty ones inserted.
    // Empty when the result would be larger than kMaxScaledCdgBytes (scaledCdgBytesAtMost tells
    // beforehand) or memory for it cannot be had.
    static QByteArray scaleCdgData(const QByteArray& data, float timeFactor);
    // The most bytes scaleCdgData gives for bytes of CD+G data at timeFactor.
    static qint64 scaledCdgBytesAtMost(qint64 bytes, float timeFactor);
    // The largest rescaled CD+G file made: 1 GiB is 41 hours of graphics at 7,200 bytes a second,
    // more than any song slowed to any tempo; it is built in memory in one piece.
    static constexpr qint64 kMaxScaledCdgBytes = qint64(1) << 30;
    static QString getCurrentSongName(const QString& path);
    // The ffmpeg program: beside the executable, else on PATH; setFfmpegProgram overrides both.
    static QString ffmpegProgram();
    static void setFfmpegProgram(const QString& program);

signals:
    void sigPercentDone(float f);
    void sigExportFilesReady(QString audioFilePath, QString videoFilePath);
    void sigErrorOpeningFile(int code, QString text);
    void sigFinished();

public slots:
    void onStartThread();
    void printAudioVideoOutput();
    void printAudioVideoError();
    void onMuxingFinished(int exitCode);

private slots:
    void killProcess();
    void onProcessError(QProcess::ProcessError error);

private:
    // False with the reason when the export cannot be made or would replace a file the user did
    // not name (the song's own files, a side file already there); decided before the render.
    bool canExport(QString* why);
    bool render();
    void mux();
    void finishMuxing(bool ok, const QString& failure);
    void fail(int code, const QString& text);
    void cancelled();
    void succeeded();
    // text with every hidden working file named by the name it was to take.
    QString shownNames(QString text) const;
    // A hidden working file beside the output that is to become shownAs; empty with the reason.
    QString reserveOutput(
        const QString& folder, const QString& stem, const QString& suffix, const QString& shownAs, QString* why);
    QString ffmpegTail() const;
    // Why ffmpeg's file is not the whole render (empty when it is).
    QString ffmpegOutputProblem() const;
    void removeRenderPair();
    QString reserveTempFile(const QString& folder, const QString& suffix) const;

    QString m_outputPath;
    ExportType m_exportType = ExportType::KaraokeDat;
    const ExportKind* m_kind = nullptr; // the output file's kind (by its extension), null if unknown
    // Parented to this worker and freed with deleteLater once the run has ended.
    QPointer<ExportFfmpegJob> m_ffmpeg;
    QPointer<ExportProcess> m_process; // the job's ffmpeg while it runs
    int m_audioBitRate = 0;
    int m_videoBitRate = 0;
    std::atomic<bool> m_cancel {false};
    std::unique_ptr<ExportTimer> m_timer;

    RenderInput m_input;
    ExportRender::Result m_render;
    QString m_videoRenderPath;
    QString m_audioRenderPath;
    bool m_cdg = false;
    bool m_ended = false;
    QString m_ffmpegOutput;   // temporary file ffmpeg writes
    QString m_karaokeMp3;     // final karaoke MP3 beside a zip or .cdg output ("" otherwise)
    QString m_karaokeCdg;     // final CD+G file of a karaoke export ("" otherwise)
    QString m_karaokeCdgTemp; // its rescaled content under a temporary name
    QList<QPair<QString, QString>> m_hiddenNames; // hidden working file -> the name it takes
};
