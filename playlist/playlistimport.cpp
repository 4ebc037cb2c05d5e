// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/playlistimport.h"

#include "playlist/externalplaylistmanager.h"
#include "playlist/splfile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTextStream>
#include <QUrl>
#include <QWaitCondition>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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

// The workers alive, so that the program can wait for them before it ends.
struct Workers
{
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    QList<std::weak_ptr<PlayListImportJob::Shared>> jobs;
    bool routineAdded = false;
};

Workers& workers()
{
    static Workers* all = new Workers; // never destroyed: a late worker may still reach it
    return *all;
}

QMutex& holdMutex()
{
    static QMutex mutex;
    return mutex;
}

PlayListImportJob::HoldPoint& holdPoint()
{
    static PlayListImportJob::HoldPoint hold;
    return hold;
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

QStringList readITunesTextList(const QString& filePath)
{
    QStringList paths;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return paths;
    if (file.size() > kMaxTextListBytes) {
        qWarning() << "iTunes text list too large, not read:" << filePath;
        return paths;
    }
    QTextStream in(&file); // a byte-order mark selects the encoding, else the locale's applies
    QString text = in.readAll();
    text.replace(QLatin1String("\r\n"), QLatin1String("\t"));
    // Lists written with plain line feeds are split at them too; a lone carriage return is
    // part of a field.
    text.replace(QLatin1Char('\n'), QLatin1Char('\t'));
    for (const QString& part : text.split(QLatin1Char('\t'), Qt::KeepEmptyParts)) {
        if (!part.isEmpty() && QFileInfo::exists(part))
            paths.append(part);
    }
    return paths;
}

} // namespace playlistimport

// ---- the collector --------------------------------------------------------------------------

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
    if (resolveForm(entry) || !entry.contains(QLatin1Char('\\')))
        return;
    resolveForm(QString(entry).replace(QLatin1Char('\\'), QLatin1Char('/')));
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
    m_paths.clear();
    m_sourceFile.clear();
    m_sourceFolder.clear();
}

// ---- the job --------------------------------------------------------------------------------

struct PlayListImportJob::Shared
{
    QStringList sources;
    QString target;
    HoldPoint hold;

    std::atomic<bool> cancelled {false};
    // Guards everything below.
    QMutex mutex;
    bool committing = false;
    Outcome outcome = Outcome::Running;
    QList<PlayListItem> entries;
    int imported = 0;
    QString error;
    // The job's object while it wants reports; emitted to under the mutex.
    PlayListImportJob* job = nullptr;
    bool ended = false;
    QWaitCondition endedCondition;

    void report(int done, int total)
    {
        QMutexLocker lock(&mutex);
        if (job)
            emit job->progress(done, total);
    }
    void end(Outcome result)
    {
        QMutexLocker lock(&mutex);
        outcome = result;
        ended = true;
        endedCondition.wakeAll();
        if (job)
            emit job->finished();
    }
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
        const QString extension = lowerExtension(source);
        ReadSource one {ReadSource::Kind::Foreign, source, {}};
        if (extension == QLatin1String("xml")) {
            for (const QUrl& url : ExternalPlaylistManager::readITunesTotalPlaylist(source))
                one.entries.append(url.path(QUrl::FullyDecoded));
        } else if (extension == QLatin1String("itl")) {
            one.entries = playlistimport::readITunesTextList(source);
        } else if (extension == QLatin1String("wpl")) {
            one.entries = ExternalPlaylistManager::readWPLPlaylist(source);
        } else if (extension == QLatin1String("spl")) {
            one.kind = ReadSource::Kind::Ours;
            one.entries = SplFile::read(source);
        } else {
            continue;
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

    // The target's own entries first, then the imported ones.
    QStringList paths = SplFile::read(job.target);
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

    QString error;
    bool stopped = false;
    const bool written = SplFile::write(job.target, paths, &error, [&job, &stopped, &paths]() {
        job.holdAt(Stage::Writing, paths.size());
        QMutexLocker lock(&job.mutex);
        if (job.cancelled) {
            stopped = true;
            return false;
        }
        job.committing = true;
        return true;
    });
    if (stopped)
        return Outcome::Cancelled;
    QMutexLocker lock(&job.mutex);
    if (!written) {
        job.error = error;
        return Outcome::Failed;
    }
    job.entries = entries;
    job.imported = collector.items().size();
    return Outcome::Written;
}

void cancelAllAndWait()
{
    Workers& all = workers();
    QList<std::shared_ptr<Shared>> alive;
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        for (const auto& weak : qAsConst(all.jobs)) {
            if (auto job = weak.lock())
                alive.append(job);
        }
    }
    for (const auto& job : qAsConst(alive)) {
        QMutexLocker lock(&job->mutex);
        if (!job->committing)
            job->cancelled = true;
    }
    // A worker checks for the cancel between entries; only a read held up by the disk keeps
    // it longer, and the program does not wait for that without end.
    PlayListImportJob::waitForWorkers(5000);
}

} // namespace

PlayListImportJob::PlayListImportJob(const QStringList& sources, const QString& target, QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_shared->sources = sources;
    m_shared->target = target;
    m_shared->job = this;
    QMutexLocker lock(&holdMutex());
    m_shared->hold = holdPoint();
}

PlayListImportJob::~PlayListImportJob()
{
    cancel();
    QMutexLocker lock(&m_shared->mutex);
    m_shared->job = nullptr;
}

void PlayListImportJob::start()
{
    if (m_started)
        return;
    m_started = true;
    Workers& all = workers();
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        ++all.running;
        all.jobs.append(m_shared);
        if (!all.routineAdded && QCoreApplication::instance()) {
            all.routineAdded = true;
            qAddPostRoutine(cancelAllAndWait);
        }
    }
    std::shared_ptr<Shared> shared = m_shared;
    std::thread([shared]() mutable {
        const Outcome outcome = runImport(*shared);
        shared->end(outcome);
        // Let go of the job before the count drops: once it has, the program may be ending, and
        // this thread touches nothing of it any more.
        const Shared* self = shared.get();
        shared.reset();
        Workers& all = workers();
        std::lock_guard<std::mutex> lock(all.mutex);
        for (int i = all.jobs.size() - 1; i >= 0; --i) {
            const auto job = all.jobs.at(i).lock();
            if (!job || job.get() == self)
                all.jobs.removeAt(i);
        }
        --all.running;
        all.ended.notify_all();
    }).detach();
}

bool PlayListImportJob::cancel()
{
    QMutexLocker lock(&m_shared->mutex);
    if (m_shared->committing || m_shared->outcome != Outcome::Running)
        return false;
    m_shared->cancelled = true;
    return true;
}

bool PlayListImportJob::waitForEnd(int ms) const
{
    QMutexLocker lock(&m_shared->mutex);
    QDeadlineTimer deadline(ms);
    while (!m_shared->ended) {
        if (!m_shared->endedCondition.wait(&m_shared->mutex, deadline))
            return m_shared->ended;
    }
    return true;
}

PlayListImportJob::Outcome PlayListImportJob::outcome() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->outcome;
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

QString PlayListImportJob::errorText() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->error;
}

void PlayListImportJob::setHoldPoint(HoldPoint hold)
{
    QMutexLocker lock(&holdMutex());
    holdPoint() = std::move(hold);
}

bool PlayListImportJob::waitForWorkers(int ms)
{
    Workers& all = workers();
    std::unique_lock<std::mutex> lock(all.mutex);
    return all.ended.wait_for(lock, std::chrono::milliseconds(ms), [&all] { return all.running == 0; });
}

int PlayListImportJob::runningWorkers()
{
    Workers& all = workers();
    std::lock_guard<std::mutex> lock(all.mutex);
    return all.running;
}
