// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// The bookkeeping the playlist's worker jobs (reading and writing a playlist file, an import)
// have in common: the state a job's worker shares with the job's owner, the threads that run the
// workers, and the hold point a test stops a worker at.

// What a job's worker and the job's owner share. The worker checks `cancelled` between entries;
// everything below `mutex` is guarded by it.
struct PlayListWorkerState : std::enable_shared_from_this<PlayListWorkerState>
{
    virtual ~PlayListWorkerState() = default;

    std::atomic<bool> cancelled {false};
    QMutex mutex;
    // The write is being committed: it can no longer be cancelled.
    bool committing = false;
    // The outcome is known.
    bool ended = false;
    QWaitCondition endedCondition;
    // After a failure: the system's reason.
    QString error;

    // Asks the worker to stop. True when that is sure; false when the job has ended or its write
    // is being committed.
    bool cancel();
    // Called by the worker right before it commits a write: false when the job is cancelled (the
    // write is then dropped), else true, and from then on the job cannot be cancelled.
    bool beginCommit();
    // Waits up to ms milliseconds for the outcome; true when it is known.
    bool waitForEnd(int ms);
    // Keeps the reason of a failure.
    void fail(const QString& reason);

    enum class Write { Done, Cancelled, Failed };
    // Writes paths to path as one of our playlists, on the worker. atCommit runs right before the
    // file is replaced; a job cancelled by then, or when goOn (if given, called as SplFile::write
    // calls it) answers false, leaves the file as it was. Failed keeps the system's reason.
    Write writeList(const QString& path, const QStringList& paths, const std::function<void()>& atCommit,
        const std::function<bool(int entries)>& goOn = {});
    QString errorText();
};

// What the owner of a job asks of it while its worker runs; the job's object derives from this.
class PlayListWorkerHandle
{
public:
    // Asks the worker to stop. True when that is sure; false when the job has ended or its write
    // is being committed, in which case finished() follows (or has come) with the job's own
    // outcome.
    bool cancel();
    // Waits up to ms milliseconds for this job's worker to end; true when it has.
    bool waitForEnd(int ms) const;
    // After a failure: the system's reason ("No such file or directory").
    QString errorText() const;

protected:
    PlayListWorkerHandle() = default;
    ~PlayListWorkerHandle() = default;
    // The job's state, given by the job's constructor.
    void setWorkerState(std::shared_ptr<PlayListWorkerState> state) { m_state = std::move(state); }

private:
    std::shared_ptr<PlayListWorkerState> m_state;
};

// The workers of one kind of job, so that the program can cancel them and wait for them before it
// ends. Made once with new and never destroyed: a late worker may still reach it.
class PlayListWorkers
{
public:
    PlayListWorkers();
    PlayListWorkers(const PlayListWorkers&) = delete;
    PlayListWorkers& operator=(const PlayListWorkers&) = delete;

    // Runs work on a thread of its own, counted among the workers until work has let go of all it
    // holds. job (when given) is cancelled when the application object is destroyed, unless its
    // write is being committed; the program then waits for every worker (up to 5 s: a worker
    // checks for the cancel between entries, only a read held up by the disk keeps it longer).
    void start(const std::shared_ptr<PlayListWorkerState>& job, std::function<void()> work);
    // Waits up to ms milliseconds for every worker to end; true when none runs.
    bool waitForAll(int ms);
    int running();
    // Cancels every job not committing its write.
    void cancelAll();

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    int m_running = 0;
    QList<std::weak_ptr<PlayListWorkerState>> m_jobs;
};

// The point where a test holds the workers of one kind of job, taken by each job when it is made.
template <class Hold>
class PlayListHoldPoint
{
public:
    void set(Hold hold)
    {
        QMutexLocker lock(&m_mutex);
        m_hold = std::move(hold);
    }
    Hold get()
    {
        QMutexLocker lock(&m_mutex);
        return m_hold;
    }

private:
    QMutex m_mutex;
    Hold m_hold;
};

// The state of one kind of job: Job is the job's QObject, with an Outcome enumeration whose
// Running is the value until the end, a HoldPoint function type, and the signals
// progress(int, int) and finished().
template <class Job>
struct PlayListJobState : PlayListWorkerState
{
    using Outcome = typename Job::Outcome;

    // The workers of this kind of job; never destroyed: a late worker may still reach them.
    static PlayListWorkers& workers()
    {
        static PlayListWorkers* all = new PlayListWorkers;
        return *all;
    }
    static PlayListHoldPoint<typename Job::HoldPoint>& holdPoint()
    {
        static PlayListHoldPoint<typename Job::HoldPoint> hold;
        return hold;
    }

    Outcome outcome = Outcome::Running;
    // Touched only by the job's object.
    bool started = false;
    // The job's object while it wants reports; emitted to under the mutex, so that the object
    // cannot go while a report is on its way.
    Job* job = nullptr;

    void report(int a, int b)
    {
        QMutexLocker lock(&mutex);
        if (job)
            emit job->progress(a, b);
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
    Outcome currentOutcome()
    {
        QMutexLocker lock(&mutex);
        return outcome;
    }
    // Runs work on a worker of this kind of job; only the first call of a job starts one.
    void startOnce(std::function<void()> work)
    {
        if (started)
            return;
        started = true;
        workers().start(shared_from_this(), std::move(work));
    }
    // The job's object goes: a job still running is cancelled (its worker ends on its own), and
    // reports stop.
    void letGo()
    {
        cancel();
        QMutexLocker lock(&mutex);
        job = nullptr;
    }
};
