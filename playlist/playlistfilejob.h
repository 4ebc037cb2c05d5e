// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "playlist/playlistitem.h"
#include "playlist/playlistworkers.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Reading one of our playlist files into entries, or writing entries to one, on a thread of its
// own, so that a playlist of any size never holds the GUI thread. Progress and the end are
// reported by queued signals; nothing here waits for the worker, so the GUI thread can drop a
// job at any time (cancelling it) and go on. A cancelled or failed write leaves the file byte
// for byte as it was; a load never touches the file.
class PlayListFileJob : public QObject, public PlayListWorkerHandle
{
    Q_OBJECT

public:
    enum class Stage { Reading, Writing };
    enum class Outcome { Running, Done, Cancelled, Failed };

    // Reads path: entries() receives its entries with their names.
    static std::unique_ptr<PlayListFileJob> load(const QString& path);
    // Writes the paths of entries to path, replacing it whole once all is written.
    static std::unique_ptr<PlayListFileJob> save(const QString& path, const QList<PlayListItem>& entries);
    // Cancels a job still running and returns at once; its worker ends on its own.
    ~PlayListFileJob() override;

    // Starts the worker (once).
    void start();
    // cancel(), waitForEnd(int) and errorText() (after Failed): see PlayListWorkerHandle.
    Outcome outcome() const;
    // After a load that is Done: the entries read. Taken, so the list is not shared afterwards.
    QList<PlayListItem> takeEntries();
    // After a load that is Done: the entries' names in order, made on the worker. Taken.
    QStringList takeNames();

    // A point where a test holds the worker: called on the worker thread before the first entry
    // is read or written and then after every 1024 entries (the entries done), and before a write
    // is committed (Writing, the number of entries). Taken by each job when it is made; an empty
    // function removes it.
    using HoldPoint = std::function<void(Stage stage, int done)>;
    static void setHoldPoint(HoldPoint hold);
    // Waits up to ms milliseconds for every worker to end; true when none runs. Also run (after
    // cancelling every job) when the application object is destroyed, so that no worker outlives
    // the program's own objects.
    static bool waitForWorkers(int ms);

    // Lets go of entries (and of their names' list) on a worker: freeing a list of a million
    // entries takes longer than the GUI thread may be held.
    static void dropLater(QList<PlayListItem>&& entries, QStringList&& names = QStringList());

signals:
    // The entries read or written so far, and how far the job is in percent of the file (a
    // load) or of the entries (a write).
    void progress(int entries, int percent);
    // The outcome is known (Done, Cancelled or Failed).
    void finished();

public:
    struct Shared;

private:
    explicit PlayListFileJob(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> m_shared;
};
