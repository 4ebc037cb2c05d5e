// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/playlistfilejob.h"

#include "playlist/playlistimport.h"
#include "playlist/splfile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// The workers alive, so that the program can wait for them before it ends.
struct Workers
{
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    QList<std::weak_ptr<PlayListFileJob::Shared>> jobs;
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

PlayListFileJob::HoldPoint& holdPoint()
{
    static PlayListFileJob::HoldPoint hold;
    return hold;
}

void cancelAllAndWait();

// Runs work on a thread of its own, counted among the workers until it has let go of all it holds.
void startWorker(std::function<void()> work)
{
    Workers& all = workers();
    {
        std::lock_guard<std::mutex> lock(all.mutex);
        ++all.running;
        if (!all.routineAdded && QCoreApplication::instance()) {
            all.routineAdded = true;
            qAddPostRoutine(cancelAllAndWait);
        }
    }
    std::thread([work = std::move(work)]() mutable {
        work();
        work = nullptr; // lets go of the job before the count drops
        Workers& all = workers();
        std::lock_guard<std::mutex> lock(all.mutex);
        for (int i = all.jobs.size() - 1; i >= 0; --i) {
            if (all.jobs.at(i).expired())
                all.jobs.removeAt(i);
        }
        --all.running;
        all.ended.notify_all();
    }).detach();
}

} // namespace

struct PlayListFileJob::Shared
{
    enum class Kind { Load, Save } kind = Kind::Load;
    QString path;
    QList<PlayListItem> entries; // to write (a save), read (a load)
    HoldPoint hold;

    std::atomic<bool> cancelled {false};
    // Guards everything below.
    QMutex mutex;
    bool committing = false;
    Outcome outcome = Outcome::Running;
    bool ended = false;
    QWaitCondition endedCondition;
    QString error;
    // The job's object while it wants reports; emitted to under the mutex.
    PlayListFileJob* job = nullptr;

    // Reported every 1024 entries (see goOn), so a large list does not flood the GUI thread.
    void report(int entries, int percent)
    {
        QMutexLocker lock(&mutex);
        if (job)
            emit job->progress(entries, percent);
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
    bool goOn(Stage stage, int done)
    {
        if (hold)
            hold(stage, done);
        return !cancelled;
    }

    Outcome runLoad()
    {
        QString reason;
        bool stopped = false;
        const QStringList paths = SplFile::read(
            path,
            [this](int done, qint64 bytes, qint64 size) {
                report(done, size > 0 ? int(std::min<qint64>(100, bytes * 100 / size)) : -1);
                return goOn(Stage::Reading, done);
            },
            &reason, &stopped);
        if (stopped || cancelled)
            return Outcome::Cancelled;
        if (!reason.isEmpty()) {
            QMutexLocker lock(&mutex);
            error = reason;
            return Outcome::Failed;
        }
        QList<PlayListItem> read;
        read.reserve(paths.size());
        for (const QString& one : paths) {
            if (read.size() % 1024 == 0 && cancelled)
                return Outcome::Cancelled;
            read.append(PlayListItem(playlistimport::nameFromPath(one), one));
        }
        QMutexLocker lock(&mutex);
        entries = std::move(read);
        return Outcome::Done;
    }

    Outcome runSave()
    {
        QStringList paths;
        paths.reserve(entries.size());
        for (const PlayListItem& item : qAsConst(entries))
            paths.append(item.path);
        entries = QList<PlayListItem>(); // the window's list is not shared any longer than needed
        const int total = paths.size();
        QString reason;
        bool stopped = false;
        const bool written = SplFile::write(
            path, paths, &reason,
            [this, &stopped, total]() {
                report(total, 100);
                if (hold)
                    hold(Stage::Writing, total);
                QMutexLocker lock(&mutex);
                if (cancelled) {
                    stopped = true;
                    return false;
                }
                committing = true;
                return true;
            },
            [this, &stopped, total](int done) {
                report(done, total > 0 ? int(qint64(done) * 100 / total) : 100);
                if (goOn(Stage::Writing, done))
                    return true;
                stopped = true;
                return false;
            });
        if (stopped)
            return Outcome::Cancelled;
        if (!written) {
            QMutexLocker lock(&mutex);
            error = reason;
            return Outcome::Failed;
        }
        return Outcome::Done;
    }
};

namespace {

void cancelAllAndWait()
{
    Workers& all = workers();
    QList<std::shared_ptr<PlayListFileJob::Shared>> alive;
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
    alive.clear();
    PlayListFileJob::waitForWorkers(5000);
}

} // namespace

PlayListFileJob::PlayListFileJob(std::shared_ptr<Shared> shared)
    : m_shared(std::move(shared))
{
    m_shared->job = this;
    QMutexLocker lock(&holdMutex());
    m_shared->hold = holdPoint();
}

std::unique_ptr<PlayListFileJob> PlayListFileJob::load(const QString& path)
{
    auto shared = std::make_shared<Shared>();
    shared->kind = Shared::Kind::Load;
    shared->path = path;
    return std::unique_ptr<PlayListFileJob>(new PlayListFileJob(shared));
}

std::unique_ptr<PlayListFileJob> PlayListFileJob::save(const QString& path, const QList<PlayListItem>& entries)
{
    auto shared = std::make_shared<Shared>();
    shared->kind = Shared::Kind::Save;
    shared->path = path;
    shared->entries = entries; // shared, not copied
    return std::unique_ptr<PlayListFileJob>(new PlayListFileJob(shared));
}

PlayListFileJob::~PlayListFileJob()
{
    cancel();
    QMutexLocker lock(&m_shared->mutex);
    m_shared->job = nullptr;
}

void PlayListFileJob::start()
{
    if (m_started)
        return;
    m_started = true;
    {
        Workers& all = workers();
        std::lock_guard<std::mutex> lock(all.mutex);
        all.jobs.append(m_shared);
    }
    std::shared_ptr<Shared> shared = m_shared;
    startWorker([shared]() {
        const Outcome outcome = shared->kind == Shared::Kind::Load ? shared->runLoad() : shared->runSave();
        shared->end(outcome);
    });
}

bool PlayListFileJob::cancel()
{
    QMutexLocker lock(&m_shared->mutex);
    if (m_shared->committing || m_shared->outcome != Outcome::Running)
        return false;
    m_shared->cancelled = true;
    return true;
}

bool PlayListFileJob::waitForEnd(int ms) const
{
    QMutexLocker lock(&m_shared->mutex);
    QDeadlineTimer deadline(ms);
    while (!m_shared->ended) {
        if (!m_shared->endedCondition.wait(&m_shared->mutex, deadline))
            return m_shared->ended;
    }
    return true;
}

PlayListFileJob::Outcome PlayListFileJob::outcome() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->outcome;
}

QList<PlayListItem> PlayListFileJob::takeEntries()
{
    QMutexLocker lock(&m_shared->mutex);
    if (m_shared->kind != Shared::Kind::Load || m_shared->outcome != Outcome::Done)
        return {};
    return std::exchange(m_shared->entries, QList<PlayListItem>());
}

QString PlayListFileJob::errorText() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->error;
}

void PlayListFileJob::setHoldPoint(HoldPoint hold)
{
    QMutexLocker lock(&holdMutex());
    holdPoint() = std::move(hold);
}

bool PlayListFileJob::waitForWorkers(int ms)
{
    Workers& all = workers();
    std::unique_lock<std::mutex> lock(all.mutex);
    return all.ended.wait_for(lock, std::chrono::milliseconds(ms), [&all] { return all.running == 0; });
}

void PlayListFileJob::dropLater(QList<PlayListItem>&& entries)
{
    if (entries.isEmpty())
        return;
    auto* dropped = new QList<PlayListItem>(std::move(entries));
    startWorker([dropped]() { delete dropped; });
}
