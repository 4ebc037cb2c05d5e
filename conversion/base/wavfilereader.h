#pragma once

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

// Reads the header fields of a working audio file and its sample bytes from offset 44.
class WavFileReader : public QObject
{
    Q_OBJECT
public:
    explicit WavFileReader(QObject* parent = nullptr);
    ~WavFileReader() override;

    bool openAudioFile(const QString& path);
    void closeAudio();
    QByteArray read(int count);
    QByteArray readAll();

    int m_channels = 0;
    int m_bitsPerSample = 0;
    int m_sampleRate = 0;
    int m_dataOffset = 0;

private:
    QFile* m_file = nullptr;
};
