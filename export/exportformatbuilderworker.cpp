// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/exportformatbuilderworker.h"

#include "conversion/karaokezipreader.h"
#include "conversion/base/cdgrescale.h"
#include "conversion/base/fileplacement.h"
#include "export/exportffmpegjob.h"
#include "export/exportleftovers.h"
#include "export/exportprocess.h"
#include "export/exporttimer.h"
#include "player/cmediasource.h"

#include <JlCompress.h>
#include <quazip.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

namespace {

// Checks an export, renders the song and turns the render into finished files, as a chain that
// onStartThread starts: canExport, render, then mux. A plain copy ends inside mux; every other
// kind returns to the event loop with ffmpeg running, and onMuxingFinished or onProcessError
// carries the run on into finishMuxing. Each way out passes through fail, cancelled or succeeded,
// which set m_ended and send the closing signal. Output is built in hidden files beside the
// target, noted in m_hiddenNames so that messages can show the final names, and
// FilePlacement::placeAll gives them those names at the end.
QMutex g_programMutex;
// Shared by all workers in the process and read from export threads, so it is touched only with
// g_programMutex held. While it is empty, ffmpegProgram searches for the program itself.
QString g_ffmpegOverride;

using FilePlacement::removeIfSet;

// Packs the files of entries (name in the archive -> file) into a new archive at zipPath.
bool packZip(const QString& zipPath, const QList<QPair<QString, QString>>& entries, QString* why)
{
    QuaZip zip(zipPath);
    // mdCreate starts a fresh archive over whatever zipPath holds, which suits the reserved file
    // that finishMuxing passes in.
    if (!zip.open(QuaZip::mdCreate)) {
        *why = QStringLiteral("Cannot create zip file %1 (error %2)").arg(zipPath).arg(zip.getZipError());
        return false;
    }
    bool ok = true;
    // After the first entry that fails, ok stays false and the short circuit skips the remaining
    // files.
    for (const auto& entry : entries)
        ok = ok && JlCompress::compressFile(&zip, entry.second, entry.first);
    // Closing writes the archive's central directory, so a full disk may show only here. The error
    // is therefore read after close(), not before. On failure a partial archive can stay at
    // zipPath; the caller removes it.
    zip.close();
    if (!ok || zip.getZipError() != 0) {
        *why = QStringLiteral("Cannot create zip file %1: %2")
                   .arg(zipPath, QString::fromLocal8Bit(std::strerror(errno ? errno : EIO)));
        return false;
    }
    return true;
}

// A hidden file beside its target (FilePlacement::reserveBeside), listed for removal at the next
// start should the program be killed before it is renamed or removed.
QString reserveBeside(const QString& folder, const QString& stem, const QString& suffix, QString* why)
{
    const QString name = FilePlacement::reserveBeside(folder, stem, suffix, why);
    // Recorded straight after it is created, before anything is written to it, to keep the time
    // short in which a kill would leave an unlisted file.
    if (!name.isEmpty())
        ExportLeftovers::record(name);
    return name;
}

} // namespace

ExportFormatBuilderWorker::ExportFormatBuilderWorker(const QString& outputPath, int exportType, QObject* parent)
    : QObject(parent)
    , m_outputPath(outputPath)
    , m_exportType(ExportType(exportType))
{ }

ExportFormatBuilderWorker::~ExportFormatBuilderWorker() = default;

void ExportFormatBuilderWorker::setBitRates(int audioKbps, int videoKbps)
{
    m_audioBitRate = audioKbps;
    m_videoBitRate = videoKbps;
}

// The flag is set before the kill is queued. The queued call waits until the export thread is back
// in its event loop, so while render or mux is running only the flag can be noticed; the kill
// matters once ffmpeg runs by itself.
void ExportFormatBuilderWorker::setCancel()
{
    m_cancel.store(true);
    // The process belongs to the export thread; its kill is carried out there.
    QMetaObject::invokeMethod(this, "killProcess", Qt::QueuedConnection);
}

// The pointer is null before mux creates the job and after finishMuxing lets it go, so a cancel
// that arrives early or late does nothing here.
void ExportFormatBuilderWorker::killProcess()
{
    if (m_ffmpeg)
        m_ffmpeg->kill();
}

// The time alone would repeat for two calls in the same millisecond; the counter tells those apart
// within the process and the process id tells two running programs apart. Characters outside
// Latin-1 are lost from tempPath in the conversion, so the path by itself does not make the result
// unique.
QString ExportFormatBuilderWorker::getHash(const QString& tempPath)
{
    static std::atomic<quint64> counter {0};
    const QByteArray text = tempPath.toLatin1() + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + '.'
        + QByteArray::number(QCoreApplication::applicationPid()) + '.' + QByteArray::number(counter++);
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

// The file name without folder and last extension: for "/music/song.mp3" slash is 6 and dot is 11,
// so 4 characters from position 7 give "song". A path without a dot, without a folder, or directly
// under the root gives an empty string.
QString ExportFormatBuilderWorker::getCurrentSongName(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || slash < 1)
        return QString();
    return path.mid(slash + 1, dot - slash - 1);
}

// The override is returned as it is, without a look at the disk, so a wrong one shows only when
// the process fails to start. The lock covers just that read, not the file lookups below. The
// result is empty when no ffmpeg is found, which mux has to handle.
QString ExportFormatBuilderWorker::ffmpegProgram()
{
    {
        QMutexLocker lock(&g_programMutex);
        if (!g_ffmpegOverride.isEmpty())
            return g_ffmpegOverride;
    }
    const QString local = QCoreApplication::applicationDirPath() + QStringLiteral("/ffmpeg");
    if (QFileInfo(local).isExecutable())
        return local;
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

// Affects runs that reach mux afterwards, since the program is looked up there and not when a
// worker is created. An empty string brings the search back.
void ExportFormatBuilderWorker::setFfmpegProgram(const QString& program)
{
    QMutexLocker lock(&g_programMutex);
    g_ffmpegOverride = program;
}

// ---- CD+G rescaling (CdgRescale) ---------------------------------------------------------------

QString ExportFormatBuilderWorker::cdgFileForSource(const QString& sourcePath)
{
    return CdgRescale::fileForSource(sourcePath);
}

qint64 ExportFormatBuilderWorker::scaledCdgBytesAtMost(qint64 bytes, float timeFactor)
{
    return CdgRescale::scaledBytesAtMost(bytes, timeFactor);
}

QByteArray ExportFormatBuilderWorker::scaleCdgData(const QByteArray& data, float timeFactor)
{
    return CdgRescale::scaleData(data, timeFactor);
}

bool ExportFormatBuilderWorker::scale_to_cdg(
    const QString& sourcePath, const QString& destination, float timeFactor, QString* why)
{
    // Gives the code below a place to write the reason, so that it need not test why each time.
    QString ignored;
    if (!why)
        why = &ignored;
    QString cdg = cdgFileForSource(sourcePath);
    // The folder and the extracted pair are deleted when this function returns, so the graphics
    // have to be read into memory before then.
    QTemporaryDir unpacked;
    // The archive is opened only when no loose graphics file was found. If the temporary folder
    // could not be made, the song is treated as one without graphics.
    if (cdg.isEmpty() && QFileInfo(sourcePath).suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0
        && unpacked.isValid()) {
        // A karaoke zip: its CD+G entry, taken out of the archive the way conversion reads it.
        KaraokeZipReader zip(sourcePath);
        const QString mp3 = unpacked.path() + QStringLiteral("/pair.mp3");
        const QString extracted = unpacked.path() + QStringLiteral("/pair.cdg");
        if (zip.extractPair(mp3, extracted))
            cdg = extracted;
        else
            qDebug() << "No CD+G graphics in" << sourcePath << ":" << zip.errorText();
    }
    if (cdg.isEmpty() || !QFileInfo(cdg).isFile()) {
        *why = QStringLiteral("the song has no CD+G graphics file");
        return false;
    }
    QByteArray scaled;
    if (!CdgRescale::scaleFile(cdg, timeFactor, &scaled, why))
        return false;

    // The whole source is read before the destination is touched, and the destination is
    // replaced only by a complete file: exporting over the song's own graphics loses nothing.
    const QFileInfo dest(destination);
    QString reason;
    // The temporary file lies in the destination's own folder, so the final step can be a rename
    // within one file system. When mux calls this, the destination is itself a hidden file, and a
    // second one stands beside it for a moment.
    const QString tmp = reserveBeside(dest.absolutePath(), dest.fileName(), QString(), &reason);
    if (tmp.isEmpty()) {
        *why = QStringLiteral("cannot write %1: %2").arg(destination, reason);
        return false;
    }
    if (!FilePlacement::writeAll(tmp, scaled, &reason)) {
        *why = QStringLiteral("cannot write %1: %2").arg(destination, reason);
        QFile::remove(tmp);
        return false;
    }
    if (!FilePlacement::replaceKeepingMode(tmp, dest.absoluteFilePath())) {
        *why = QStringLiteral("cannot write %1: %2").arg(destination, QString::fromLocal8Bit(std::strerror(errno)));
        QFile::remove(tmp);
        return false;
    }
    return true;
}

// ---- the run ----------------------------------------------------------------------------------

void ExportFormatBuilderWorker::fail(int code, const QString& text)
{
    m_ended = true;
    ExportLeftovers::runEnded();
    emit sigErrorOpeningFile(code, shownNames(text));
}

void ExportFormatBuilderWorker::cancelled()
{
    m_ended = true;
    ExportLeftovers::runEnded();
    emit sigFinished();
}

// Both arguments carry the one output path, whether the file holds sound only or pictures too.
void ExportFormatBuilderWorker::succeeded()
{
    m_ended = true;
    ExportLeftovers::runEnded();
    emit sigExportFilesReady(m_outputPath, m_outputPath);
}

QString ExportFormatBuilderWorker::shownNames(QString text) const
{
    // The user knows the files by the names they were to take, not by their hidden working names.
    for (const auto& name : m_hiddenNames)
        text.replace(name.first, name.second);
    return text;
}

// Each reserved file is paired with the name it will take, which is what shownNames needs later to
// translate ffmpeg's messages. The pair stays in the list after the file is gone, because messages
// can still be built then.
QString ExportFormatBuilderWorker::reserveOutput(
    const QString& folder, const QString& stem, const QString& suffix, const QString& shownAs, QString* why)
{
    QString reason;
    const QString hidden = reserveBeside(folder, stem, suffix, &reason);
    if (hidden.isEmpty())
        *why = QStringLiteral("Cannot write %1: %2").arg(shownAs, reason);
    else
        m_hiddenNames.append({hidden, shownAs});
    return hidden;
}

void ExportFormatBuilderWorker::removeRenderPair()
{
    ExportRender::removePair(m_render);
}

QString ExportFormatBuilderWorker::reserveTempFile(const QString& folder, const QString& suffix) const
{
    return ExportRender::reserveTempFile(folder, suffix);
}

// The journal folder has to be set first: canExport already creates a trial file, and that file is
// recorded. When mux returns, the run may still be going on, with ffmpeg working and its signals
// to come.
void ExportFormatBuilderWorker::onStartThread()
{
    ExportLeftovers::setJournalFolder(m_input.tempFolder);
    QString refusal;
    if (!canExport(&refusal)) {
        fail(-1, refusal);
        return;
    }
    if (!render())
        return;
    mux();
}

// Also fills m_kind and m_cdg, on which render and mux rely, so it has to succeed before either is
// called.
bool ExportFormatBuilderWorker::canExport(QString* why)
{
    const QFileInfo out(m_outputPath);
    const QString ext = out.suffix().toLower();
    const QString folder = out.absolutePath();
    const QString fileName = out.fileName();
    // The dot is searched in the file name alone, so a dot in a folder name does not count.
    // "my.song.mp3" loses only its last extension, and its graphics file becomes "my.song.cdg".
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = folder + QLatin1Char('/') + (dot < 0 ? fileName : fileName.left(dot));
    m_kind = ExportKinds::ofExtension(ext);
    if (!m_kind) {
        *why = QStringLiteral("%1: unknown export file type").arg(m_outputPath);
        return false;
    }
    // The kind follows from the typed extension, the graphics from the type chosen as well. A
    // KaraokeMp3 export named song.wav has the wav kind but still carries graphics, and so leaves
    // song.wav and song.cdg.
    m_cdg = ExportKinds::carriesGraphics(int(m_exportType), *m_kind);

    if (m_kind->mux == ExportKind::Mux::Refused) {
        *why = ExportKinds::refusalOf(m_outputPath);
        return false;
    }
    if (m_kind->video) {
        // Without a source the mode is 0, which the test below refuses as a song with no pictures.
        const int mode = m_input.source ? m_input.source->mode() : 0;
        if (m_cdg) {
            *why = QStringLiteral("%1: a karaoke (CD+G) export cannot be saved as a video file, please choose the "
                                  "karaoke type's own extension")
                       .arg(m_outputPath);
            return false;
        }
        if (mode != 1 && mode != 2) {
            *why = QStringLiteral("%1: the song has no pictures for a video file").arg(m_outputPath);
            return false;
        }
    }
    // A zip or .cdg cannot be made without graphics. Past this point those two kinds imply m_cdg,
    // and finishMuxing counts on m_karaokeCdgTemp being set for them.
    if (m_kind->graphicsOnly && !m_cdg) {
        *why = QString::fromLatin1(m_kind->graphicsOnly).arg(m_outputPath);
        return false;
    }
    const bool cdgStep = m_cdg && (m_kind->cdgBeside || m_kind->graphicsFile);
    const QString sourceCdg = cdgFileForSource(m_input.sourceFilePath);
    if (cdgStep) {
        const bool zipSource
            = QFileInfo(m_input.sourceFilePath).suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0;
        // A zip passes without a look inside. Whether it holds graphics is found by scale_to_cdg
        // after the render.
        if (!zipSource && (sourceCdg.isEmpty() || !QFileInfo(sourceCdg).isFile())) {
            *why = QStringLiteral("%1: the song has no CD+G graphics file for a karaoke export").arg(m_outputPath);
            return false;
        }
    }

    // The files the export leaves: the one the user named and the side files of its kind.
    QStringList sideFiles;
    // A .cdg output is not listed as its own side file: it is the file the user named and may
    // replace an existing one.
    if (cdgStep && m_kind->cdgBeside)
        sideFiles << base + QStringLiteral(".cdg");
    if (m_kind->mp3Beside)
        sideFiles << base + QStringLiteral(".mp3");
    const QStringList targets = QStringList(sideFiles) << out.absoluteFilePath();
    for (const QString& target : targets) {
        // With a song a.mp3 and its a.cdg, a karaoke export to a.wma in the same folder names
        // a.cdg as side file, which is the song's own graphics. This test comes before the one for
        // existing side files, so the user gets the more exact reason.
        if (FilePlacement::sameFile(target, m_input.sourceFilePath) || FilePlacement::sameFile(target, sourceCdg)) {
            *why = QStringLiteral("%1 is a file of the song being exported; the export would replace it. "
                                  "Please choose another name or folder.")
                       .arg(target);
            return false;
        }
    }
    // The save dialog asked only about the file the user named: a side file already there is the
    // user's own and is never replaced.
    for (const QString& side : sideFiles) {
        // exists() follows links and is false for a link whose target is gone; isSymLink() catches
        // that one, since the name is taken all the same.
        if (QFileInfo::exists(side) || QFileInfo(side).isSymLink()) {
            *why = QStringLiteral("%1 already exists; this export writes it beside %2 and would replace it. "
                                  "Please move it or choose another name.")
                       .arg(side, fileName);
            return false;
        }
    }
    // A name that is a folder, or a folder that takes no new file, is found before the render, not
    // after the user waited for it. The trial file is listed, so even a kill leaves none behind.
    if (out.isDir()) {
        *why = QStringLiteral("Cannot write %1: %2").arg(m_outputPath, QString::fromLocal8Bit(std::strerror(EISDIR)));
        return false;
    }
    QString reason;
    const QString trial = reserveBeside(folder, fileName, QString(), &reason);
    if (trial.isEmpty()) {
        *why = QStringLiteral("Cannot write %1: %2").arg(m_outputPath, reason);
        return false;
    }
    // Only the proof that the folder takes a new file was wanted. The render can last long and the
    // folder may change meanwhile, so mux reserves its files anew and checks again.
    QFile::remove(trial);
    return true;
}

// On success the paths of the render pair are kept for mux. When it returns false, the closing
// signal has already been sent and the caller must just stop. An empty failure text is how a
// cancel is told from an error.
bool ExportFormatBuilderWorker::render()
{
    ExportRender::Output output;
    output.path = m_outputPath;
    output.pictures = m_kind && m_kind->video;
    output.graphics = m_cdg;
    QString failure;
    const bool ok = ExportRender::run(
        m_input, output, m_cancel, [this](float done) { emit sigPercentDone(done); }, &m_render, &failure);
    m_videoRenderPath = m_render.videoPath;
    m_audioRenderPath = m_render.audioPath;
    if (ok)
        return true;
    if (failure.isEmpty())
        cancelled();
    else
        fail(-1, failure);
    return false;
}

void ExportFormatBuilderWorker::mux()
{
    const QFileInfo out(m_outputPath);
    const QString ext = out.suffix().toLower();
    const QString folder = out.absolutePath();
    const QString fileName = out.fileName();
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = folder + QLatin1Char('/') + (dot < 0 ? fileName : fileName.left(dot));

    // Catches a cancel that came after the render last looked at the flag. The pair is complete by
    // now and has to be removed here.
    if (m_cancel.load()) {
        removeRenderPair();
        cancelled();
        return;
    }
    // Removes the render pair and ends the run. Hidden output files are not covered, so each
    // caller below removes its own first.
    auto refuse = [this](const QString& text) {
        removeRenderPair();
        fail(-1, text);
    };
    // The kinds that cannot be made were refused before the render (canExport); a video the
    // render could not get a single picture for is found only now.
    if (m_kind->video && !QFileInfo(m_videoRenderPath).isFile())
        return refuse(QStringLiteral("%1: the song has no pictures for a video file").arg(m_outputPath));

    if (m_cdg && (m_kind->cdgBeside || m_kind->graphicsFile)) {
        // For a .cdg output the user's own spelling is kept, such as "A.CDG"; a side file gets the
        // lower-case extension.
        m_karaokeCdg = m_kind->graphicsFile ? out.absoluteFilePath() : base + QStringLiteral(".cdg");
        // Rescaled beside its final name first; it takes that name only when the export succeeds.
        QString why;
        const QString tmp
            = reserveOutput(folder, QFileInfo(m_karaokeCdg).fileName(), QStringLiteral(".cdg"), m_karaokeCdg, &why);
        if (tmp.isEmpty() || !scale_to_cdg(m_input.sourceFilePath, tmp, m_input.timeFactor, &why)) {
            removeIfSet(tmp);
            return refuse(QStringLiteral("%1: no CD+G graphics file for this song could be written%2")
                              .arg(m_karaokeCdg, why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why)));
        }
        m_karaokeCdgTemp = tmp;
    }
    if (m_kind->mp3Beside)
        m_karaokeMp3 = base + QStringLiteral(".mp3");

    // No encoding is needed: the audio render is copied to the hidden file and placed together
    // with the graphics, if there are any. The run ends here without ffmpeg or the timer.
    if (m_kind->mux == ExportKind::Mux::None) {
        QString why;
        const QString tmp = reserveOutput(folder, fileName, QLatin1Char('.') + ext, out.absoluteFilePath(), &why);
        QList<QPair<QString, QString>> sides;
        if (!m_karaokeCdgTemp.isEmpty())
            sides = {{m_karaokeCdgTemp, m_karaokeCdg}};
        if (tmp.isEmpty() || !FilePlacement::copyContents(m_audioRenderPath, tmp, &why)
            || !FilePlacement::placeAll(sides, tmp, out.absoluteFilePath(), &why)) {
            removeIfSet(tmp);
            removeIfSet(m_karaokeCdgTemp);
            return refuse(why);
        }
        removeRenderPair();
        succeeded();
        emit sigPercentDone(1.0f);
        return;
    }

    // ffmpeg picks the container by the extension of its output, so the hidden file carries the
    // one ffmpeg needs, for instance .mpg for a .dat.
    const QString ffSuffix = m_kind->ffmpegSuffix ? QLatin1String(m_kind->ffmpegSuffix) : QLatin1Char('.') + ext;
    QString why;
    // For a zip or .cdg output, ffmpeg makes the .mp3 beside it, not the file the user named, so
    // its messages should speak of the .mp3.
    m_ffmpegOutput = reserveOutput(
        folder, fileName, ffSuffix, m_karaokeMp3.isEmpty() ? out.absoluteFilePath() : m_karaokeMp3, &why);
    if (m_ffmpegOutput.isEmpty()) {
        removeIfSet(m_karaokeCdgTemp);
        return refuse(why);
    }
    const QStringList args = ExportKinds::ffmpegArguments(*m_kind, m_videoRenderPath, m_audioRenderPath,
        m_render.videoRate.first, m_render.videoRate.second, m_audioBitRate, m_videoBitRate, m_ffmpegOutput);

    const QString program = ffmpegProgram();
    m_ffmpeg = new ExportFfmpegJob(this);
    m_process = m_ffmpeg->prepare();
    connect(m_ffmpeg, &ExportFfmpegJob::finished, this, &ExportFormatBuilderWorker::onMuxingFinished);
    connect(m_ffmpeg, &ExportFfmpegJob::failedToStart, this, [this] { onProcessError(QProcess::FailedToStart); });
    m_process->m_outputExtension = ext;
    m_process->m_dotPosition = m_outputPath.lastIndexOf(QLatin1Char('.'));
    m_process->m_cdg = m_cdg;
    m_process->m_videoRenderPath = m_videoRenderPath;
    m_process->m_audioRenderPath = m_audioRenderPath;
    m_process->m_datRename = m_kind->ffmpegSuffix && m_kind->video;

    if (!m_timer) {
        m_timer = std::make_unique<ExportTimer>();
        connect(m_timer.get(), &ExportTimer::sigPercentDone, this, &ExportFormatBuilderWorker::sigPercentDone);
    }
    m_timer->start();
    // The job is prepared but never started. finishMuxing still stops the timer, frees the job and
    // removes the hidden files, so this failure needs no clean-up of its own.
    if (program.isEmpty()) {
        qDebug() << "progName=" << program << "arguments =" << args;
        finishMuxing(false, QStringLiteral("%1: the ffmpeg program was not found").arg(m_outputPath));
        return;
    }
    m_ffmpeg->start(program, args);
}

void ExportFormatBuilderWorker::printAudioVideoOutput()
{
    if (m_ffmpeg)
        m_ffmpeg->readOutput();
}

void ExportFormatBuilderWorker::printAudioVideoError()
{
    if (m_ffmpeg)
        m_ffmpeg->readError();
}

void ExportFormatBuilderWorker::onProcessError(QProcess::ProcessError error)
{
    // A program that never starts sends no finished(); every other error is followed by it.
    if (error == QProcess::FailedToStart && !m_ended)
        finishMuxing(false,
            QStringLiteral("%1: the ffmpeg program %2 could not be started")
                .arg(m_outputPath, m_process ? m_process->program() : QString()));
}

// The guard drops a finish that arrives after the run has ended or the job was let go. Remaining
// output is read before the tail is built, so that the error text includes ffmpeg's last lines.
void ExportFormatBuilderWorker::onMuxingFinished(int exitCode)
{
    if (m_ended || !m_ffmpeg || !m_process)
        return;
    printAudioVideoOutput();
    const bool ok = m_ffmpeg->finishedWell(exitCode, m_cancel.load());
    QString failure;
    if (!ok)
        failure
            = QStringLiteral("%1: ffmpeg failed (exit code %2)\n%3").arg(m_outputPath).arg(exitCode).arg(ffmpegTail());
    finishMuxing(ok, failure);
}

QString ExportFormatBuilderWorker::ffmpegTail() const
{
    return m_ffmpeg ? m_ffmpeg->tail([this](const QString& text) { return shownNames(text); }) : QString();
}

QString ExportFormatBuilderWorker::ffmpegOutputProblem() const
{
    if (!m_ffmpeg)
        return QString();
    return m_ffmpeg->outputProblem(m_ffmpegOutput, [this](const QString& text) { return shownNames(text); },
        m_render.audioSeconds, m_render.videoSeconds, m_render.frameSeconds);
}

// The common end of every run that got as far as preparing ffmpeg. With ok true the output is
// still checked, and a problem found there or in placing turns the run into a failure.
void ExportFormatBuilderWorker::finishMuxing(bool ok, const QString& failure)
{
    if (m_timer)
        m_timer->stop();
    QString error = failure;
    if (ok) {
        // Has to come before the job is released below: without m_ffmpeg the check returns an
        // empty text, which would count as a good file.
        error = ffmpegOutputProblem();
        ok = error.isEmpty();
    }
    if (m_ffmpeg) {
        m_ffmpeg->close();
        // This can run inside a signal the job itself is sending, so the job is deleted later from
        // the event loop and not at once.
        m_ffmpeg->deleteLater();
        m_ffmpeg = nullptr;
    }
    m_process = nullptr;
    const QString output = QFileInfo(m_outputPath).absoluteFilePath();
    if (ok) {
        // Outputs take their names only now, all of them complete; until here every existing file
        // stayed untouched. The zip is packed from the temporary files under the entries' names.
        QList<QPair<QString, QString>> sides; // temporary file -> final name, all new files
        QString mainTemp = m_ffmpegOutput;
        QString mainTarget = output;
        QString tmpZip;
        // For /out/a.zip the hidden .mp3 and .cdg are packed as a.mp3 and a.cdg, then also placed
        // beside the archive, which is the main file. If reserving or packing fails, error is set
        // and nothing is placed.
        if (m_kind->zipPacked) {
            QString why;
            tmpZip = reserveOutput(
                QFileInfo(output).absolutePath(), QFileInfo(output).fileName(), QStringLiteral(".zip"), output, &why);
            if (tmpZip.isEmpty())
                error = QStringLiteral("Cannot create zip file %1: %2").arg(output, why);
            else
                packZip(tmpZip,
                    {{QFileInfo(m_karaokeMp3).fileName(), m_ffmpegOutput},
                        {QFileInfo(m_karaokeCdg).fileName(), m_karaokeCdgTemp}},
                    &error);
            sides = {{m_ffmpegOutput, m_karaokeMp3}, {m_karaokeCdgTemp, m_karaokeCdg}};
            mainTemp = tmpZip;
        } else if (m_kind->graphicsFile) {
            sides = {{m_ffmpegOutput, m_karaokeMp3}};
            mainTemp = m_karaokeCdgTemp;
            mainTarget = m_karaokeCdg;
        } else if (!m_karaokeCdgTemp.isEmpty()) {
            sides = {{m_karaokeCdgTemp, m_karaokeCdg}};
        }
        if (error.isEmpty())
            FilePlacement::placeAll(sides, mainTemp, mainTarget, &error);
        removeIfSet(tmpZip);
        ok = error.isEmpty();
    }
    // Runs after success and failure alike. Files that were placed no longer have their hidden
    // names, so this clears what a failed run left behind.
    removeIfSet(m_ffmpegOutput);
    removeIfSet(m_karaokeCdgTemp);
    removeRenderPair();
    if (!ok) {
        // A cancel makes ffmpeg end badly, which would look like an error. The flag turns that
        // into sigFinished, without a message to the user.
        if (m_cancel.load())
            cancelled();
        else
            fail(-1, error);
        return;
    }
    succeeded();
    qDebug() << "Muxing finished";
}
