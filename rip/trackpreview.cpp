// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/trackpreview.h"

#include "platform/bass/bass.h"
#include "rip/cdparanoia.h"

#include <QDebug>
#include <QCoreApplication>
#include <QThread>


TrackPreview::TrackPreview(QObject* parent)
    : QObject(parent)
{ }

TrackPreview::~TrackPreview()
{
    stop();
    // A read still under way ends at its next sector; it must be gone before the reader may be.
    if (m_reader)
        m_reader->wait(10000);
}

void TrackPreview::abandonRead()
{
    if (m_stop)
        m_stop->store(true);
    m_stop.reset();
    ++m_run;
}

void TrackPreview::stop()
{
    abandonRead();
    if (m_stream) {
        BASS_ChannelStop(m_stream);
        BASS_StreamFree(m_stream);
        m_stream = 0;
    }
    m_track = -1;
    m_audio.clear();
}

bool TrackPreview::isActive() const
{
    return m_stop != nullptr || (m_stream && BASS_ChannelIsActive(m_stream) != BASS_ACTIVE_STOPPED);
}

void TrackPreview::play(int trackIdx)
{
    stop();
    m_track = trackIdx;
    auto stopFlag = std::make_shared<std::atomic<bool>>(false);
    m_stop = stopFlag;
    const quint64 run = m_run;
    const QPointer<TrackPreview> self(this);
    QThread* reader = QThread::create([self, stopFlag, run, trackIdx] {
        QByteArray audio;
        QString why;
        CdParanoia* cd = CdParanoia::m_pThisInstance;
        const bool ok = cd && cd->getTrackData(trackIdx, audio, nullptr, &why, stopFlag.get());
        if (!cd)
            why = TrackPreview::tr("No CD reader is available.");
        // Back to the GUI thread; dropped there when the preview has gone or moved on. The
        // pointer is only read there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, run, trackIdx, ok, audio, why, stopFlag] {
                if (self && !stopFlag->load())
                    self->onRead(run, trackIdx, ok, audio, why);
            },
            Qt::QueuedConnection);
    });
    connect(reader, &QThread::finished, reader, &QObject::deleteLater);
    m_reader = reader;
    reader->start();
}

void TrackPreview::onRead(quint64 run, int trackIdx, bool ok, const QByteArray& audio, const QString& why)
{
    if (run != m_run)
        return; // a read that was abandoned
    m_stop.reset();
    if (!ok || audio.isEmpty()) {
        m_track = -1;
        qWarning().noquote() << "Preview of track" << trackIdx + 1 << ":" << why;
        emit failed(trackIdx, why);
        return;
    }
    m_stream = BASS_StreamCreate(44100, 2, 0, STREAMPROC_PUSH, nullptr);
    if (!m_stream) {
        m_track = -1;
        const QString text = tr("The audio device cannot play the track (error %1).").arg(BASS_ErrorGetCode());
        emit failed(trackIdx, text);
        return;
    }
    m_audio = audio;
    BASS_StreamPutData(m_stream, m_audio.constData(), static_cast<DWORD>(m_audio.size()));
    BASS_ChannelPlay(m_stream, false);
    emit started(trackIdx);
}
