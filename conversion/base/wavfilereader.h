// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

#include <memory>

// Reads the header fields of a working audio file and its sample bytes from offset 44.
class WavFileReader : public QObject
{
    Q_OBJECT
public:
    explicit WavFileReader(QObject* parent = nullptr);
    ~WavFileReader() override;

    // Opens the file and checks its canonical 44-byte header; false when it cannot be read or
    // the header is not one (errorText() says why).
    bool openAudioFile(const QString& path);
    void closeAudio();
    QByteArray read(int count);
    QByteArray readAll();

    // Why the last openAudioFile failed: the file and the reason.
    QString errorText() const { return m_errorText; }

    int m_channels = 0;
    int m_bitsPerSample = 0;
    int m_sampleRate = 0;
    int m_dataOffset = 0;

private:
    std::unique_ptr<QFile> m_file;
    QString m_errorText;
};
