#pragma once

#include <QObject>
#include <QString>

// Imports one track of a CD as a song for media conversion: the track's audio as a WAV file
// and, for a CD+G karaoke disc, its graphics as an MPEG-1 video. ripTrack() blocks on the
// calling thread (the conversion thread) until the import has ended.
//
// This build reads no disc yet: the CD+G check recognises no disc, so every track fails the
// way a track of an audio CD does (false, error text unchanged).
class RipCda : public QObject
{
    Q_OBJECT
public:
    explicit RipCda(QObject* parent = nullptr);
    ~RipCda() override;

    // trackPath: a ".cda" track path or a track file of a mounted disc; withGraphics asks for
    // the CD+G graphics. True exactly when an audio file was produced (m_audioFilePath set;
    // m_videoFilePath set when the graphics were converted). The error text is kept from an
    // earlier call unless this one fails with a text of its own.
    bool ripTrack(const QString& trackPath, bool withGraphics);

    QString m_errorText;     // text of the last failure
    QString m_detailsText;   // media details gathered during the import
    QString m_audioFilePath; // the imported WAV file
    QString m_videoFilePath; // the MPEG-1 video of the track's CD+G graphics

signals:
    // Progress 0 to 1: audio 0 to 0.5, graphics 0.5 to 1.
    void sigPercentDone(float);
    // Declared for the media details text; ripTrack() keeps the texts in m_detailsText.
    void sigDetailsReady(QString);

private:
    // Whether the disc holding trackPath carries CD+G graphics.
    bool isCdgDisc(const QString& trackPath) const;
};
