// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

// Renders a standard MIDI file into the working audio file at 44,100 Hz through the audio
// layer's MIDI streams. A MIDI song has no pictures.
class Midi2Mpg : public QObject
{
    Q_OBJECT
public:
    explicit Midi2Mpg(QObject* parent = nullptr);

    // True when the whole stream (the song to its last note plus the release) was rendered into
    // the file at wavPath. A rendering that stops short of the stream's length, fails to write
    // or is cancelled (QThread::requestInterruption on the converting thread, checked once a
    // block) gives false with m_errorText set and removes the file.
    bool convert(const QString& midiPath, QString& wavPath);

    // The SoundFont handed to the audio layer: the one shipped beside the application. When it
    // is missing the layer falls back to the system's General MIDI SoundFont.
    static QString soundFontPath();

    QString m_errorText;

signals:
    void sigPercentDone(float percent);
    void sigDetailsReady(QString details);

private:
    void logError(int line) const;
};
