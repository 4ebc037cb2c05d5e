// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "rip/ripworker.h"

// Rips the selected tracks of a CD+G disc: each track is read once, audio and subchannel
// together, and written as "<name>.mp3" (bare MP3 frames, 192 kbit/s) and "<name>.cdg" (its
// CD+G graphics) into the destination folder. Both files are written under temporary names and
// renamed when complete; a track that cannot be read or written is reported through sigError
// at the end of the run instead of sigFinished.
class CDGRip : public RipWorker
{
    Q_OBJECT
public:
    CDGRip(const QString& tocFile, const QString& destFolder, QObject* parent = nullptr);
    ~CDGRip() override;

    void process(const QString& selection, QList<QFileInfo>* files, const QString& mediaPath, const QStringList& names,
        bool overwrite);
    void setTocFile(const QString& tocFile);

    // The rip itself, on the worker thread; the flags are not used.
    void parseToc(bool = false, bool = false, bool = false);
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
    bool writeTrack(const QByteArray& audio, const QByteArray& sub, const QString& name);

    QString m_tocFile;
    QString m_destFolder;
    QString m_selection;
    QList<QFileInfo> m_files;
    QString m_mediaPath;
    QStringList m_trackNames;
    bool m_bOverwrite = false;
};
