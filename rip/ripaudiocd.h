// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "rip/ripworker.h"

// Rips the selected tracks of an audio CD into 16-bit stereo 44100 Hz WAV files, one per track,
// named after the track. A file is written under a temporary name and takes its final name only
// when the track was read, so a failed read never replaces an existing file.
class RipAudioCd : public RipWorker
{
    Q_OBJECT
public:
    explicit RipAudioCd(QObject* parent = nullptr);
    ~RipAudioCd() override;

    // Stores the job and starts it on the worker thread; returns at once.
    void process(const QString& selection, QList<QFileInfo>* files, const QString& volumePath,
        const QString& destFolder, const QStringList& names, bool overwrite);
    // The same job run on the calling thread; returns when it has ended.
    void processSyncron(const QString& selection, QList<QFileInfo>* files, const QString& volumePath,
        const QString& destFolder, const QStringList& names, bool overwrite);

    // Reads track trackIdx into filePath; true when every sector was read and the whole file
    // written. A failed, short or cancelled track writes nothing under filePath (an existing file
    // stays as it was) and leaves no part file; m_strError then says why.
    bool ripTrack(const QString& unused, int trackIdx, const QString& filePath);
    QString getOutputFilePath(const QString& dir, const QString& name) const;

    QString m_strCurrentFile; // the WAV file written last
    QString m_strError;       // why the first failed track failed, empty when none did

public slots:
    void onStartThread() override;
    void onProcessingTrack(float fPerc, int trackIdx);

signals:
    // Overall fraction 0..1 of the run.
    void filePercentProcessed(int trackIdx, float dPerc);
    void sigFinished(bool bAllSucceded);
    // Sent just before sigFinished(false): why the first failed track failed. The text travels
    // with the signal, so a receiver on another thread needs the job no more.
    void sigError(QString text);

private:
    void store(const QString& selection, QList<QFileInfo>* files, const QString& volumePath, const QString& destFolder,
        const QStringList& names, bool overwrite);

    QString m_volumePath;
    QString m_destFolder;
    QList<QFileInfo> m_files;
    QStringList m_trackNames;
    bool m_bOverwrite = false;
};
