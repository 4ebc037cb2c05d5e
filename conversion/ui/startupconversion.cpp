// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/ui/startupconversion.h"

#include "conversion/nativeformatbuilderworker.h"

#include <QFile>
#include <QThread>

namespace {

// The begun conversion nobody has taken over yet.
QPointer<StartupConversion>& pending()
{
    // Made on first use; the QPointer turns null by itself once the conversion is deleted.
    static QPointer<StartupConversion> conversion;
    return conversion;
}

} // namespace

// Returns the thread not yet started, so the caller can connect to the worker's reports before
// onStartThread runs.
QThread* conversionThreadFor(NativeFormatBuilderWorker* worker)
{
    auto* thread = new QThread();
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
    // Nothing waits for a conversion thread: it frees itself once it has ended.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(thread, &QThread::started, worker, &NativeFormatBuilderWorker::onStartThread);
    return thread;
}

// m_thread is built from m_worker, so the class must declare m_worker first.
StartupConversion::StartupConversion(const QString& path)
    : m_path(path)
    , m_worker(new NativeFormatBuilderWorker(path))
    , m_thread(conversionThreadFor(m_worker))
{
    // This object stays while its worker may still report: it goes after the thread has ended.
    connect(m_thread, &QThread::finished, this, &QObject::deleteLater);
    // With this object as context, reports the worker emits on its own thread are queued to this
    // object's thread, so the flags and the kept list need no lock.
    connect(m_worker, &NativeFormatBuilderWorker::sigPercentDone, this,
        [this](float f) { pass([this, f] { emit sigPercentDone(f); }); });
    connect(m_worker, &NativeFormatBuilderWorker::sigDetailsReady, this,
        [this](const QString& d) { pass([this, d] { emit sigDetailsReady(d); }); });
    connect(m_worker, &NativeFormatBuilderWorker::sigSongFieldsSet, this,
        [this](const QString& name, const QString& extension, bool hasCdg) {
            pass([this, name, extension, hasCdg] { emit sigSongFieldsSet(name, extension, hasCdg); });
        });
    connect(m_worker, &NativeFormatBuilderWorker::sigTempFilesReady, this,
        [this](const QString& audio, const QString& video) {
            // Remembered before passing on, so that stop() can still delete the files; a pair
            // arriving after stop() is deleted at once, since pass() drops its report.
            m_pairAudio = audio;
            m_pairVideo = video;
            if (m_stopped)
                removePair();
            pass([this, audio, video] { emit sigTempFilesReady(audio, video); });
        });
    connect(m_worker, &NativeFormatBuilderWorker::sigErrorOpeningFile, this,
        [this](int code, const QString& text) { pass([this, code, text] { emit sigErrorOpeningFile(code, text); }); });
}

void StartupConversion::begin(const QString& path)
{
    // At most one conversion is pending: an earlier one not yet taken is stopped.
    if (StartupConversion* old = pending())
        old->stop();
    auto* conversion = new StartupConversion(path);
    pending() = conversion;
    conversion->m_thread->start(QThread::InheritPriority);
}

StartupConversion* StartupConversion::take()
{
    StartupConversion* conversion = pending();
    // Once taken, a later begin() no longer stops it; its reports stay kept until release().
    pending() = nullptr;
    return conversion;
}

void StartupConversion::pass(std::function<void()> report)
{
    if (m_stopped)
        return;
    if (m_released)
        report();
    else
        m_kept.push_back(std::move(report));
}

void StartupConversion::release()
{
    m_released = true;
    std::vector<std::function<void()>> kept;
    // The loop runs over a local list, because a receiver may call stop(), which clears m_kept.
    kept.swap(m_kept);
    for (const std::function<void()>& report : kept)
        report();
}

void StartupConversion::stop()
{
    m_stopped = true;
    m_kept.clear();
    removePair();
    if (m_thread) {
        // Only a request: the thread ends when the worker returns to the event loop, and its
        // finished signal then deletes this object. Without a thread no such signal comes, hence
        // the direct deleteLater().
        m_thread->requestInterruption();
        m_thread->quit();
    } else {
        deleteLater();
    }
}

void StartupConversion::removePair()
{
    // Nobody will open the pair it made.
    if (m_pairAudio.isEmpty())
        return;
    QFile::remove(m_pairAudio);
    if (!m_pairVideo.isEmpty()) {
        QFile::remove(m_pairVideo);
        // Cuts a four-character ending, so "song.avi" gives "song.idx".
        QFile::remove(m_pairVideo.left(m_pairVideo.size() - 4) + QStringLiteral(".idx"));
    }
    // Emptied so that a second call does nothing.
    m_pairAudio.clear();
    m_pairVideo.clear();
}
