// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <mutex>

class RipAudioCd;

// An import under way, as the RipCda it fills sees it.
class RipCdaJob
{
public:
    // Stops the import at its next step or sector. Any thread.
    virtual void cancel() = 0;
    // The WAV file the import's audio ripper wrote last.
    virtual QString audioRipperFile() const = 0;

protected:
    ~RipCdaJob() = default;
};

// Imports one track of a CD as a song for media conversion: the track's audio as a WAV file
// and, for a CD+G karaoke disc, its graphics as an MPEG-1 video. ripTrack() blocks on the
// calling thread (the conversion thread) until the import has ended.
//
// A track is named by its track file, "<disc source>/<n> Audio Track.cda" (see CDiskInfo). The
// import itself is done by RipCdaImport, which the rip subsystem installs at start-up; without it
// every track fails with an error text that says so. The import reports to this object's slots.
class RipCda : public QObject
{
    Q_OBJECT
public:
    explicit RipCda(QObject* parent = nullptr);
    ~RipCda() override;

    // trackPath: a ".cda" track path or a track file of a mounted disc; withCdg asks for the
    // CD+G graphics. True exactly when an audio file was produced (m_strAudioFile set;
    // m_strVideoFile set when the graphics were converted). A failure sets m_strError to what
    // failed.
    bool ripTrack(const QString& trackPath, bool withCdg);
    // Stops an import under way on another thread; nothing when none runs. Any thread.
    void cancelRip();

    QString m_strError;     // text of the last failure
    QString m_strAudioFile; // the imported WAV file
    QString m_strVideoFile; // the MPEG-1 video of the track's CD+G graphics
    bool m_bWithCdg = false; // the graphics option of the last call
    QString m_strDetails;   // media details gathered during the import
    // The audio ripper of an audio import while it runs (the import owns it and frees it when it
    // ends), otherwise null.
    RipAudioCd* m_pRipAudioCd = nullptr;

    // The function that carries the import out; null until the rip subsystem installs it.
    using Importer = bool (*)(RipCda* target, const QString& trackPath, bool withCdg);
    static void setImporter(Importer importer);
    // The import under way registers itself (null when it ends), so that cancelRip reaches it.
    void setJob(RipCdaJob* job);

public slots:
    // Progress of the track's read (0 to 1), reported as 0 to 0.5.
    void onCDTrackProcessed(int trackIdx, float fPerc);
    // Progress of the graphics' conversion (0 to 1), reported as 0.5 to 1.
    void onCdgPercentDone(float f);
    void onCdgDetailsReady(QString videoDetails);
    void onRipAudioCdFinished(bool bSucceded);

signals:
    // Progress 0 to 1: reading 0 to 0.5, graphics 0.5 to 1.
    void sigPercentDone(float);
    // The media details text, emitted once before a successful ripTrack() returns.
    void sigDetailsReady(QString);

private:
    std::mutex m_jobMutex;
    RipCdaJob* m_pJob = nullptr; // under m_jobMutex
};
