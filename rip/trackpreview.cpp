// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/trackpreview.h"

#include "platform/bass/bass.h"
#include "platform/cd/cddiscsource.h"
#include "platform/cd/cdvideocdreader.h"
#include "rip/cdparanoia.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>

#include <cdio/cdio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

constexpr DWORD kRate = 44100;
constexpr DWORD kBytesPerSecond = kRate * 4; // 16-bit stereo

// Waits for the threads that are still reading, each at most the rest of timeoutMs.
void waitForReaders(QList<QPointer<QThread>>& readers, int timeoutMs)
{
    for (const QPointer<QThread>& t : qAsConst(readers)) {
        if (t)
            t->wait(static_cast<unsigned long>(timeoutMs));
    }
    readers.clear();
}

void forgetEndedReaders(QList<QPointer<QThread>>& readers)
{
    readers.erase(
        std::remove_if(readers.begin(), readers.end(), [](const QPointer<QThread>& t) { return !t; }), readers.end());
}

} // namespace

// What the GUI thread and the reading thread of one track share. The reading thread touches the
// stream only under the mutex and only while stop is false, so once stop() has set it the
// stream may go at once.
struct TrackPreview::Feed
{
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool reading = true;
    HSTREAM stream = 0;
    QByteArray handed;                 // the audio put into the stream, in order
    std::atomic<bool> abandon {false}; // the reader's stop flag: ends the read at its next sector
    int track = -1;
};

TrackPreview::TrackPreview(QObject* parent)
    : QObject(parent)
{ }

TrackPreview::~TrackPreview()
{
    stop();
    // A read still under way ends at its next sector; it must be gone before the reader may be.
    waitForReaders(m_readers, 10000);
}

void TrackPreview::stop()
{
    m_track = -1;
    if (!m_feed)
        return;
    const std::shared_ptr<Feed> feed = std::move(m_feed);
    HSTREAM stream = 0;
    {
        std::lock_guard<std::mutex> lock(feed->mutex);
        feed->stop = true;
        feed->abandon = true;
        stream = feed->stream;
        feed->stream = 0;
    }
    feed->wake.notify_all();
    if (stream) {
        BASS_ChannelStop(stream);
        BASS_StreamFree(stream);
    }
}

bool TrackPreview::isReading() const
{
    if (!m_feed)
        return false;
    std::lock_guard<std::mutex> lock(m_feed->mutex);
    return m_feed->reading;
}

bool TrackPreview::isActive() const
{
    if (!m_feed)
        return false;
    std::lock_guard<std::mutex> lock(m_feed->mutex);
    if (m_feed->reading)
        return true;
    // Read to the end: active until the last of it has been heard.
    const DWORD queued = m_feed->stream ? BASS_ChannelGetData(m_feed->stream, nullptr, BASS_DATA_AVAILABLE) : 0;
    return queued != 0 && queued != static_cast<DWORD>(-1)
        && BASS_ChannelIsActive(m_feed->stream) != BASS_ACTIVE_STOPPED;
}

uint32_t TrackPreview::stream() const
{
    if (!m_feed)
        return 0;
    std::lock_guard<std::mutex> lock(m_feed->mutex);
    return m_feed->stream;
}

QByteArray TrackPreview::playedAudio() const
{
    if (!m_feed)
        return QByteArray();
    std::lock_guard<std::mutex> lock(m_feed->mutex);
    return m_feed->handed;
}

bool TrackPreview::play(int trackIdx)
{
    stop();
    forgetEndedReaders(m_readers);
    const HSTREAM stream = BASS_StreamCreate(kRate, 2, 0, STREAMPROC_PUSH, nullptr);
    if (!stream) {
        const QString text = tr("The audio device cannot play the track (error %1).").arg(BASS_ErrorGetCode());
        qWarning().noquote() << "Preview of track" << trackIdx + 1 << ":" << text;
        emit failed(trackIdx, text);
        return false;
    }
    // Playing from the start: the stream waits, stalled, for its first audio.
    BASS_ChannelPlay(stream, FALSE);
    auto feed = std::make_shared<Feed>();
    feed->stream = stream;
    feed->track = trackIdx;
    m_feed = feed;
    m_track = trackIdx;
    const QPointer<TrackPreview> self(this);
    QThread* reader = QThread::create([self, feed, trackIdx] {
        QString why;
        bool first = true;
        bool full = false;
        int handedSectors = 0;
        const DWORD ahead = static_cast<DWORD>(static_cast<qint64>(kBytesPerSecond) * kAheadMs / 1000);
        const auto queuedBytes = [&]() -> DWORD {
            const DWORD queued = BASS_ChannelGetData(feed->stream, nullptr, BASS_DATA_AVAILABLE);
            if (queued == static_cast<DWORD>(-1))
                why = TrackPreview::tr("The audio device dropped the track (error %1).").arg(BASS_ErrorGetCode());
            return queued;
        };
        const auto sink = [&](const QByteArray& block) -> bool {
            std::lock_guard<std::mutex> lock(feed->mutex);
            if (feed->stop)
                return false;
            if (BASS_StreamPutData(feed->stream, block.constData(), static_cast<DWORD>(block.size()))
                == static_cast<DWORD>(-1)) {
                why = TrackPreview::tr("The audio device refused the track's audio (error %1).")
                          .arg(BASS_ErrorGetCode());
                return false;
            }
            feed->handed.append(block);
            handedSectors += block.size() / 2352;
            if (first) {
                first = false;
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [self, feed, trackIdx] {
                        if (self && self->m_feed == feed)
                            emit self->started(trackIdx);
                    },
                    Qt::QueuedConnection);
            }
            // Only a little ahead of what is heard: the rest waits on the disc.
            const DWORD queued = queuedBytes();
            full = queued != static_cast<DWORD>(-1) && queued > ahead;
            return why.isEmpty() && !full;
        };
        CdParanoia* cd = CdParanoia::m_pThisInstance;
        QString readError;
        bool ok = false;
        if (!cd)
            why = TrackPreview::tr("No CD reader is available.");
        while (cd && why.isEmpty()) {
            full = false;
            ok = cd->streamTrackAudio(
                trackIdx, sink, &readError, &feed->abandon, TrackPreview::kBlockSectors, handedSectors);
            if (ok || !full)
                break;
            // Far enough ahead: the reader is free for a rip while what was read plays. The read
            // goes on, from where it ended, once half of it has been heard (a stop wakes it at once).
            std::unique_lock<std::mutex> lock(feed->mutex);
            while (!feed->stop) {
                const DWORD queued = queuedBytes();
                if (queued == static_cast<DWORD>(-1) || queued <= ahead / 2)
                    break;
                feed->wake.wait_for(lock, std::chrono::milliseconds(20));
            }
            if (feed->stop)
                break;
        }
        if (!ok && why.isEmpty())
            why = readError;
        {
            std::lock_guard<std::mutex> lock(feed->mutex);
            feed->reading = false;
        }
        // Back to the GUI thread; dropped there when the preview has gone or moved on.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, feed, ok, why] {
                if (self && self->m_feed == feed)
                    self->onReadEnded(feed, ok, why);
            },
            Qt::QueuedConnection);
    });
    connect(reader, &QThread::finished, reader, &QObject::deleteLater);
    m_readers << reader;
    reader->start();
    return true;
}

void TrackPreview::onReadEnded(const std::shared_ptr<Feed>& feed, bool ok, const QString& why)
{
    if (ok) {
        emit trackRead(feed->track);
        return;
    }
    qWarning().noquote() << "Preview of track" << feed->track + 1 << ":" << why;
    emit failed(feed->track, why);
}

VideoCdPreview::VideoCdPreview(QObject* parent)
    : QObject(parent)
{ }

VideoCdPreview::~VideoCdPreview()
{
    stop();
    // The copy must be over before its folder goes with m_folder.
    waitForReaders(m_readers, 10000);
}

void VideoCdPreview::stop()
{
    if (m_stop)
        m_stop->store(true);
    m_stop.reset();
    ++m_run;
    if (!m_path.isEmpty()) {
        QFile::remove(m_path);
        m_path.clear();
    }
}

void VideoCdPreview::prepare(const QString& fileName)
{
    stop();
    forgetEndedReaders(m_readers);
    if (!m_folder || !m_folder->isValid()) {
        m_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tunelance-vcd-preview-XXXXXX"));
        if (!m_folder->isValid()) {
            const QString why = tr("Cannot make a folder for the preview: %1").arg(m_folder->errorString());
            qWarning().noquote() << "Preview of" << fileName << ":" << why;
            emit failed(fileName, why);
            return;
        }
    }
    // A new name per preview: the player may still hold the previous file open.
    const QString path = m_folder->filePath(QStringLiteral("preview-%1.mpg").arg(m_run));
    auto stopFlag = std::make_shared<std::atomic<bool>>(false);
    m_stop = stopFlag;
    m_path = path;
    const quint64 run = m_run;
    const QPointer<VideoCdPreview> self(this);
    QThread* reader = QThread::create([self, stopFlag, run, fileName, path] {
        QString why;
        CdIo_t* cdio = CdDiscSource::open();
        CdVideoCdReader::File file;
        if (cdio) {
            for (const CdVideoCdReader::File& f : CdVideoCdReader::listFolder(cdio, "/MPEGAV")) {
                if (QString::fromStdString(f.name).compare(fileName, Qt::CaseInsensitive) == 0)
                    file = f;
            }
        }
        if (!cdio)
            why = VideoCdPreview::tr("The disc cannot be opened.");
        else if (file.sectors == 0)
            why = VideoCdPreview::tr("The disc has no track file %1.").arg(fileName);
        QFile out(path);
        if (why.isEmpty() && !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            why = VideoCdPreview::tr("Cannot write %1: %2").arg(path, out.errorString());
        const uint32_t total = std::min<uint32_t>(file.sectors, VideoCdPreview::kPreviewSeconds * 75);
        std::vector<uint8_t> payload;
        for (uint32_t done = 0; why.isEmpty() && done < total;) {
            if (stopFlag->load()) {
                why = VideoCdPreview::tr("The preview was stopped.");
                break;
            }
            const uint32_t n = std::min<uint32_t>(64, total - done);
            const int32_t lsn = file.lsn + static_cast<int32_t>(done);
            if (!CdVideoCdReader::readPayload(cdio, lsn, n, payload)) {
                why = VideoCdPreview::tr("Cannot read sectors %1 to %2 of the disc.").arg(lsn).arg(lsn + n - 1);
                break;
            }
            const qint64 size = static_cast<qint64>(payload.size());
            if (out.write(reinterpret_cast<const char*>(payload.data()), size) != size) {
                why = VideoCdPreview::tr("Cannot write %1: %2").arg(path, out.errorString());
                break;
            }
            done += n;
        }
        if (why.isEmpty() && !out.flush())
            why = VideoCdPreview::tr("Cannot write %1: %2").arg(path, out.errorString());
        out.close();
        if (cdio)
            cdio_destroy(cdio);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, run, fileName, path, why] {
                if (self)
                    self->onCopied(run, fileName, path, why);
                else
                    QFile::remove(path);
            },
            Qt::QueuedConnection);
    });
    connect(reader, &QThread::finished, reader, &QObject::deleteLater);
    m_readers << reader;
    reader->start();
}

void VideoCdPreview::onCopied(quint64 run, const QString& fileName, const QString& path, const QString& why)
{
    if (run != m_run) {
        // Abandoned: its file is of no use (stop() removed it unless the copy made it later).
        QFile::remove(path);
        return;
    }
    m_stop.reset();
    if (!why.isEmpty()) {
        QFile::remove(path);
        m_path.clear();
        qWarning().noquote() << "Preview of" << fileName << ":" << why;
        emit failed(fileName, why);
        return;
    }
    emit ready(fileName, path);
}
