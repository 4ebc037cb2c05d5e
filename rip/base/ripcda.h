// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

// Imports one track of a CD as a song for media conversion: the track's audio as a WAV file
// and, for a CD+G karaoke disc, its graphics as an MPEG-1 video. ripTrack() blocks on the
// calling thread (the conversion thread) until the import has ended.
//
// A track is named by its track file, "<disc source>/<n> Audio Track.cda" (see CDiskInfo). The
// import itself is done by RipCdaImport, which the rip subsystem installs at start-up; without it
// every track fails with an error text that says so.
class RipCda : public QObject
{
    Q_OBJECT
public:
    explicit RipCda(QObject* parent = nullptr);
    ~RipCda() override;

    // trackPath: a ".cda" track path or a track file of a mounted disc; withGraphics asks for
    // the CD+G graphics. True exactly when an audio file was produced (m_audioFilePath set;
    // m_videoFilePath set when the graphics were converted). A failure sets the error text to
    // what failed.
    bool ripTrack(const QString& trackPath, bool withGraphics);

    QString m_errorText;     // text of the last failure
    QString m_detailsText;   // media details gathered during the import
    QString m_audioFilePath; // the imported WAV file
    QString m_videoFilePath; // the MPEG-1 video of the track's CD+G graphics
    bool m_bWithCdg = false; // the graphics option of the last call

    // The function that carries the import out; null until the rip subsystem installs it.
    using Importer = bool (*)(RipCda* target, const QString& trackPath, bool withGraphics);
    static void setImporter(Importer importer);

signals:
    // Progress 0 to 1: reading 0 to 0.5, graphics 0.5 to 1.
    void sigPercentDone(float);
    // The media details text, emitted once before a successful ripTrack() returns.
    void sigDetailsReady(QString);
};
