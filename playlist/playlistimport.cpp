// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/playlistimport.h"

#include "base/filenames.h"
#include "conversion/base/filekind.h"

#include "playlist/externalplaylistmanager.h"
#include "playlist/playlistinput.h"
#include "playlist/playlistworkers.h"
#include "playlist/splfile.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QTextStream>
#include <QUrl>

#include <utility>

namespace {

// A text list is read whole; anything larger than this is not a playlist.
const qint64 kMaxTextListBytes = 64 * 1024 * 1024;
// Progress is reported at most this often, so a large import does not flood the GUI thread.
const qint64 kProgressIntervalNs = 30 * 1000 * 1000;

QString lowerExtension(const QString& path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : path.mid(dot + 1).toLower();
}

} // namespace

namespace playlistimport {

QString nameFromPath(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // With a "/" and a plain last part, the name is that part whether the file exists or not
    // (a cleaned path keeps its last part), so the disk need not be asked.
    if (slash >= 0) {
        const QStringRef last = path.midRef(slash + 1);
        if (!last.isEmpty() && last != QLatin1String(".") && last != QLatin1String(".."))
            return last.toString();
    }
    if (!path.isEmpty() && QFileInfo::exists(path))
        return QFileInfo(QDir::cleanPath(path)).fileName();
    int cut = slash;
    if (cut < 0)
        cut = path.lastIndexOf(QLatin1Char('\\'));
    return cut < 0 ? QString() : path.mid(cut + 1);
}

QStringList readITunesTextList(const QString& filePath, QString* problem)
{
    QStringList paths;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return paths;
    if (file.size() > kMaxTextListBytes) {
        qWarning() << "iTunes text list too large, not read:" << filePath;
        if (problem)
            *problem = QStringLiteral("it is larger than %1 MB; no playlist is that large").arg(kMaxTextListBytes >> 20);
        return paths;
    }
    QTextStream in(&file); // a byte-order mark selects the encoding, else the locale's applies
    QString text = in.readAll();
    file.close();
    // Fields are separated by tabs and lines by line feeds (with or without a carriage return
    // before them); a lone carriage return is part of a field. The fields are looked at in place,
    // so a list of millions of empty fields makes no list of them.
    PlaylistInput limits(file);
    const int size = text.size();
    int start = 0;
    for (int i = 0; i <= size; ++i) {
        const bool end = i == size || text.at(i) == QLatin1Char('\t') || text.at(i) == QLatin1Char('\n');
        if (!end)
            continue;
        int stop = i;
        if (i < size && text.at(i) == QLatin1Char('\n') && stop > start && text.at(stop - 1) == QLatin1Char('\r'))
            --stop;
        if (stop > start) {
            const QString part = text.mid(start, stop - start);
            if (QFileInfo::exists(part)) {
                if (!limits.entryTaken(part))
                    break;
                paths.append(part);
            }
        }
        start = i + 1;
    }
    if (problem)
        *problem = limits.problem();
    return limits.refused() ? QStringList() : paths;
}

} // namespace playlistimport

// ---- the collector --------------------------------------------------------------------------

bool PlayListImportCollector::readsSource(const QString& filePath)
{
    static const QStringList kinds
        = {QStringLiteral("xml"), QStringLiteral("itl"), QStringLiteral("wpl"), QStringLiteral("spl")};
    return kinds.contains(lowerExtension(filePath));
}

QString PlayListImportCollector::unreadSourcesText(const QStringList& filePaths)
{
    QStringList lines;
    for (const QString& path : filePaths) {
        const QString shown = QDir::toNativeSeparators(path);
        const QString kind = fileKindPhrase(path);
        lines << (kind.isEmpty()
                ? QStringLiteral("%1 has no extension that tells what kind of playlist it is.").arg(shown)
                : QStringLiteral("%1 is %2, which the import does not read.").arg(shown, kind));
    }
    lines << QStringLiteral("The import reads iTunes libraries (.xml) and text lists (.itl), Windows Media "
                            "playlists (.wpl) and Tunelance playlists (.spl).");
    return lines.join(QLatin1Char('\n'));
}

void PlayListImportCollector::addSource(const QString& filePath)
{
    const QString extension = lowerExtension(filePath);
    if (extension == QLatin1String("xml") || extension == QLatin1String("itl"))
        addITunes(filePath);
    else if (extension == QLatin1String("wpl"))
        addWpl(filePath);
    else if (extension == QLatin1String("spl"))
        addSpl(filePath);
}

void PlayListImportCollector::addITunes(const QString& filePath)
{
    if (lowerExtension(filePath) == QLatin1String("xml")) {
        for (const QUrl& url : ExternalPlaylistManager::readITunesTotalPlaylist(filePath))
            resolveEntry(url.path(QUrl::FullyDecoded), filePath);
    } else {
        for (const QString& path : playlistimport::readITunesTextList(filePath))
            resolveEntry(path, filePath);
    }
}

void PlayListImportCollector::addWpl(const QString& filePath)
{
    for (const QString& entry : ExternalPlaylistManager::readWPLPlaylist(filePath))
        resolveEntry(entry, filePath);
}

void PlayListImportCollector::addSpl(const QString& filePath)
{
    for (const QString& path : SplFile::read(filePath))
        takeAsWritten(path);
}

void PlayListImportCollector::addFile(const QString& path)
{
    if (path.isEmpty() || isTaken(path) || !QFileInfo::exists(path))
        return;
    take(path);
}

void PlayListImportCollector::resolveEntry(const QString& entry, const QString& sourceFile)
{
    // An empty entry (a track without location, an empty src) names nothing; joined to the
    // source's folder it would name that folder.
    if (entry.isEmpty())
        return;
    if (sourceFile != m_sourceFile || m_sourceFolder.isEmpty()) {
        m_sourceFile = sourceFile;
        m_sourceFolder = QFileInfo(sourceFile).absolutePath();
    }
    // The entry as written, then (lists written on Windows separate folders with backslashes)
    // with forward slashes.
    if (resolveForm(entry))
        return;
    if (entry.contains(QLatin1Char('\\')) && resolveForm(QString(entry).replace(QLatin1Char('\\'), QLatin1Char('/'))))
        return;
    // A name the system's encoding could not decode names no file, though the file may be there:
    // the user is told which.
    if (isUndecodedPath(entry))
        m_undecoded.append(QFileInfo(entry).isAbsolute() ? entry : m_sourceFolder + QLatin1Char('/') + entry);
}

bool PlayListImportCollector::resolveForm(const QString& form)
{
    // A path already taken needs no look at the disk.
    if (isTaken(form))
        return true;
    if (QFileInfo::exists(form)) {
        take(form);
        return true;
    }
    const QString candidate = m_sourceFolder + QDir::separator() + form;
    if (QFileInfo::exists(candidate)) {
        addFile(QFileInfo(candidate).absoluteFilePath());
        return true;
    }
    return false;
}

void PlayListImportCollector::takeAsWritten(const QString& path)
{
    m_items.append(PlayListItem(playlistimport::nameFromPath(path), path));
    m_paths.insert(path);
}

void PlayListImportCollector::take(const QString& path)
{
    // The file exists: its name is the last part of the cleaned path, which is the last part
    // of the path itself when that is a plain name.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QStringRef last = path.midRef(slash + 1);
    const bool plain = slash >= 0 && !last.isEmpty() && last != QLatin1String(".") && last != QLatin1String("..");
    m_items.append(PlayListItem(plain ? last.toString() : QFileInfo(QDir::cleanPath(path)).fileName(), path));
    m_paths.insert(path);
}

void PlayListImportCollector::clear()
{
    m_items.clear();
    m_undecoded.clear();
    m_paths.clear();
    m_sourceFile.clear();
    m_sourceFolder.clear();
}

// ---- the job --------------------------------------------------------------------------------

struct PlayListImportJob::Shared : PlayListJobState<PlayListImportJob>
{
    QStringList sources;
    QString target;
    HoldPoint hold;

    // Guarded by the mutex.
    QList<PlayListItem> entries;
    int imported = 0;
    QString refusedSource;
    QStringList undecoded;

    void holdAt(Stage stage, int done)
    {
        if (hold)
            hold(stage, done);
    }
};

namespace {

using Shared = PlayListImportJob::Shared;
using Outcome = PlayListImportJob::Outcome;
using Stage = PlayListImportJob::Stage;

// One source read, its entries not yet resolved.
struct ReadSource
{
    enum class Kind { Foreign, Ours } kind;
    QString file;
    QStringList entries;
};

Outcome runImport(Shared& job)
{
    // Read every source first, so the whole count is known while the entries are resolved.
    QList<ReadSource> read;
    int total = 0;
    for (int i = 0; i < job.sources.size(); ++i) {
        job.holdAt(Stage::Reading, i);
        if (job.cancelled)
            return Outcome::Cancelled;
        const QString& source = job.sources.at(i);
        // A pipe would hold the import until something writes to it; a device is no list.
        if (const QFileInfo info(source); info.exists() && !info.isFile())
            continue;
        const QString extension = lowerExtension(source);
        ReadSource one {ReadSource::Kind::Foreign, source, {}};
        QString problem;
        if (extension == QLatin1String("xml")) {
            for (const QUrl& url : ExternalPlaylistManager::readITunesTotalPlaylist(source, &problem))
                one.entries.append(url.path(QUrl::FullyDecoded));
        } else if (extension == QLatin1String("itl")) {
            one.entries = playlistimport::readITunesTextList(source, &problem);
        } else if (extension == QLatin1String("wpl")) {
            one.entries = ExternalPlaylistManager::readWPLPlaylist(source, &problem);
        } else if (extension == QLatin1String("spl")) {
            one.kind = ReadSource::Kind::Ours;
            QString unread;
            one.entries = SplFile::read(source, {}, &unread, nullptr);
            // Only a file past the limits stops the import; a damaged one gives what it holds.
            if (PlaylistInput::isRefusal(unread))
                problem = unread;
        } else {
            continue;
        }
        // A source larger than any playlist stops the import before anything is written.
        if (!problem.isEmpty()) {
            {
                QMutexLocker lock(&job.mutex);
                job.refusedSource = source;
            }
            job.fail(problem);
            return Outcome::Failed;
        }
        total += one.entries.size();
        read.append(one);
    }
    job.report(0, total);

    PlayListImportCollector collector;
    QElapsedTimer sinceReport;
    sinceReport.start();
    int done = 0;
    for (const ReadSource& source : qAsConst(read)) {
        for (const QString& entry : source.entries) {
            job.holdAt(Stage::Resolving, done);
            if (job.cancelled)
                return Outcome::Cancelled;
            if (source.kind == ReadSource::Kind::Ours)
                collector.takeAsWritten(entry);
            else
                collector.resolveEntry(entry, source.file);
            ++done;
            if (sinceReport.nsecsElapsed() >= kProgressIntervalNs) {
                job.report(done, total);
                sinceReport.restart();
            }
        }
    }
    job.report(done, total);

    // The target's own entries first, then the imported ones. A target that is there but cannot
    // be read whole is not written: its entries past what was read would be lost.
    QString unread;
    QStringList paths = SplFile::read(job.target, {}, &unread, nullptr);
    if (!unread.isEmpty() && QFileInfo::exists(job.target)) {
        job.fail(QStringLiteral("the playlist cannot be read: %1").arg(unread));
        return Outcome::Failed;
    }
    QList<PlayListItem> entries;
    if (paths.isEmpty()) {
        entries = collector.items(); // shared, not copied item by item
    } else {
        entries.reserve(paths.size() + collector.items().size());
        for (const QString& path : qAsConst(paths))
            entries.append(PlayListItem(playlistimport::nameFromPath(path), path));
        entries.append(collector.items());
    }
    paths.reserve(paths.size() + collector.items().size());
    for (const PlayListItem& item : collector.items())
        paths.append(item.path);
    if (job.cancelled)
        return Outcome::Cancelled;

    const Shared::Write result
        = job.writeList(job.target, paths, [&job, &paths]() { job.holdAt(Stage::Writing, paths.size()); });
    if (result == Shared::Write::Cancelled)
        return Outcome::Cancelled;
    if (result == Shared::Write::Failed)
        return Outcome::Failed;
    QMutexLocker lock(&job.mutex);
    job.entries = entries;
    job.imported = collector.items().size();
    job.undecoded = collector.undecoded();
    return Outcome::Written;
}

} // namespace

PlayListImportJob::PlayListImportJob(const QStringList& sources, const QString& target, QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->sources = sources;
    m_shared->target = target;
    setWorkerState(m_shared);
    m_shared->job = this;
    m_shared->hold = Shared::holdPoint().get();
}

PlayListImportJob::~PlayListImportJob()
{
    m_shared->letGo();
}

void PlayListImportJob::start()
{
    std::shared_ptr<Shared> shared = m_shared;
    shared->startOnce([shared]() { shared->end(runImport(*shared)); });
}

PlayListImportJob::Outcome PlayListImportJob::outcome() const
{
    return m_shared->currentOutcome();
}

QList<PlayListItem> PlayListImportJob::entries() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->entries;
}

int PlayListImportJob::imported() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->imported;
}

QStringList PlayListImportJob::undecodedEntries() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->undecoded;
}

QString PlayListImportJob::refusedSource() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->refusedSource;
}

void PlayListImportJob::setHoldPoint(HoldPoint hold)
{
    Shared::holdPoint().set(std::move(hold));
}

bool PlayListImportJob::waitForWorkers(int ms)
{
    return Shared::workers().waitForAll(ms);
}

int PlayListImportJob::runningWorkers()
{
    return Shared::workers().running();
}
