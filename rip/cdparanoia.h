// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

// The one CD reader of the process, reached through CdParanoia::m_pThisInstance. It finds the
// drive, tells whether a disc is inside and where it is mounted, lists the audio tracks, and reads
// a whole track with libcdio-paranoia together with each sector's subchannel (the subcode capture
// of the disc layer). One reading is open at a time in the whole process; callers never overlap.
//
// Track indexes are zero-based over the disc's audio tracks: index 0 is the first audio track,
// whatever its number, so data tracks never shift the rows of the track list.
class CdParanoia : public QObject
{
    Q_OBJECT
public:
    explicit CdParanoia(QObject* parent = nullptr);
    ~CdParanoia() override;

    static CdParanoia* m_pThisInstance;

    // "DVD" when a drive or a disc image is available, otherwise empty.
    QStringList getAvailableDevices() const;
    // 1 when a disc is in the drive, -1 otherwise.
    int isDiskInside() const;
    // Where the disc is mounted, or empty (audio CDs are not mounted).
    QString getVolumePath();
    // The drive holds a disc with audio tracks.
    bool isAudioCDDA() const;
    // One entry per audio track: "Track" + number + "~" + duration "%d:%02d".
    QStringList getAudioTracks() const;
    // Sector count of each audio track, in track-list order.
    QList<int> audioTrackSectors() const;

    // Opens the drive for reading and positions it on the first audio track.
    bool initReadingSubcodes(bool verify);
    // Positions the open reading on an audio track and starts the capture for it.
    bool seekToTrack(int trackIdx, bool verify);
    // The next sector's 96 captured subchannel bytes as read, or empty (past the track, after an
    // abort, or when the sector cannot be read: lastReadError() then says which).
    QByteArray nextSector();
    // Why the last nextSector() of the open reading came back empty; empty when it did not fail.
    // Valid while the caller holds readingLock().
    QString lastReadError() const { return m_lastError; }
    void closeReadingSubcodes();
    // Reads a whole track: appends its audio and, when sub is given, its subchannel reduced to
    // the R-W bits (96 bytes a sector), followed by that of the subTail sectors after the track
    // (zeros where the disc has none or they cannot be read): CD+G packs reach up to two
    // sectors past the sector they belong to. True only when every sector of the track was read.
    // An abort request, a set stop flag or an interruption request of the calling thread
    // (checked before every sector), or a sector that cannot be
    // read after CdSubcodeCapture::kMaxFailedReads tries ends the read with false and, when
    // error is given, a text that says why (naming the sector that could not be read).
    bool getTrackData(int trackIdx, QByteArray& audio, QByteArray* sub, QString* error = nullptr,
        const std::atomic<bool>* stop = nullptr, int subTail = 0);
    // Reads the audio of a track as getTrackData does (no subchannel, no progress signal), but
    // hands it on while reading: sink receives blocks of blockSectors sectors (the last block may
    // be shorter), in order, on the calling thread. The read begins fromSector sectors into the
    // track. A sink that returns false ends the read after that block (false, "cancelled") and
    // frees the reader: a caller that wants more later reads on from where it ended. True only
    // when every sector up to the track's end was read and handed on.
    bool streamTrackAudio(int trackIdx, const std::function<bool(const QByteArray&)>& sink, QString* error = nullptr,
        const std::atomic<bool>* stop = nullptr, int blockSectors = 75, int fromSector = 0);

    // The open reading belongs to one job at a time: a job holds this lock from opening to
    // closing (getTrackData takes it itself), so a second job waits instead of corrupting it.
    std::recursive_mutex& readingLock() { return m_readingLock; }

    // Stops a running getTrackData or nextSector scan at the next sector. Any thread.
    void requestAbort();
    // Withdraws an abort request before a new reading.
    void clearAbort();
    std::atomic<bool> m_bAbort {false};

private:
    std::recursive_mutex m_readingLock;
    QString m_lastError;

    // The read loop of getTrackData and streamTrackAudio: take receives each 2352-byte sector
    // and returns false to end the read; report sends processingTrack.
    bool readTrack(int trackIdx, const std::function<bool(const char*)>& take, QByteArray* sub, int subTail,
        QString* error, const std::atomic<bool>* stop, bool report, int fromSector = 0);
    // Appends the R-W subchannel of the count sectors after lastSector to sub.
    void appendSubchannelAfter(int32_t lastSector, int count, QByteArray& sub);
    // The disc's number of the positioned track (trackIdx + 1 when it cannot be told).
    int trackNumber(int trackIdx) const;

signals:
    // Fraction 0..1 of the track read, emitted on the reading thread.
    void processingTrack(float fPerc, int trackIdx);
};

// The reader's self-test: reads the third audio track of the first drive (or of the disc image
// that stands in for it) with its subchannel into "track1.wav" (a 16-bit stereo 44.1 kHz WAV)
// and "track1s.sub" (96 bytes a sector) in `folder`. Without a drive, an audio disc or a readable
// track it prints why and gives 77, the code a skipped self-test ends with; 0 when both files
// were written whole. Nothing in the program calls it; it returns the code rather than ending
// the process, so that a test can run it.
int test_paranoia(const QString& folder = QStringLiteral("."));
