#pragma once

#include "rip/ripworker.h"

// Copies the selected track files of a video CD (the ".DAT" files of its "MPEGAV" folder) byte
// for byte into the destination folder under names ending in ".dat". A copy is written under a
// temporary name and takes its final name only when complete.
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

    QString m_volumePath;
    QString m_destFolder;
    QString m_baseName;
    QList<QFileInfo> m_files;
    bool m_bOverwrite = false;
    bool m_bUseLookup = false;
};
