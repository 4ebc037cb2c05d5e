// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>

#include <QThread>

class LeftoversJournal;

// What the three rip jobs share: the parsed track selection, the cancel flag and the worker
// thread. A job object is created without parent on the thread that owns it (the GUI thread);
// its start moves it to a thread of its own, whose started signal runs the job. When the job has
// ended (done, failed or cancelled) the object moves itself back to the owning thread and its
// thread ends; the object is then deleted there, by that thread's event loop. So the owner may
// hold it in a QPointer and call it whenever the pointer is set: it is never deleted under a call.
class RipWorker : public QObject
{
    Q_OBJECT
public:
    explicit RipWorker(QObject* parent = nullptr);
    ~RipWorker() override;

    // Sets the cancel flag and the CD reader's abort request and returns at once; the job stops
    // on its own thread at its next sector or block, removes what it had written of the track
    // under way and reports nothing more (neither success nor failure), then ends as above.
    // Any thread.
    void cancelJob();
    // A job that has not started yet will not run. Returns at once.
    void stopThread();
    // Blocks until the job's thread has ended, at most timeoutMs; true when it has (or never ran).
    // For shutting down only: the GUI never waits on a job otherwise.
    bool waitForEnd(unsigned long timeoutMs);
    bool isCancelled() const { return m_bCancel.load(); }

    // Moves the finished file part into place under target, replacing a file of that name in one
    // step, so the old file stays whole until the new one is complete. Sets error on failure,
    // when part is removed, after goesFirst if one is given.
    static bool commitPart(
        const QString& part, const QString& target, QString* error, const QString& goesFirst = QString());
    // The message of a failed commitPart (err: the system's reason).
    static QString moveFailure(const QString& part, const QString& target, int err);

    // Makes a new, empty file beside target for its contents while they are written:
    // target + ".part", or target + ".N.part" when that name is taken (a file of the user's is
    // never opened), and lists it in the rips' leftovers journal. Empty, with error set, when no
    // file can be made.
    static QString makePart(const QString& target, QString* error);
    // The journal of the files rips are writing: a start after a killed run removes them.
    static LeftoversJournal& leftovers();
    // A name makePart gives: it ends in ".part".
    static bool isPartName(const QString& fileName);

    // Zero-based indexes of a selection text "0;2;", at most the first 100 fields, up to the
    // first empty or non-numeric field.
    static QVector<int> parseSelection(const QString& selection);
    // dir + "/" + name, or, unless overwrite, "Copy%1 of " + name with the first free k.
    static QString uniqueOutputPath(const QString& dir, const QString& name, bool overwrite);
    // A file name for a track title: "/" and "\" become "-", control characters (C0 and C1) and
    // the characters that change the direction of the text shown after them go; an empty
    // name, ".", "..", a hidden (leading dot) or over-long name gives fallback instead.
    static QString safeFileName(const QString& title, const QString& fallback);
    // The name of track i: names[i] made safe, "Track %1" (i + 1) when it is missing or empty.
    static QString trackName(const QStringList& names, int i);

public slots:
    virtual void onStartThread() = 0;

signals:
    // Sent from the job's thread as its last act: the job has ended and the object is on its
    // way back to the owning thread, where it will be deleted.
    void jobEnded();

protected:
    // Held while a job runs on any thread: when the last running job ends, it has removed or
    // renamed every file it made with makePart, and the journal goes.
    class Running
    {
    public:
        Running();
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
    };

    // Creates the thread, moves this object to it and starts it; one run per object. A job
    // cancelled before its thread runs does not run; a cancelled object stays cancelled.
    void startThread();

private slots:
    void runOnThread();

protected:
    QPointer<QThread> m_pThread; // deleted by the owning thread once it has finished
    QThread* m_homeThread = nullptr;
    std::atomic<bool> m_bCancel {false};
    QVector<int> m_selectedTracks;
    int m_crtTrack = 0;
    int m_totalTracks = 0;
};
