// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/playlistworkers.h"

#include "playlist/splfile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <chrono>
#include <thread>
#include <utility>

// Settles the race between an owner cancelling a job and its worker committing a write, and counts
// the detached threads that do the work. cancel and beginCommit decide under one mutex, so
// whichever comes first shuts out the other. PlayListWorkers keeps weak references to the jobs, so
// it can cancel those still alive without prolonging them, and a routine run at the application's
// end does this for every registered kind.
bool PlayListWorkerState::cancel()
{
    QMutexLocker lock(&mutex);
    if (committing || ended)
        return false;
    cancelled = true;
    return true;
}

bool PlayListWorkerState::beginCommit()
{
    QMutexLocker lock(&mutex);
    if (cancelled)
        return false;
    committing = true;
    return true;
}

bool PlayListWorkerState::waitForEnd(int ms)
{
    QMutexLocker lock(&mutex);
    // One deadline serves the whole loop: of 100 ms, a wakeup after 60 leaves 40, not a fresh 100.
    QDeadlineTimer deadline(ms);
    while (!ended) {
        if (!endedCondition.wait(&mutex, deadline))
            return ended;
    }
    return true;
}

void PlayListWorkerState::fail(const QString& reason)
{
    QMutexLocker lock(&mutex);
    error = reason;
}

PlayListWorkerState::Write PlayListWorkerState::writeList(const QString& path, const QStringList& paths,
    const std::function<void()>& atCommit, const std::function<bool(int entries)>& goOn)
{
    QString reason;
    // SplFile::write answers false for a stop and for a failure alike; this flag tells them apart
    // and is tested first.
    bool stopped = false;
    const auto mayCommit = [this, &atCommit, &stopped]() {
        // Runs before the job is closed to cancelling and without the mutex held, so a cancel made
        // during atCommit still drops the write.
        atCommit();
        if (beginCommit())
            return true;
        stopped = true;
        return false;
    };
    const bool written = goOn ? SplFile::write(path, paths, &reason, mayCommit,
                                    [&goOn, &stopped](int done) {
                                        if (goOn(done))
                                            return true;
                                        stopped = true;
                                        return false;
                                    })
                              : SplFile::write(path, paths, &reason, mayCommit);
    if (stopped)
        return Write::Cancelled;
    if (!written) {
        fail(reason);
        return Write::Failed;
    }
    return Write::Done;
}

QString PlayListWorkerState::errorText()
{
    QMutexLocker lock(&mutex);
    return error;
}

bool PlayListWorkerHandle::cancel()
{
    return m_state->cancel();
}

bool PlayListWorkerHandle::waitForEnd(int ms) const
{
    return m_state->waitForEnd(ms);
}

QString PlayListWorkerHandle::errorText() const
{
    return m_state->errorText();
}

namespace {

// Every kind of workers, and whether the routine that ends them with the program is in place.
struct AllWorkers
{
    std::mutex mutex;
    QList<PlayListWorkers*> kinds;
    bool routineAdded = false;
};

AllWorkers& allWorkers()
{
    static AllWorkers* all = new AllWorkers; // never destroyed, like the workers themselves
    return *all;
}

// Run when the application object is destroyed, so that no worker outlives the program's own
// objects.
void cancelAllAndWait()
{
    QList<PlayListWorkers*> kinds;
    {
        AllWorkers& all = allWorkers();
        std::lock_guard<std::mutex> lock(all.mutex);
        kinds = all.kinds;
    }
    // All kinds are told to stop before one is waited for, so they wind down together. The 5 s
    // applies to each kind in turn: two stuck kinds take 10 s.
    for (PlayListWorkers* workers : qAsConst(kinds))
        workers->cancelAll();
    for (PlayListWorkers* workers : qAsConst(kinds))
        workers->waitForAll(5000);
}

} // namespace

PlayListWorkers::PlayListWorkers()
{
    AllWorkers& all = allWorkers();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.kinds.append(this);
}

void PlayListWorkers::start(const std::shared_ptr<PlayListWorkerState>& job, std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counted before the thread exists, or waitForAll could see 0 and return while this one is
        // about to start.
        ++m_running;
        if (job)
            m_jobs.append(job);
    }
    {
        AllWorkers& all = allWorkers();
        std::lock_guard<std::mutex> lock(all.mutex);
        // Without an application object the flag stays false, and a later start tries again.
        if (!all.routineAdded && QCoreApplication::instance()) {
            all.routineAdded = true;
            qAddPostRoutine(cancelAllAndWait);
        }
    }
    std::thread([this, work = std::move(work)]() mutable {
        work();
        // Let go of the job before the count drops: once it has, the program may be ending, and
        // this thread touches nothing of it any more. A job is forgotten once nothing holds it.
        work = nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Backwards, so that a removal does not shift the indexes still to visit.
        for (int i = m_jobs.size() - 1; i >= 0; --i) {
            if (m_jobs.at(i).expired())
                m_jobs.removeAt(i);
        }
        --m_running;
        m_ended.notify_all();
    }).detach();
}

bool PlayListWorkers::waitForAll(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_ended.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_running == 0; });
}

int PlayListWorkers::running()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

void PlayListWorkers::cancelAll()
{
    // Strong references are taken under the lock but used after it, so m_mutex is not held while a
    // job's own mutex is waited for or its last reference dropped.
    QList<std::shared_ptr<PlayListWorkerState>> alive;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& weak : qAsConst(m_jobs)) {
            if (auto job = weak.lock())
                alive.append(job);
        }
    }
    for (const auto& job : qAsConst(alive))
        job->cancel();
}
