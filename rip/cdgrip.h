// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "rip/parsecdgdata.h"
#include "rip/ripworker.h"

#include <QList>

// Rips the selected tracks of a CD+G disc: each track is read once, audio and subchannel
// together, and written as "<name>.mp3" (bare MP3 frames, 192 kbit/s) and "<name>.cdg" (its
// CD+G graphics) into the destination folder. Both files are written under temporary names and
// renamed when complete; a track that cannot be read or written is reported through sigError
// at the end of the run instead of sigFinished. A cancelled run reports neither and leaves
// nothing of the track under way.
class CDGRip : public RipWorker
{
    Q_OBJECT
public:
    CDGRip(const QString& tocFile, const QString& destFolder, QObject* parent = nullptr);
    ~CDGRip() override;

    void process(const QString& selection, QList<QFileInfo>* files, const QString& mediaPath, const QStringList& names,
        bool overwrite);
    void setTocFile(const QString& tocFile);
    // Called on the rip's thread once a track's .cdg has its name, before its .mp3 takes its own.
    static void setPlacementHook(void (*hook)());
    // Called on the rip's thread once a track's .mp3 could not take its name, before an earlier
    // .cdg that its .cdg replaced is put back.
    static void setPutBackHook(void (*hook)());

    // The rip itself, on the worker thread; the flags are not used.
    void parseToc(bool = false, bool = false, bool = false);
    // The R-W de-interleave of raw subchannel bytes (96 a sector, six bits a byte, as read) into
    // CD+G packs: sector s gives its four packs from the bytes of sectors s to s + 2, so S
    // sectors give (S - 2) * 96 bytes and fewer than three give none. The rip reads two sectors
    // past each track, so that its file covers every sector of the track.
    static QByteArray Deinterleave(const QByteArray& raw) { return ParseCDGData::Deinterleave(raw); }
    // Writes bytes to path (truncating); true when every byte was written and flushed.
    static bool cdgWriteToFile(const QString& path, const QByteArray& bytes)
    {
        return ParseCDGData::cdgWriteToFile(path, bytes);
    }

    // Raw disc images (2448-byte sectors: 2352 audio bytes, then 96 subchannel bytes).
    struct TocInfo
    {
        bool ok = false;       // the description could be read
        QString imageFile;     // the file named in double quotes after DATAFILE (empty: none)
        bool rawSubchannel = false; // "RW_RAW" occurs
        QList<qint64> lengths; // each "length in bytes: " entry, in order
        QList<qint64> offsets; // where each selected track starts in the image
        QString error;
    };
    // Reads an imaging tool's description of a disc image; `selected` holds the zero-based
    // tracks whose lengths advance the running offset (empty: every track).
    static TocInfo parseTocFile(const QString& tocPath, const QList<int>& selected = {});
    static void ComputeMSF(qint64 byteOffset, int& minutes, int& seconds, int& frames)
    {
        ParseCDGData::ComputeMSF(byteOffset, minutes, seconds, frames);
    }
    static QByteArray bin2cdg(const QString& path, qint64 offset, qint64 length)
    {
        return ParseCDGData::bin2cdg(path, offset, length);
    }
    // The 2352 audio bytes of each whole sector of an image range; empty when unreadable.
    static QByteArray bin2pcm(const QString& path, qint64 offset, qint64 length);
    // Writes bytes to path (truncating); true when every byte was written and flushed.
    static bool pcmWriteToFile(const QString& path, const QByteArray& bytes)
    {
        return ParseCDGData::cdgWriteToFile(path, bytes);
    }

    // The pair of output paths; both share the same "Copy%1 of " number.
    void getOutputFilePath(const QString& dir, const QString& name, QString& mp3Path, QString& cdgPath) const;

public slots:
    void onStartThread() override;
    void onProcessingTrack(float fPerc, int trackIdx);

signals:
    // Overall percentage 0..100 and the one-based number of the track being read.
    void processingTrack(int crtTrack, int totalTracks);
    void sigFinished(QString tmpDir);
    void sigError(QString err_descr);

private:
    bool writeTrack(const QByteArray& audio, const QByteArray& sub, const QString& name, QString* why);
    // Moves the finished .cdg and .mp3 into place as a pair: when the second cannot follow, the
    // first move is undone. Sets why on failure.
    bool commitPair(
        const QString& cdgPart, const QString& cdgPath, const QString& mp3Part, const QString& mp3Path, QString* why);

    QString m_tocFile;
    QString m_destFolder;
    QString m_selection;
    QList<QFileInfo> m_files;
    QString m_mediaPath;
    QStringList m_trackNames;
    bool m_bOverwrite = false;
};
