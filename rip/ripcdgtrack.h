// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

// Reads one track of a CD+G disc into a WAV file and a CD+G graphics file in the
// application-data folder, for the CD-track import.
class RipCdgTrack : public QObject
{
    Q_OBJECT
public:
    explicit RipCdgTrack(QObject* parent = nullptr);
    ~RipCdgTrack() override;

    // True when the track was read and its graphics file made (m_cdgFile).
    bool ripTrack(int trackIdx);
    // Moves the WAV file to the application-data folder under name (with "/" removed) + ".wav";
    // an empty name keeps it where it is. Empty when the move failed.
    QString wavFilePath(const QString& name);

    QString m_wavFile;
    QString m_selection;
    int m_trackIdx = -1;
    QString m_cdgFile;
    float m_fProgress = 0.f;

public slots:
    void onProcessingTrack(float fPerc, int trackIdx);
    void printStandardOutput();
    void printStandardError() { }

signals:
    void filePercentProcessed(int trackIdx, float fPerc);
};
