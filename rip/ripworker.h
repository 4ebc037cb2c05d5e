// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>

class QThread;

// What the three rip jobs share: the parsed track selection, the cancel flag and the worker
// thread. A job object is created without parent; its first start moves it to a thread of its
// own, whose started signal runs onStartThread and whose end deletes the object.
class RipWorker : public QObject
{
    Q_OBJECT
public:
    explicit RipWorker(QObject* parent = nullptr);
    ~RipWorker() override;

    // Sets the cancel flag and the CD reader's abort request, then ends the thread and waits
    // until the current run has stopped.
    void cancelJob();
    // Ends the thread's event loop and waits until it has finished.
    void stopThread();

    // Zero-based indexes of a selection text "0;2;", at most the first 100 fields, up to the
    // first empty or non-numeric field.
    static QVector<int> parseSelection(const QString& selection);
    // dir + "/" + name, or, unless overwrite, "Copy%1 of " + name with the first free k.
    static QString uniqueOutputPath(const QString& dir, const QString& name, bool overwrite);
    // A file name for a track title: "/" and "\" become "-", control characters go; an empty
    // name, ".", "..", a hidden (leading dot) or over-long name gives fallback instead.
    static QString safeFileName(const QString& title, const QString& fallback);
    // The name of track i: names[i] made safe, "Track %1" (i + 1) when it is missing or empty.
    static QString trackName(const QStringList& names, int i);

public slots:
    virtual void onStartThread() = 0;

protected:
    // Creates the thread on first use, moves this object to it and starts it.
    void startThread();

    QThread* m_pThread = nullptr;
    std::atomic<bool> m_bCancel {false};
    QVector<int> m_selectedTracks;
    int m_crtTrack = 0;
    int m_totalTracks = 0;
};
