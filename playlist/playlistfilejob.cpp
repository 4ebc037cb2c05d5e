// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/playlistfilejob.h"

#include "playlist/playlistimport.h"
#include "playlist/playlistworkers.h"
#include "playlist/splfile.h"

#include <algorithm>
#include <utility>

// Runs the load or save of one of our playlist files on a worker thread, with the state that
// worker and job object both use. load() and save() fill a Shared, start() hands the worker its
// own reference to it, and runLoad() or runSave() returns the outcome that end() then records. A
// load publishes its lists under the mutex before that, so the take functions find them complete
// once the outcome is Done.
struct PlayListFileJob::Shared : PlayListJobState<PlayListFileJob>
{
    enum class Kind { Load, Save } kind = Kind::Load;
    QString path;
    QList<PlayListItem> entries; // to write (a save), read (a load); guarded by the mutex once read
    QStringList names;           // of the entries read (a load); guarded by the mutex once read
    HoldPoint hold;

    // Asked every 1024 entries, as often as progress is reported (so that a large list does not
    // flood the GUI thread): holds at the test's point, then false once the job is cancelled.
    bool goOn(Stage stage, int done)
    {
        if (hold)
            hold(stage, done);
        // Read after the hold, so a cancel made while the worker is held takes effect in this same
        // call.
        return !cancelled;
    }

    Outcome runLoad()
    {
        QString reason;
        bool stopped = false;
        const QStringList paths = SplFile::read(
            path,
            [this](int done, qint64 bytes, qint64 size) {
                // 512 of 2048 bytes gives 25. A size of zero or less gives -1 instead of a
                // division by zero, and the cap keeps the figure at 100 if more bytes are counted
                // than the size says.
                report(done, size > 0 ? int(std::min<qint64>(100, bytes * 100 / size)) : -1);
                return goOn(Stage::Reading, done);
            },
            &reason, &stopped);
        // Tested before the reason, so a cancelled load does not end as a failed one. The flag is
        // tested too because a cancel can come after the last callback.
        if (stopped || cancelled)
            return Outcome::Cancelled;
        // With a reason set, even the paths that were read are dropped: a load gives the whole
        // list or nothing.
        if (!reason.isEmpty()) {
            fail(reason);
            return Outcome::Failed;
        }
        QList<PlayListItem> read;
        QStringList readNames;
        read.reserve(paths.size());
        readNames.reserve(paths.size());
        for (const QString& one : paths) {
            if (read.size() % 1024 == 0 && cancelled)
                return Outcome::Cancelled;
            read.append(PlayListItem(playlistimport::nameFromPath(one), one));
            readNames.append(read.constLast().name);
        }
        // The lists are built without the lock, which is held only for the two moves.
        QMutexLocker lock(&mutex);
        entries = std::move(read);
        names = std::move(readNames);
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
        const Write result = writeList(
            path, paths,
            [this, total]() {
                report(total, 100);
                if (hold)
                    hold(Stage::Writing, total);
            },
            [this, total](int done) {
                // Widened before multiplying, since 30 million entries times 100 would overflow an
                // int. An empty list counts as 100 percent.
                report(done, total > 0 ? int(qint64(done) * 100 / total) : 100);
                return goOn(Stage::Writing, done);
            });
        if (result == Write::Cancelled)
            return Outcome::Cancelled;
        if (result == Write::Failed)
            return Outcome::Failed;
        return Outcome::Done;
    }
};

PlayListFileJob::PlayListFileJob(std::shared_ptr<Shared> shared)
    : m_shared(std::move(shared))
{
    setWorkerState(m_shared);
    m_shared->job = this;
    m_shared->hold = Shared::holdPoint().get();
}

std::unique_ptr<PlayListFileJob> PlayListFileJob::load(const QString& path)
{
    auto shared = std::make_shared<Shared>();
    shared->kind = Shared::Kind::Load;
    shared->path = path;
    // The constructor is private, so std::make_unique could not call it.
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
    m_shared->letGo();
}

void PlayListFileJob::start()
{
    // The lambda holds this copy and not the job, so the state stays valid when the job is deleted
    // while the worker runs.
    std::shared_ptr<Shared> shared = m_shared;
    shared->startOnce([shared]() {
        const Outcome outcome = shared->kind == Shared::Kind::Load ? shared->runLoad() : shared->runSave();
        shared->end(outcome);
    });
}

PlayListFileJob::Outcome PlayListFileJob::outcome() const
{
    return m_shared->currentOutcome();
}

QList<PlayListItem> PlayListFileJob::takeEntries()
{
    QMutexLocker lock(&m_shared->mutex);
    // A save is turned away as well, because its worker uses entries without the lock.
    if (m_shared->kind != Shared::Kind::Load || m_shared->outcome != Outcome::Done)
        return {};
    // Leaves an empty list behind, so a second call returns nothing.
    return std::exchange(m_shared->entries, QList<PlayListItem>());
}

QStringList PlayListFileJob::takeNames()
{
    QMutexLocker lock(&m_shared->mutex);
    if (m_shared->kind != Shared::Kind::Load || m_shared->outcome != Outcome::Done)
        return {};
    return std::exchange(m_shared->names, QStringList());
}

void PlayListFileJob::setHoldPoint(HoldPoint hold)
{
    Shared::holdPoint().set(std::move(hold));
}

bool PlayListFileJob::waitForWorkers(int ms)
{
    return Shared::workers().waitForAll(ms);
}

void PlayListFileJob::dropLater(QList<PlayListItem>&& entries, QStringList&& names)
{
    if (entries.isEmpty() && names.isEmpty())
        return;
    // Moved to the heap so that the worker's delete is what frees them; the lambda carries only a
    // pointer, and copying it copies no list.
    auto* dropped = new std::pair<QList<PlayListItem>, QStringList>(std::move(entries), std::move(names));
    Shared::workers().start(nullptr, [dropped]() { delete dropped; });
}
