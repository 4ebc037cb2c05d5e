// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

#include <QThread>

// Plays an audio track of the disc in the drive for the rip window's preview: the track is read
// through the CD reader on a thread of its own and played through the audio layer as a push
// stream (16-bit stereo at 44100 Hz). Only the GUI thread calls it; the read reports back through
// a queued call, and a stop or a new track abandons a read under way (it ends at its next sector
// and its data is dropped).
class TrackPreview : public QObject
{
    Q_OBJECT
public:
    explicit TrackPreview(QObject* parent = nullptr);
    ~TrackPreview() override;

    // Stops what plays and starts reading audio track trackIdx (zero-based over the audio tracks).
    void play(int trackIdx);
    // Stops playing and abandons a read under way.
    void stop();
    // A track is being read or played.
    bool isActive() const;
    // The track asked for last, -1 after stop().
    int track() const { return m_track; }
    // The audio layer's stream of the track playing, 0 while none plays.
    uint32_t stream() const { return m_stream; }
    // The audio handed to the stream (for checks).
    QByteArray playedAudio() const { return m_audio; }

signals:
    // The track's audio has been read and plays.
    void started(int trackIdx);
    // The track could not be read or played.
    void failed(int trackIdx, QString why);

private:
    void onRead(quint64 run, int trackIdx, bool ok, const QByteArray& audio, const QString& why);
    void abandonRead();

    int m_track = -1;
    uint32_t m_stream = 0;
    QByteArray m_audio;
    quint64 m_run = 0; // numbers the reads; a finished read of an older run is dropped
    std::shared_ptr<std::atomic<bool>> m_stop; // the stop flag of the read under way, shared with it
    QPointer<QThread> m_reader;                // the thread of the last read; deletes itself
};
