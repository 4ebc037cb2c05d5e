// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>
#include <vector>

class NativeFormatBuilderWorker;

// A new thread for worker, not yet started: it starts the worker's conversion when it starts, and
// it frees the worker and itself once it has finished.
QThread* conversionThreadFor(NativeFormatBuilderWorker* worker);

// The conversion of the file the program was started with, begun before the main window is built
// (the window takes a good part of a second, the conversion no less than the whole wait): it
// keeps the worker's reports, in order, until the conversion controller takes the conversion
// over, and passes them on as its own signals from then on. GUI thread only.
class StartupConversion : public QObject
{
    Q_OBJECT

public:
    // Begins converting path (a local path of a file the worker converts) on a thread of its
    // own. One at a time: a begun one that nobody took over is stopped first.
    static void begin(const QString& path);
    // The begun conversion, handed over once (null: none): the caller connects to its signals
    // and then calls release(), or stop()s it.
    static StartupConversion* take();

    QString path() const { return m_path; }
    NativeFormatBuilderWorker* worker() const { return m_worker; }
    QThread* thread() const { return m_thread; }
    // Passes on the reports kept so far, in order, and every later one as it comes.
    void release();
    // Stops the conversion (its thread ends at its next cancel point) and removes the pair it
    // reported; this object goes with its thread.
    void stop();

signals:
    void sigPercentDone(float);
    void sigTempFilesReady(QString audioFilePath, QString videoFilePath);
    void sigErrorOpeningFile(int, QString);
    void sigDetailsReady(QString);
    void sigSongFieldsSet(QString name, QString extension, bool hasCdg);

private:
    explicit StartupConversion(const QString& path);
    // Runs report now when released, else keeps it for release(); nothing once stopped.
    void pass(std::function<void()> report);
    // Removes the pair the worker reported, which nobody will open once this is stopped.
    void removePair();

    QString m_path;
    NativeFormatBuilderWorker* m_worker = nullptr;
    QPointer<QThread> m_thread;
    bool m_released = false;
    bool m_stopped = false;
    std::vector<std::function<void()>> m_kept;
    QString m_pairAudio;
    QString m_pairVideo;
};
