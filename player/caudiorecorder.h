// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/bass/bass.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <cstdio>
#include <memory>

// The sound input a recorder records from. The recorder's default is the system's default input
// device through the audio layer (BASS_Record*); tests hand in their own.
class RecordingDevice
{
public:
    virtual ~RecordingDevice() = default;

    // Opens the default input device; false when there is none or it cannot be opened.
    virtual bool init() = 0;
    // Releases the device that init() opened.
    virtual void free() = 0;
    // Starts recording 16-bit samples at the rate and channel count. Each recorded block is
    // handed to proc with user, on the thread that delivers recorded data; proc returns false to
    // end the recording. The recording's handle, 0 when it cannot start.
    virtual HRECORD start(DWORD rate, DWORD channels, RECORDPROC* proc, void* user) = 0;
    virtual void stop(HRECORD handle) = 0;
    // BASS_ACTIVE_PLAYING, _PAUSED, _STALLED or _STOPPED.
    virtual DWORD state(HRECORD handle) = 0;
    virtual void pause(HRECORD handle) = 0;
    virtual void resume(HRECORD handle) = 0;
    // The peak levels (0 … 32768) of the latest samples: left in the low 16 bits, right in the
    // high 16 bits.
    virtual DWORD level(HRECORD handle) = 0;
};

// Records the system's default sound input into a 16-bit PCM WAV file and reports the input
// level of both channels in dB while it records.
//
// The level signal is emitted from the thread that delivers recorded data; receivers on other
// threads get it queued.
class CAudioRecorder : public QObject
{
    Q_OBJECT
public:
    struct UserData
    {
        FILE* file;
        HRECORD handle;
    };

    // Without a device the recorder records from the audio layer's default input device.
    explicit CAudioRecorder(const QString& fileName, std::unique_ptr<RecordingDevice> device = nullptr);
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

    // Called by the recording device with each block of recorded samples; user is the recorder.
    // False (recording ends) without data or recorder, or when the block cannot be written.
    static BOOL BASSRecordWriterCallback(HRECORD handle, const void* buffer, DWORD length, void* user);

    // A peak level (0..32768) in dB relative to the level 30.
    static float levelToDb(int level);

signals:
    void currentRecordLevelDbChanged(float lChannelLevel, float rChannelLevel);

private:
    bool writeBlock(HRECORD handle, const void* buffer, DWORD length);

    std::unique_ptr<RecordingDevice> m_device;
    QString m_fileName;
    HRECORD m_handle = 0;
    FILE* m_file = nullptr;
    // Guards m_file between the delivering thread and StopRecord.
    QMutex m_fileLock;
};
