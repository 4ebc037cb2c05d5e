// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>

// Plays an audio track of the disc in the drive for the rip window's preview: the track is read
// through the CD reader on a thread of its own and played through the audio layer as a push
// stream (16-bit stereo at 44100 Hz) while it is read. The stream plays from the first sectors
// on; the reading thread keeps at most kAheadMs of audio queued before the play position, so
// the drive reads only a little ahead of what is heard. While it waits for the queue to play
// down it does not hold the CD reader: a rip that runs meanwhile reads its tracks then, and the
// preview reads on from where it stopped. Only the GUI thread calls it; the
// reading thread reports back through queued calls. A stop or a new track returns at once: the
// stream goes, and a read under way ends at its next sector with its data dropped.
class TrackPreview : public QObject
{
    Q_OBJECT
public:
    // Audio queued ahead of the play position at most.
    static constexpr int kAheadMs = 8000;
    // Sectors handed to the stream at a time (a third of a second).
    static constexpr int kBlockSectors = 25;

    explicit TrackPreview(QObject* parent = nullptr);
    ~TrackPreview() override;

    // Stops what plays and starts reading and playing audio track trackIdx (zero-based over the
    // audio tracks). False, with failed() sent, when the audio layer has no stream for it.
    bool play(int trackIdx);
    // Stops playing and abandons a read under way; never waits for the drive.
    void stop();
    // A track is being read, or has audio left to play.
    bool isActive() const;
    // The track's read is still under way.
    bool isReading() const;
    // The track asked for last, -1 after stop().
    int track() const { return m_track; }
    // The audio layer's stream of the track playing, 0 while none plays.
    uint32_t stream() const;
    // The audio handed to the stream so far, in order.
    QByteArray playedAudio() const;

signals:
    // The first audio of the track reached the stream, which plays.
    void started(int trackIdx);
    // The whole track has been read and handed to the stream.
    void trackRead(int trackIdx);
    // The track could not be read or played (a read that fails half-way leaves what was read
    // playing).
    void failed(int trackIdx, QString why);

private:
    struct Feed;
    void onReadEnded(const std::shared_ptr<Feed>& feed, bool ok, const QString& why);

    int m_track = -1;
    std::shared_ptr<Feed> m_feed;       // shared with the reading thread of the track playing
    QList<QPointer<QThread>> m_readers; // reading threads not yet ended; each deletes itself
};

// Reads the start of a video-CD track file from the disc in the drive for the rip window's
// preview player: the MPEG payload of its first kPreviewSeconds (75 sectors a second) is copied
// on a thread of its own into a file of a private temporary folder, which then plays like any
// other file. (Only the start: a whole track can be 70 minutes, read at the drive's speed.) A track file that the file system can read (a mounted disc) needs none of this.
// GUI thread only; a stop or a new file abandons a copy under way (it ends at its next block).
class VideoCdPreview : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPreviewSeconds = 60;

    explicit VideoCdPreview(QObject* parent = nullptr);
    ~VideoCdPreview() override;

    // Stops what is under way and starts copying the preview of the disc's "MPEGAV" file
    // fileName (compared ignoring case).
    void prepare(const QString& fileName);
    // Abandons a copy under way and removes the preview file made last.
    void stop();
    bool isPreparing() const { return m_stop != nullptr; }

signals:
    // The preview of fileName lies in path, ready to play.
    void ready(QString fileName, QString path);
    void failed(QString fileName, QString why);

private:
    void onCopied(quint64 run, const QString& fileName, const QString& path, const QString& why);

    quint64 m_run = 0;
    std::shared_ptr<std::atomic<bool>> m_stop;
    QString m_path;                          // the preview file made last
    std::unique_ptr<QTemporaryDir> m_folder; // made at the first preview, removed with this object
    QList<QPointer<QThread>> m_readers;
};
