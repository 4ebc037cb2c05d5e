#pragma once

#include "platform/bass/bass.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <cstdio>

// Records the system's default sound input into a 16-bit PCM WAV file and reports the input
// level of both channels in dB while it records.
//
// The level signal is emitted from the thread that delivers recorded data; receivers on other
// threads get it queued.
class CAudioRecorder : public QObject
{
    Q_OBJECT
public:
    struct UserData {
        FILE* file;
        HRECORD handle;
    };

    explicit CAudioRecorder(const QString& fileName);
    ~CAudioRecorder() override;

    void SetFileName(const QString& fileName) { m_fileName = fileName; }
    QString GetFileName() const { return m_fileName; }

    // The third value is not used. False when a recording runs already, no input device can be
    // initialised, the file cannot be created or recording cannot be started.
    bool StartRecord(int channels, unsigned long sampleRate, double unused);
    // Finishes the WAV header and closes the file; false when not recording.
    bool StopRecord();
    // Pauses a running recording or resumes a paused one; false when not recording.
    bool PauseRecord();
    bool PlayRecord() { return true; }
    bool StopPlayingRecord() { return true; }
    // Deletes the file.
    void Reset();
    void Update(float a, float b);
    UserData GetUserData();

    bool isRecording() const { return m_handle != 0; }

    // Called by BASS with each block of recorded samples.
    static BOOL BASSRecordWriterCallback(HRECORD handle, const void* buffer, DWORD length, void* user);

    // A peak level (0..32768) in dB relative to the level 30.
    static float levelToDb(int level);

signals:
    void currentRecordLevelDbChanged(float lChannelLevel, float rChannelLevel);

private:
    bool writeBlock(HRECORD handle, const void* buffer, DWORD length);

    QString m_fileName;
    HRECORD m_handle = 0;
    FILE* m_file = nullptr;
    // Guards m_file between the delivering thread and StopRecord.
    QMutex m_fileLock;
};
