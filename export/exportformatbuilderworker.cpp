// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/exportformatbuilderworker.h"

#include "conversion/cmpeg1writer.h"
#include "conversion/karaokezipreader.h"
#include "conversion/base/wavfilewriter.h"
#include "export/exportedfilecheck.h"
#include "export/exportleftovers.h"
#include "export/exportprocess.h"
#include "export/exporttimer.h"
#include "export/floattosignedint.h"
#include "player/cmediasource.h"

#include <JlCompress.h>
#include <quazip.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QVideoFrame>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kCdgPacket = 24;
// A CD+G stream runs at 7200 bytes per second; anything beyond this is no CD+G file.
constexpr qint64 kMaxCdgBytes = qint64(256) * 1024 * 1024;

// ffmpeg's last words kept for the checks and messages at its end.
constexpr int kProcessLogBytes = 16000;

QMutex g_programMutex;
QString g_ffmpegOverride;

// Atomically puts from in the place of to (both in one folder); an existing target is replaced.
// A replaced file hands its permissions on, so whoever could read the old output reads the new
// one; a file that replaces none keeps the mode it was made with (see reserveBeside).
bool replaceFile(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    struct stat old
    {
    };
    if (::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode)
        && ::chmod(source.constData(), old.st_mode & 0777) != 0) {
        qDebug() << "Cannot set the permissions of" << from << ":" << std::strerror(errno);
        return false;
    }
    return std::rename(source.constData(), target.constData()) == 0;
}

// Gives from the name to, which must not exist: a file that appeared there meanwhile is never
// replaced. False with the reason in *why.
bool placeNew(const QString& from, const QString& to, QString* why)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the exclusive rename: a hard link is exclusive too.
        if (::link(source.constData(), target.constData()) == 0) {
            ::unlink(source.constData());
            return true;
        }
    }
    *why = errno == EEXIST
        ? QStringLiteral("%1 already exists").arg(to)
        : QStringLiteral("Cannot write %1: %2").arg(to, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

// Puts the side files (temporary -> final name, each new) in place, then the output the user
// named (which may replace an older one). When any step fails, the side files already placed
// are removed again: either all of the export is there or none of it.
bool placeOutputs(
    const QList<QPair<QString, QString>>& sides, const QString& mainTemp, const QString& mainTarget, QString* why)
{
    QStringList placed;
    bool ok = true;
    for (const auto& side : sides) {
        if (!placeNew(side.first, side.second, why)) {
            ok = false;
            break;
        }
        placed << side.second;
    }
    if (ok && !replaceFile(mainTemp, mainTarget)) {
        *why = QStringLiteral("Cannot write %1: %2").arg(mainTarget, QString::fromLocal8Bit(std::strerror(errno)));
        ok = false;
    }
    if (!ok) {
        for (const QString& file : placed)
            QFile::remove(file);
    }
    return ok;
}

// Device and inode of path, for telling whether two names are one file; false when it is none.
bool fileIdentity(const QString& path, dev_t* dev, ino_t* ino)
{
    struct stat st
    {
    };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *dev = st.st_dev;
    *ino = st.st_ino;
    return true;
}

bool sameFile(const QString& a, const QString& b)
{
    dev_t da = 0, db = 0;
    ino_t ia = 0, ib = 0;
    return fileIdentity(a, &da, &ia) && fileIdentity(b, &db, &ib) && da == db && ia == ib;
}

// Packs the files of entries (name in the archive -> file) into a new archive at zipPath.
bool packZip(const QString& zipPath, const QList<QPair<QString, QString>>& entries, QString* why)
{
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdCreate)) {
        *why = QStringLiteral("Cannot create zip file %1 (error %2)").arg(zipPath).arg(zip.getZipError());
        return false;
    }
    bool ok = true;
    for (const auto& entry : entries)
        ok = ok && JlCompress::compressFile(&zip, entry.second, entry.first);
    zip.close();
    if (!ok || zip.getZipError() != 0) {
        *why = QStringLiteral("Cannot create zip file %1: %2")
                   .arg(zipPath, QString::fromLocal8Bit(std::strerror(errno ? errno : EIO)));
        return false;
    }
    return true;
}

// A new empty file "<folder>/.<stem>.XXXXXX<suffix>" made exclusively, kept after return. It is
// created as any new file is (0666 less the umask, a folder's default ACL), not private as a
// temporary file would be: it becomes the output under its final name. The stem is shortened
// as far as needed for the name to fit the folder's limit, so that any name the folder takes
// can be exported. The file is listed for removal at the next start should the program be
// killed before it is renamed or removed. Empty, with the system's reason in *why, when the
// folder takes no new file.
QString reserveBeside(const QString& folder, QString stem, const QString& suffix, QString* why = nullptr)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    const int nameMax = limit > 0 ? int(std::min<long>(limit, 4096)) : 255;
    // "." + stem + "." + six letters + suffix
    const int fixedBytes = 8 + QFile::encodeName(suffix).size();
    while (!stem.isEmpty() && QFile::encodeName(stem).size() + fixedBytes > nameMax)
        stem.chop(stem.size() > 1 && stem.at(stem.size() - 1).isLowSurrogate() ? 2 : 1);
    int error = EEXIST;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString tag;
        for (int i = 0; i < 6; ++i)
            tag += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof(kLetters)) - 1)]);
        const QString name = folder + QStringLiteral("/.") + stem + QLatin1Char('.') + tag + suffix;
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            ExportLeftovers::record(name);
            return name;
        }
        error = errno;
        if (error != EEXIST)
            break; // not a name clash: the folder cannot take the file
    }
    if (why)
        *why = QString::fromLocal8Bit(std::strerror(error));
    return QString();
}

// The reason of a failed file operation: the system's own text when it left one (QFile's text
// of a failed buffer flush is often only "Unknown error").
QString failureReason(const QFile& file)
{
    return errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString();
}

bool copyFileContents(const QString& from, const QString& to, QString* why)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("Cannot read %1: %2").arg(from, in.errorString());
        return false;
    }
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *why = QStringLiteral("Cannot write %1: %2").arg(to, out.errorString());
        return false;
    }
    QByteArray block;
    do {
        block = in.read(1 << 20);
        errno = 0;
        if (!block.isEmpty() && out.write(block) != block.size()) {
            *why = QStringLiteral("Cannot write %1: %2").arg(to, failureReason(out));
            return false;
        }
    } while (!block.isEmpty());
    if (in.error() != QFileDevice::NoError) {
        *why = QStringLiteral("Cannot read %1: %2").arg(from, in.errorString());
        return false;
    }
    errno = 0;
    if (!out.flush()) {
        *why = QStringLiteral("Cannot write %1: %2").arg(to, failureReason(out));
        return false;
    }
    return true;
}

void removeIfSet(const QString& path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

} // namespace

ExportFormatBuilderWorker::ExportFormatBuilderWorker(const QString& outputPath, int exportType, QObject* parent)
    : QObject(parent)
    , m_outputPath(outputPath)
    , m_exportType(exportType)
{ }

ExportFormatBuilderWorker::~ExportFormatBuilderWorker() = default;

void ExportFormatBuilderWorker::setBitRates(int audioKbps, int videoKbps)
{
    m_audioBitRate = audioKbps;
    m_videoBitRate = videoKbps;
}

void ExportFormatBuilderWorker::setCancel()
{
    m_cancel.store(true);
    // The process belongs to the export thread; its kill is carried out there.
    QMetaObject::invokeMethod(this, "killProcess", Qt::QueuedConnection);
}

void ExportFormatBuilderWorker::killProcess()
{
    if (m_process && m_process->state() != QProcess::NotRunning)
        m_process->kill();
}

QString ExportFormatBuilderWorker::getHash(const QString& tempPath)
{
    static std::atomic<quint64> counter {0};
    const QByteArray text = tempPath.toLatin1() + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + '.'
        + QByteArray::number(QCoreApplication::applicationPid()) + '.' + QByteArray::number(counter++);
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

QString ExportFormatBuilderWorker::getCurrentSongName(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || slash < 1)
        return QString();
    return path.mid(slash + 1, dot - slash - 1);
}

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

void ExportFormatBuilderWorker::setFfmpegProgram(const QString& program)
{
    QMutexLocker lock(&g_programMutex);
    g_ffmpegOverride = program;
}

// ---- CD+G rescaling ---------------------------------------------------------------------------

QString ExportFormatBuilderWorker::cdgFileForSource(const QString& sourcePath)
{
    const QFileInfo fi(sourcePath);
    const QString ext = fi.suffix().toLower();
    if (ext == QLatin1String("cdg"))
        return sourcePath;
    if (ext != QLatin1String("mp3") && ext != QLatin1String("wma"))
        return QString();
    const QString exact = fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".cdg");
    if (QFileInfo::exists(exact))
        return exact;
    // Case-sensitive file systems: "Song.MP3" beside "Song.CDG".
    const QStringList names = QDir(fi.absolutePath()).entryList(QDir::Files);
    for (const QString& name : names) {
        const QFileInfo candidate(name);
        if (candidate.suffix().compare(QLatin1String("cdg"), Qt::CaseInsensitive) == 0
            && candidate.completeBaseName().compare(fi.completeBaseName(), Qt::CaseInsensitive) == 0)
            return fi.absolutePath() + QLatin1Char('/') + name;
    }
    return exact;
}

qint64 ExportFormatBuilderWorker::scaledCdgBytesAtMost(qint64 bytes, float timeFactor)
{
    if (timeFactor == 1.0f || !(timeFactor > 0.0f))
        return bytes;
    const qint64 n = bytes / kCdgPacket;
    if (timeFactor < 1.0f)
        return n * kCdgPacket;
    // One empty packet per step of the cursor over the packets: at most the target plus one.
    return qint64(std::ceil(double(float(n) * timeFactor)) + 1.0) * kCdgPacket;
}

QByteArray ExportFormatBuilderWorker::scaleCdgData(const QByteArray& data, float timeFactor)
{
    if (timeFactor == 1.0f || !(timeFactor > 0.0f))
        return data;
    if (scaledCdgBytesAtMost(data.size(), timeFactor) > kMaxScaledCdgBytes)
        return QByteArray();
    const qint64 n = data.size() / kCdgPacket;
    const double target = double(float(n) * timeFactor);
    const char* packets = data.constData();
    auto isEmpty = [packets](qint64 k) {
        const char* p = packets + k * kCdgPacket;
        for (int i = 0; i < kCdgPacket; ++i)
            if (p[i] != 0)
                return false;
        return true;
    };
    QByteArray out;
    if (n == 0)
        return out;

    if (timeFactor < 1.0f) {
        std::vector<char> dropped(size_t(n), 0);
        if (double(n) - target > 0.0) {
            const double step = double(n) / (double(n) - target);
            double cursor = step;
            // Empty packets at or before the cursor not yet dropped; the top is the nearest one.
            std::vector<qint64> empties;
            for (qint64 k = 0; k < n; ++k) {
                if (isEmpty(k))
                    empties.push_back(k);
                if (cursor < double(n) && k == qint64(cursor)) {
                    if (!empties.empty()) {
                        dropped[size_t(empties.back())] = 1;
                        empties.pop_back();
                    } else {
                        dropped[size_t(k)] = 1;
                    }
                    cursor += step;
                }
            }
        }
        out.reserve(int(n * kCdgPacket));
        for (qint64 k = 0; k < n; ++k)
            if (!dropped[size_t(k)])
                out.append(packets + k * kCdgPacket, kCdgPacket);
        return out;
    }

    const QByteArray empty(kCdgPacket, '\0');
    const double extra = target - double(n);
    const double step = extra > 0.0 ? double(n) / extra : 0.0;
    double cursor = step;
    out.reserve(int(scaledCdgBytesAtMost(data.size(), timeFactor)));
    for (qint64 j = 0; j < n; ++j) {
        out.append(packets + j * kCdgPacket, kCdgPacket);
        // One empty packet per cursor value on this packet (the cursor moves by at least one
        // packet per insertion up to twice the length; beyond that several may fall on one).
        while (step > 0.0 && cursor < double(n) && j == qint64(cursor)) {
            out.append(empty);
            cursor += step;
        }
    }
    return out;
}

bool ExportFormatBuilderWorker::scale_to_cdg(
    const QString& sourcePath, const QString& destination, float timeFactor, QString* why)
{
    QString ignored;
    if (!why)
        why = &ignored;
    QString cdg = cdgFileForSource(sourcePath);
    QTemporaryDir unpacked;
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
    QFile in(cdg);
    if (!in.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read %1: %2").arg(cdg, in.errorString());
        return false;
    }
    if (in.size() > kMaxCdgBytes) {
        *why = QStringLiteral("%1 is too large for CD+G graphics").arg(cdg);
        return false;
    }
    // The size of the result is known before anything is read: graphics slowed down that far
    // are refused with the reason instead of running out of memory.
    const qint64 scaledSize = scaledCdgBytesAtMost(in.size(), timeFactor);
    if (scaledSize > kMaxScaledCdgBytes) {
        *why = QStringLiteral("%1 at this tempo would need %2 MB of CD+G graphics, more than the %3 MB that can be made")
                   .arg(cdg)
                   .arg(scaledSize >> 20)
                   .arg(kMaxScaledCdgBytes >> 20);
        return false;
    }
    QByteArray scaled;
    try {
        const QByteArray data = in.readAll();
        if (in.error() != QFileDevice::NoError || data.size() != in.size()) {
            *why = QStringLiteral("cannot read %1: %2").arg(cdg, in.errorString());
            return false;
        }
        in.close();
        scaled = scaleCdgData(data, timeFactor);
        if (scaled.isEmpty() && data.size() >= kCdgPacket) {
            *why = QStringLiteral("not enough memory to rescale %1").arg(cdg);
            return false;
        }
    } catch (const std::bad_alloc&) {
        *why = QStringLiteral("not enough memory to rescale %1").arg(cdg);
        return false;
    }

    // The whole source is read before the destination is touched, and the destination is
    // replaced only by a complete file: exporting over the song's own graphics loses nothing.
    const QFileInfo dest(destination);
    QString reason;
    const QString tmp = reserveBeside(dest.absolutePath(), dest.fileName(), QString(), &reason);
    if (tmp.isEmpty()) {
        *why = QStringLiteral("cannot write %1: %2").arg(destination, reason);
        return false;
    }
    QFile out(tmp);
    errno = 0;
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(scaled) != scaled.size() || !out.flush()) {
        *why = QStringLiteral("cannot write %1: %2").arg(destination, failureReason(out));
        out.close();
        QFile::remove(tmp);
        return false;
    }
    out.close();
    if (!replaceFile(tmp, dest.absoluteFilePath())) {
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
    removeIfSet(m_videoRenderPath);
    if (m_videoRenderPath.size() > 4)
        QFile::remove(m_videoRenderPath.left(m_videoRenderPath.size() - 4) + QStringLiteral(".idx"));
    removeIfSet(m_audioRenderPath);
}

QString ExportFormatBuilderWorker::reserveTempFile(const QString& folder, const QString& suffix) const
{
    if (folder.isEmpty())
        return QString();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = folder + QLatin1Char('/') + getHash(folder) + suffix;
        QFile f(name);
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return name;
    }
    return QString();
}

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

namespace {

const QStringList& videoKinds()
{
    static const QStringList kinds = {"mpg", "dat", "avi", "mp4", "mov", "wmv"};
    return kinds;
}

const QStringList& audioKinds()
{
    static const QStringList kinds = {"mp3", "wma", "zip", "cdg", "aif", "aiff", "m4a", "aac", "wav"};
    return kinds;
}

} // namespace

bool ExportFormatBuilderWorker::canExport(QString* why)
{
    const QFileInfo out(m_outputPath);
    const QString ext = out.suffix().toLower();
    const QString folder = out.absolutePath();
    const QString fileName = out.fileName();
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = folder + QLatin1Char('/') + (dot < 0 ? fileName : fileName.left(dot));
    m_cdg = m_exportType == 1 || m_exportType == 2
        || (m_exportType == 3
            && (ext == QLatin1String("cdg") || ext == QLatin1String("mp3") || ext == QLatin1String("wma")
                || ext == QLatin1String("zip")));

    if (ext == QLatin1String("mp1") || ext == QLatin1String("cda")) {
        *why = QStringLiteral("%1: ffmpeg cannot write .%2 files, please choose another audio type")
                   .arg(m_outputPath, ext);
        return false;
    }
    if (!videoKinds().contains(ext) && !audioKinds().contains(ext)) {
        *why = QStringLiteral("%1: unknown export file type").arg(m_outputPath);
        return false;
    }
    if (videoKinds().contains(ext)) {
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
    if (ext == QLatin1String("zip") && !m_cdg) {
        *why = QStringLiteral("Cannot create zip file %1: a karaoke zip holds CD+G graphics, please choose the "
                              "karaoke zip type")
                   .arg(m_outputPath);
        return false;
    }
    if (ext == QLatin1String("cdg") && !m_cdg) {
        *why = QStringLiteral("%1: only a karaoke export writes a .cdg file, please choose a karaoke type")
                   .arg(m_outputPath);
        return false;
    }
    const bool cdgStep = m_cdg
        && (ext == QLatin1String("mp3") || ext == QLatin1String("wma") || ext == QLatin1String("zip")
            || ext == QLatin1String("wav") || ext == QLatin1String("cdg"));
    const QString sourceCdg = cdgFileForSource(m_input.sourceFilePath);
    if (cdgStep) {
        const bool zipSource
            = QFileInfo(m_input.sourceFilePath).suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) == 0;
        if (!zipSource && (sourceCdg.isEmpty() || !QFileInfo(sourceCdg).isFile())) {
            *why = QStringLiteral("%1: the song has no CD+G graphics file for a karaoke export").arg(m_outputPath);
            return false;
        }
    }

    // The files the export leaves: the one the user named and the side files of its kind.
    QStringList sideFiles;
    if (cdgStep && ext != QLatin1String("cdg"))
        sideFiles << base + QStringLiteral(".cdg");
    if (ext == QLatin1String("zip") || ext == QLatin1String("cdg"))
        sideFiles << base + QStringLiteral(".mp3");
    const QStringList targets = QStringList(sideFiles) << out.absoluteFilePath();
    for (const QString& target : targets) {
        if (sameFile(target, m_input.sourceFilePath) || sameFile(target, sourceCdg)) {
            *why = QStringLiteral("%1 is a file of the song being exported; the export would replace it. "
                                  "Please choose another name or folder.")
                       .arg(target);
            return false;
        }
    }
    // The save dialog asked only about the file the user named: a side file already there is the
    // user's own and is never replaced.
    for (const QString& side : sideFiles) {
        if (QFileInfo::exists(side) || QFileInfo(side).isSymLink()) {
            *why = QStringLiteral("%1 already exists; this export writes it beside %2 and would replace it. "
                                  "Please move it or choose another name.")
                       .arg(side, fileName);
            return false;
        }
    }
    return true;
}

bool ExportFormatBuilderWorker::render()
{
    const QString ext = QFileInfo(m_outputPath).suffix().toLower();
    int bits = 16;
    int rate = 44100;
    int channels = 2;
    CMediaSource* source = m_input.source;
    if (!source || !source->getAudioParams(&bits, &rate, &channels) || channels < 1 || channels > 8 || rate < 1
        || rate > 384000) {
        fail(-1, m_outputPath);
        return false;
    }
    const HSTREAM stream = BASS_StreamCreate(
        DWORD(rate), DWORD(channels), BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    if (!stream) {
        fail(-1, QStringLiteral("Cannot create BASS stream for export"));
        return false;
    }
    if (m_input.equalizer)
        m_input.equalizer(stream);
    BASS_ChannelPlay(stream, FALSE);
    const unsigned end = m_input.end;
    const float timeFactor = m_input.timeFactor > 0.0f ? m_input.timeFactor : 1.0f;
    const float fps = m_input.fps > 0.0f ? m_input.fps : 25.0f;

    m_videoRenderPath = reserveTempFile(m_input.tempFolder, QStringLiteral("_tv.mpg"));
    m_audioRenderPath = reserveTempFile(m_input.tempFolder, QStringLiteral("_ta.wav"));

    WavFileWriter wav;
    if (m_videoRenderPath.isEmpty() || m_audioRenderPath.isEmpty()
        || !wav.createFile(m_audioRenderPath, channels, 16, rate, rate * channels * 2)) {
        qDebug() << "Cannot open" << m_audioRenderPath << "for writing";
        BASS_StreamFree(stream);
        removeRenderPair();
        fail(-1,
            m_audioRenderPath.isEmpty() || m_videoRenderPath.isEmpty()
                ? QStringLiteral("Cannot create the working files of the export in %1").arg(m_input.tempFolder)
                : wav.errorText());
        return false;
    }
    FloatToSignedInt converter(channels, rate);
    if (!converter.isValid()) {
        // Without the converter the render would be noise; better no export at all.
        wav.closeFile();
        BASS_StreamFree(stream);
        removeRenderPair();
        fail(-1, QStringLiteral("Cannot convert the audio for export"));
        return false;
    }
    int fpsNum = 0;
    int fpsDen = 0;
    if (!source->getVideoFps(fpsNum, fpsDen))
        qDebug() << "Could not get video FPS";

    const int mode = source->mode();
    // Pictures are rendered only for a video file: an audio export of a video song needs no encoder.
    const bool videoOn = videoKinds().contains(ext) && (mode == 1 || mode == 2) && !m_cdg && fpsNum > 0 && fpsDen > 0;
    const bool audioOn = mode == 0 || mode == 2;
    const bool audioAdvances = mode == 0 || m_cdg || !videoOn;

    // One second of read-back; every request is bounded by it.
    const int bufferFrames = rate;
    std::vector<float> readBack(size_t(bufferFrames) * size_t(channels));
    std::vector<qint16> pcm(size_t(bufferFrames) * size_t(channels) * 2);
    std::unique_ptr<CMpeg1Writer> video;
    qint64 audioFramesWritten = 0;
    qint64 picturesWritten = 0;
    qint64 written = 0;
    qint64 pushed = 0;
    DWORD readSize = 0;
    int lastPercent = -1;
    QString failure; // a write or the video encoder failed: the run ends with it
    for (unsigned m = 0; m < end && !m_cancel.load() && failure.isEmpty(); ++m) {
        if (videoOn) {
            const quint32 index = quint32(float(m) / timeFactor);
            QVideoFrame frame;
            for (int attempt = 0; attempt < 10; ++attempt) {
                frame = source->getVideoFrameForPlay(index);
                if (frame.isValid())
                    break;
                QThread::msleep(30);
            }
            if (frame.isValid()) {
                if (!video) {
                    video.reset(new CMpeg1Writer());
                    if (!video->openMpeg1Encoder(
                            m_videoRenderPath, frame.width(), frame.height(), fpsDen, fpsNum, source->videoBitRate())) {
                        failure = video->errorText().isEmpty()
                            ? QStringLiteral("%1: the video encoder cannot be opened for %2x%3 pictures at %4/%5 per "
                                             "second")
                                  .arg(m_outputPath)
                                  .arg(frame.width())
                                  .arg(frame.height())
                                  .arg(fpsNum)
                                  .arg(fpsDen)
                            : video->errorText();
                        break;
                    }
                }
                if (!video->encodeVideoFrame(&frame) && video->writeFailed()) {
                    failure = video->errorText();
                    break;
                }
                ++written;
                ++picturesWritten;
            }
        }
        if (audioOn) {
            if (audioAdvances)
                ++written;
            qint64 wanted = qint64(double(written) / double(fps) * double(rate)) - pushed;
            wanted = std::min<qint64>(wanted, bufferFrames);
            if (wanted > 0) {
                float* data = nullptr;
                const int got = std::min(source->getAudioData(int(wanted), &data), int(wanted));
                if (got > 0 && data) {
                    readSize = DWORD(got) * DWORD(channels) * 4;
                    BASS_StreamPutData(stream, data, readSize);
                    pushed += got;
                }
            }
            const DWORD r = readSize ? BASS_ChannelGetData(stream, readBack.data(), readSize) : 0;
            if (r != DWORD(-1) && r > 0) {
                const int frames = int(r / DWORD(channels * 4));
                void* out = pcm.data();
                converter.convert(readBack.data(), frames, &out);
                if (!wav.pushData(pcm.data(), frames * 2 * channels)) {
                    failure = wav.errorText();
                    break;
                }
                audioFramesWritten += frames;
            }
        }
        const int percent = int((quint64(m) * 100) / end);
        if (percent != lastPercent) {
            lastPercent = percent;
            emit sigPercentDone(float(percent) * 0.8f / 100.0f);
        }
    }
    if (!wav.closeFile() && failure.isEmpty())
        failure = wav.errorText();
    if (video) {
        if (!video->closeEncoder() && failure.isEmpty())
            failure = video->errorText();
        video.reset();
    }
    BASS_StreamFree(stream);
    // What ffmpeg's file must hold, to within a picture.
    m_frameSeconds = 1.0 / double(fps);
    m_renderAudioSeconds = audioOn ? double(audioFramesWritten) / double(rate) : -1.0;
    if (videoOn) {
        const AVRational pictureRate = CMpeg1Writer::legalFrameRate(AVRational {fpsNum, fpsDen});
        m_videoRate = {pictureRate.num, pictureRate.den};
        m_renderVideoSeconds = double(picturesWritten) * pictureRate.den / pictureRate.num;
    }
    if (!failure.isEmpty() && !m_cancel.load()) {
        removeRenderPair();
        fail(-1, failure);
        return false;
    }
    // Only a video actually written stays; the mux step tests for it.
    if (QFileInfo(m_videoRenderPath).size() == 0)
        QFile::remove(m_videoRenderPath);
    QFile::remove(m_videoRenderPath.left(m_videoRenderPath.size() - 4) + QStringLiteral(".idx"));

    if (m_cancel.load()) {
        removeRenderPair();
        cancelled();
        return false;
    }
    return true;
}

void ExportFormatBuilderWorker::mux()
{
    const QFileInfo out(m_outputPath);
    const QString ext = out.suffix().toLower();
    const QString folder = out.absolutePath();
    const QString fileName = out.fileName();
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = folder + QLatin1Char('/') + (dot < 0 ? fileName : fileName.left(dot));

    if (m_cancel.load()) {
        removeRenderPair();
        cancelled();
        return;
    }
    auto refuse = [this](const QString& text) {
        removeRenderPair();
        fail(-1, text);
    };
    // The kinds that cannot be made were refused before the render (canExport); a video the
    // render could not get a single picture for is found only now.
    const bool videoRow = videoKinds().contains(ext);
    if (videoRow && !QFileInfo(m_videoRenderPath).isFile())
        return refuse(QStringLiteral("%1: the song has no pictures for a video file").arg(m_outputPath));

    const bool cdgStep = m_cdg
        && (ext == QLatin1String("mp3") || ext == QLatin1String("wma") || ext == QLatin1String("zip")
            || ext == QLatin1String("wav") || ext == QLatin1String("cdg"));
    if (cdgStep) {
        m_karaokeCdg = ext == QLatin1String("cdg") ? out.absoluteFilePath() : base + QStringLiteral(".cdg");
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
    if (ext == QLatin1String("zip") || ext == QLatin1String("cdg"))
        m_karaokeMp3 = base + QStringLiteral(".mp3");

    if (ext == QLatin1String("wav")) {
        QString why;
        const QString tmp = reserveOutput(folder, fileName, QStringLiteral(".wav"), out.absoluteFilePath(), &why);
        QList<QPair<QString, QString>> sides;
        if (!m_karaokeCdgTemp.isEmpty())
            sides = {{m_karaokeCdgTemp, m_karaokeCdg}};
        if (tmp.isEmpty() || !copyFileContents(m_audioRenderPath, tmp, &why)
            || !placeOutputs(sides, tmp, out.absoluteFilePath(), &why)) {
            removeIfSet(tmp);
            removeIfSet(m_karaokeCdgTemp);
            return refuse(why);
        }
        removeRenderPair();
        succeeded();
        emit sigPercentDone(1.0f);
        return;
    }

    // mp2 (the audio of .mpg/.dat) has no 40 kbit/s rate; the next one up is 48.
    int audioRate = m_audioBitRate;
    if ((ext == QLatin1String("mpg") || ext == QLatin1String("dat")) && audioRate == 40)
        audioRate = 48;
    QStringList bitA;
    if (audioRate > 0)
        bitA << QStringLiteral("-b:a") << QStringLiteral("%1k").arg(audioRate);
    QStringList bitV;
    if (m_videoBitRate > 0)
        bitV << QStringLiteral("-b:v") << QStringLiteral("%1k").arg(m_videoBitRate);

    QString ffSuffix = QLatin1Char('.') + ext;
    if (ext == QLatin1String("dat"))
        ffSuffix = QStringLiteral(".mpg");
    else if (ext == QLatin1String("zip") || ext == QLatin1String("cdg"))
        ffSuffix = QStringLiteral(".mp3");
    QString why;
    m_ffmpegOutput = reserveOutput(
        folder, fileName, ffSuffix, m_karaokeMp3.isEmpty() ? out.absoluteFilePath() : m_karaokeMp3, &why);
    if (m_ffmpegOutput.isEmpty()) {
        removeIfSet(m_karaokeCdgTemp);
        return refuse(why);
    }
    QStringList args;
    if (ext == QLatin1String("mpg") || ext == QLatin1String("dat"))
        args << "-i" << m_videoRenderPath << "-i" << m_audioRenderPath << bitA << "-vcodec"
             << "copy";
    else if (videoRow)
        // A bare MPEG-1 stream carries no time stamps; told its picture rate, ffmpeg times picture
        // n at n / rate instead of guessing, which shifted the pictures by one in some containers.
        args << "-r" << QStringLiteral("%1/%2").arg(m_videoRate.first).arg(m_videoRate.second) << "-i"
             << m_videoRenderPath << "-i" << m_audioRenderPath << bitA << bitV;
    else
        args << "-i" << m_audioRenderPath << bitA;
    args << "-y" << m_ffmpegOutput;

    const QString program = ffmpegProgram();
    m_process = new ExportProcess(this);
    connect(m_process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
        &ExportFormatBuilderWorker::onMuxingFinished);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ExportFormatBuilderWorker::printAudioVideoOutput);
    connect(m_process, &QProcess::readyReadStandardError, this, &ExportFormatBuilderWorker::printAudioVideoError);
    connect(m_process, &QProcess::errorOccurred, this, &ExportFormatBuilderWorker::onProcessError);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    qDebug() << "progName=" << program << "arguments =" << args;
    m_process->m_outputExtension = ext;
    m_process->m_dotPosition = m_outputPath.lastIndexOf(QLatin1Char('.'));
    m_process->m_cdg = m_cdg;
    m_process->m_videoRenderPath = m_videoRenderPath;
    m_process->m_audioRenderPath = m_audioRenderPath;
    m_process->m_datRename = ext == QLatin1String("dat");

    if (!m_timer) {
        m_timer = std::make_unique<ExportTimer>();
        connect(m_timer.get(), &ExportTimer::sigPercentDone, this, &ExportFormatBuilderWorker::sigPercentDone);
    }
    m_timer->start();
    if (program.isEmpty()) {
        finishMuxing(false, QStringLiteral("%1: the ffmpeg program was not found").arg(m_outputPath));
        return;
    }
    m_process->start(program, args, QIODevice::ReadWrite);
    // ffmpeg reads key presses from its input; it gets none.
    m_process->closeWriteChannel();
}

void ExportFormatBuilderWorker::printAudioVideoOutput()
{
    if (!m_process)
        return;
    const QByteArray text = m_process->readAllStandardOutput();
    qDebug() << QString::fromLocal8Bit(text);
    m_processLog = (m_processLog + text).right(kProcessLogBytes);
}

void ExportFormatBuilderWorker::printAudioVideoError()
{
    if (!m_process)
        return;
    const QByteArray text = m_process->readAllStandardError();
    qDebug() << QString::fromLocal8Bit(text);
    m_processLog = (m_processLog + text).right(kProcessLogBytes);
}

void ExportFormatBuilderWorker::onProcessError(QProcess::ProcessError error)
{
    // A program that never starts sends no finished(); every other error is followed by it.
    if (error == QProcess::FailedToStart && !m_ended)
        finishMuxing(false,
            QStringLiteral("%1: the ffmpeg program %2 could not be started")
                .arg(m_outputPath, m_process ? m_process->program() : QString()));
}

void ExportFormatBuilderWorker::onMuxingFinished(int exitCode)
{
    if (m_ended || !m_process)
        return;
    printAudioVideoOutput();
    const bool ok = exitCode == 0 && m_process->exitStatus() == QProcess::NormalExit && !m_cancel.load();
    QString failure;
    if (!ok)
        failure
            = QStringLiteral("%1: ffmpeg failed (exit code %2)\n%3").arg(m_outputPath).arg(exitCode).arg(ffmpegTail());
    finishMuxing(ok, failure);
}

QString ExportFormatBuilderWorker::ffmpegTail() const
{
    // ffmpeg's last error lines, else its last lines, under the names the user knows.
    const QStringList lines
        = shownNames(QString::fromLocal8Bit(m_processLog)).trimmed().split(QRegularExpression("[\r\n]+"));
    QStringList errors = lines.filter(QLatin1String("rror"));
    if (errors.isEmpty())
        errors = lines;
    return errors.mid(std::max(0, errors.size() - 3)).join(QLatin1Char('\n'));
}

QString ExportFormatBuilderWorker::ffmpegOutputProblem() const
{
    // Status 0 is not enough: ffmpeg says so also when it could not write its file to the end.
    const QString shownAs = shownNames(m_ffmpegOutput);
    if (ExportedFileCheck::reportsWriteFailure(m_processLog))
        return QStringLiteral("%1: ffmpeg could not write the whole file\n%2").arg(shownAs, ffmpegTail());
    const QString problem = ExportedFileCheck::problem(
        m_ffmpegOutput, shownAs, m_renderAudioSeconds, m_renderVideoSeconds, m_frameSeconds);
    return problem.isEmpty() ? problem : problem + QLatin1Char('\n') + ffmpegTail();
}

void ExportFormatBuilderWorker::finishMuxing(bool ok, const QString& failure)
{
    if (m_timer)
        m_timer->stop();
    if (m_process) {
        m_process->close();
        m_process->deleteLater();
        m_process = nullptr;
    }
    const QString ext = QFileInfo(m_outputPath).suffix().toLower();
    const QString output = QFileInfo(m_outputPath).absoluteFilePath();
    QString error = failure;
    if (ok) {
        error = ffmpegOutputProblem();
        ok = error.isEmpty();
    }
    if (ok) {
        // Outputs take their names only now, all of them complete; until here every existing file
        // stayed untouched. The zip is packed from the temporary files under the entries' names.
        QList<QPair<QString, QString>> sides; // temporary file -> final name, all new files
        QString mainTemp = m_ffmpegOutput;
        QString mainTarget = output;
        QString tmpZip;
        if (ext == QLatin1String("zip")) {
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
        } else if (ext == QLatin1String("cdg")) {
            sides = {{m_ffmpegOutput, m_karaokeMp3}};
            mainTemp = m_karaokeCdgTemp;
            mainTarget = m_karaokeCdg;
        } else if (!m_karaokeCdgTemp.isEmpty()) {
            sides = {{m_karaokeCdgTemp, m_karaokeCdg}};
        }
        if (error.isEmpty())
            placeOutputs(sides, mainTemp, mainTarget, &error);
        removeIfSet(tmpZip);
        ok = error.isEmpty();
    }
    removeIfSet(m_ffmpegOutput);
    removeIfSet(m_karaokeCdgTemp);
    removeRenderPair();
    if (!ok) {
        if (m_cancel.load())
            cancelled();
        else
            fail(-1, error);
        return;
    }
    succeeded();
    qDebug() << "Muxing finished";
}
