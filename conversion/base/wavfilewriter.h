// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <cstdio>

// Writes the working audio file: a 16-bit PCM WAV with the canonical 44-byte header. The caller
// hands ready interleaved little-endian sample bytes; the two size fields are patched on close.
class WavFileWriter : public QObject
{
    Q_OBJECT
public:
    explicit WavFileWriter(QObject* parent = nullptr);
    ~WavFileWriter() override;

    // Creates or truncates the file and writes the header with both sizes 0. The byte rate and
    // block align are derived from channels, bits and rate so that the header always describes
    // the data; byteRate is accepted for the callers' sake but not trusted.
    bool createFile(const QString& path, int channels, int bitsPerSample, int sampleRate, int byteRate);
    // Appends count bytes; false when no file is open or the write failed (errorText() says why;
    // closeFile() then fails too and leaves the header's sizes at 0).
    bool pushData(const void* data, int count);
    // Patches the RIFF and data sizes and closes the file; nothing when no file is open. False
    // when the sizes could not be written or the file not be closed (errorText() says why).
    bool closeFile();

    bool isOpen() const { return m_file != nullptr; }
    // Why the last createFile, pushData or closeFile failed: the file and the system's reason.
    QString errorText() const { return m_errorText; }

private:
    FILE* m_file = nullptr;
    QString m_path;
    QString m_errorText;
    bool m_failed = false; // a pushData failed since createFile
};
