// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "conversion/base/ripcda.h"

#include <atomic>
#include <memory>
#include <mutex>

class RipAudioCd;

// The CD-track import behind RipCda::ripTrack: finds the track on the disc, checks whether the
// disc is a CD+G disc and rips the track, as a WAV file in the rip folder (audio CD) or, with
// the graphics option on a CD+G disc, as a WAV file and an MPEG-1 video of its graphics in the
// application-data folder. Runs on the caller's thread.
class RipCdaImport : public QObject, public RipCdaJob
{
    Q_OBJECT
public:
    explicit RipCdaImport(RipCda* target);
    ~RipCdaImport() override;

    // Makes RipCda use this import.
    static void install();
    static bool run(RipCda* target, const QString& trackPath, bool withGraphics);

    bool ripTrack(const QString& path, bool withCdg);
    // Stops the import at its next step or sector; any thread. A cancelled import, like one whose
    // thread is asked to stop (QThread::requestInterruption), removes what it wrote and fails
    // with an error text that says it was cancelled.
    void cancel() override;
    QString audioRipperFile() const override;

private:
    bool audioImport(const QString& selection, const QString& ripFolder);
    bool cdgImport(const QString& path, int trackIdx, const QStringList& names);
    void dropAudioRipper();
    bool cancelled() const;
    bool cancelledImport();

    RipCda* m_target;
    std::unique_ptr<RipAudioCd> m_pRipAudioCd; // set and reset under m_ripperMutex
    std::mutex m_ripperMutex;
    std::atomic<bool> m_bCancel {false};
    QString m_mediaPath;
    QList<QFileInfo> m_files;
    QStringList m_names;
};
