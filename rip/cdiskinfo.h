// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QString>

// Tells a video CD (an "MPEGAV" folder at the top of the mounted disc, or in the file system of
// an unmounted disc) from an audio CD, and lists the disc's track files. The track files of an
// unmounted video CD are named below "<disc source>/MPEGAV" and read through the disc layer. An audio CD is not mounted on this system: its track files are
// the names "<n> Audio Track.cda" below the disc source, one per audio track, which the CD-track
// import and the rip jobs resolve through the CD reader.
class CDiskInfo : public QObject
{
    Q_OBJECT
public:
    typedef int esDiskType; // 0 none, 1 and 2 audio CD, 3 video CD

    explicit CDiskInfo(QObject* parent = nullptr);
    ~CDiskInfo() override;

    // Kind 3 (true) for a video CD, kind 2 (false) for an audio CD, kind 0 (false) otherwise.
    bool getDiskType(const QString& volumePath, esDiskType& kind);
    QString getFullMediaPath() const { return m_mediaPath; }
    // The track files of the kind in the media path, in name order; false when there is none.
    bool getMedilFiles(QList<QFileInfo>* files, esDiskType kind);
    // Appends one row per video-CD track file.
    void UpdateVCDTrackList(QList<QObject*>* rows, bool useLookup, const QString& baseName);

    // The track file path of audio track index trackIdx below mediaPath.
    static QString audioTrackFile(const QString& mediaPath, int trackIdx);
    // Sectors of the video-CD track file named fileName in the disc's "MPEGAV" folder, 0 when
    // the disc has no such file.
    static uint32_t discVideoFileSectors(const QString& fileName);

private:
    QString m_volumePath;
    QString m_mediaPath;
};
