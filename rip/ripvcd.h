// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "rip/ripworker.h"

// Copies the selected track files of a video CD (the ".DAT" files of its "MPEGAV" folder) byte
// for byte into the destination folder under names ending in ".dat". A copy is written under a
// temporary name and takes its final name only when complete. A track file that cannot be read
// as a file (a mounted video CD's Form 2 sectors, or a disc that is not mounted) is read from
// the disc itself.
class RipVcd : public RipWorker
{
    Q_OBJECT
public:
    explicit RipVcd(QObject* parent = nullptr);
    ~RipVcd() override;

    void process(const QString& selection, QList<QFileInfo>* files, const QString& volumePath,
        const QString& destFolder, bool overwrite, bool useLookup, const QString& baseName);
    QString getOutputFilePath(const QString& dir, const QString& name) const;

public slots:
    void onStartThread() override;

signals:
    // Overall fraction 0..1 of the run.
    void filePercentProcessed(int trackIdx, float dPerc);
    void sigFinished(bool bAllSucceded);

private:
    // Copies source to target; false when nothing complete was written.
    bool copyTrack(int i, const QString& source, const QString& target);
    // The same copy read from the disc itself: the payload of the track file's sectors.
    bool copyFromDisc(int i, const QString& fileName, const QString& target);
    // Writes the finished part file under the target name, or removes it.
    bool finish(const QString& part, const QString& target, bool ok);
    void reportProgress(int i, qint64 copied, qint64 size);

    QString m_volumePath;
    QString m_destFolder;
    QString m_baseName;
    QList<QFileInfo> m_files;
    bool m_bOverwrite = false;
    bool m_bUseLookup = false;
};
