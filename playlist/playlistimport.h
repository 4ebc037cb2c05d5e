// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "playlist/playlistitem.h"
#include "playlist/playlistworkers.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The import's rules for the entries of foreign playlists, and a worker that applies them and
// appends the result to one of our playlist files off the GUI thread.

namespace playlistimport {

// The display name of an entry: the file name of an existing file or folder, else the text
// after the last "/", else after the last backslash, else empty.
QString nameFromPath(const QString& path);

// The parts of an iTunes text list (tab separated, one track per line) that name an existing
// file or folder, in order. Nothing for a file that cannot be opened, or that is larger than
// kMaxTextListBytes or passes the limits of playlistlimits (problem, when given, then says why).
QStringList readITunesTextList(const QString& filePath, QString* problem = nullptr);

} // namespace playlistimport

// Gathers an import's entries: each existing file once, in the order first met. Entries of one
// of our own playlists are taken as written (neither tested nor merged), but count as taken for
// the entries that follow. A set of the paths taken keeps every test constant-time.
class PlayListImportCollector
{
public:
    // Reads a foreign playlist by its extension (xml and itl: iTunes, wpl, spl) and takes its
    // entries; other files are passed over.
    void addSource(const QString& filePath);
    // Whether addSource reads the file (by its extension).
    static bool readsSource(const QString& filePath);
    // The message for files addSource does not read: what each is and what the import reads.
    static QString unreadSourcesText(const QStringList& filePaths);
    void addITunes(const QString& filePath);
    void addWpl(const QString& filePath);
    void addSpl(const QString& filePath);
    // Appends path unless it is already taken or names nothing.
    void addFile(const QString& path);
    // The rule for a path that a foreign playlist names: as written, with backslashes as
    // folder separators, or beside the source file; the first form that exists is taken.
    void resolveEntry(const QString& entry, const QString& sourceFile);
    // Appends an entry of one of our playlists as written.
    void takeAsWritten(const QString& path);

    const QList<PlayListItem>& items() const { return m_items; }
    // The entries left out because their names hold bytes the system's encoding cannot decode
    // (isUndecodedPath), as paths, in order.
    const QStringList& undecoded() const { return m_undecoded; }
    void clear();

private:
    bool isTaken(const QString& path) const { return m_paths.contains(path); }
    // One form of an entry, against the disk as it is and beside the source; true when it
    // names a file (taken now or before), which ends the entry's resolving.
    bool resolveForm(const QString& form);
    // Appends path, a file known to exist and not yet taken.
    void take(const QString& path);

    QList<PlayListItem> m_items;
    QStringList m_undecoded;
    QSet<QString> m_paths;
    // The folder of the source last resolved against, kept while its entries are resolved.
    QString m_sourceFile;
    QString m_sourceFolder;
};

// One import: reads the sources, gathers their entries (PlayListImportCollector) and appends
// them to the playlist file `target`, all on a thread of its own. The file is replaced whole
// once everything is written, or not at all: a cancelled or failed import leaves it byte for
// byte as it was. Progress and the end are reported by queued signals; nothing here waits for
// the worker, so the GUI thread can drop a job at any time (cancelling it) and go on.
class PlayListImportJob : public QObject, public PlayListWorkerHandle
{
    Q_OBJECT

public:
    enum class Stage { Reading, Resolving, Writing };
    enum class Outcome { Running, Written, Cancelled, Failed };

    PlayListImportJob(const QStringList& sources, const QString& target, QObject* parent = nullptr);
    // Cancels a job still running and returns at once; its worker ends on its own.
    ~PlayListImportJob() override;

    // Starts the worker (once).
    void start();
    // cancel() stops the worker without touching the target; with waitForEnd(int) and
    // errorText() (after Failed: why the target could not be written), see PlayListWorkerHandle.
    Outcome outcome() const;
    // After Written: the target's entries, those it had followed by the imported ones.
    QList<PlayListItem> entries() const;
    // After Written: how many entries the import added.
    int imported() const;
    // After Written: the entries left out because their names cannot be decoded (see
    // PlayListImportCollector::undecoded).
    QStringList undecodedEntries() const;
    // After Failed: the source refused as larger than any playlist (errorText() says how), when
    // that was why; empty when the target could not be written.
    QString refusedSource() const;

    // A point where a test holds the worker: called on the worker thread before each source is
    // read (Reading, the number of sources read), for each entry resolved (Resolving, the
    // entries done) and before the write is committed (Writing, the entries written). It is
    // taken by each job when the job is made; an empty function removes it.
    using HoldPoint = std::function<void(Stage stage, int done)>;
    static void setHoldPoint(HoldPoint hold);
    // Waits up to ms milliseconds for every worker to end; true when none runs. Also run when
    // the application object is destroyed, after cancelling every job, so that no worker
    // outlives the program's own objects.
    static bool waitForWorkers(int ms);
    static int runningWorkers();

signals:
    // Entries resolved so far and the entries the sources name (0 while they are being read).
    void progress(int done, int total);
    // The outcome is known (Written, Cancelled or Failed).
    void finished();

public:
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};
