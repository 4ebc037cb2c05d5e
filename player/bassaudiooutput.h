// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/audiodevicelist.h"

#include <QObject>
#include <QString>

// The player's sound output and clock: one push stream of 32-bit float frames per song on the
// audio layer. The stream's played bytes, plus the base position of the last re-positioning,
// converted to a video-frame index, are the play position. GUI thread only.
class BassAudioOutput : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxFrames = 120000;
    static constexpr int kFullTarget = 200;
    static constexpr int kReducedTarget = 20;

    explicit BassAudioOutput(QObject* parent = nullptr);
    ~BassAudioOutput() override;

    bool init(int sampleRate);
    bool createStream(int sampleRate, int channels, float fps);
    quint32 getBassStream() const { return m_stream; }
    void streamPutData(const void* data, int bytes);
    void setMainVolume(double volume);
    void setMainVolumeMute(bool mute, bool confirm);
    bool play();
    bool pause();
    void close();
    // Sets *position to the clock's frame index and returns the frames to produce next.
    quint32 samplesToRead(quint32* position);
    void resetBuffer();
    // The frames samplesToRead() would ask for with nothing queued.
    quint32 framesToFill() const;
    // The frames to queue when playing starts: the view's first tick after a start can come
    // several hundred milliseconds late, so the device is given kStartSeconds beyond its latency.
    quint32 framesToStart() const;
    static constexpr double kStartSeconds = 0.6;
    void setSamplePosition(quint64 sampleFrame);
    // Moves the clock by `frames` sample frames (a loop's next pass counts from its start).
    void moveSamplePosition(qint64 frames);
    void reduceFrameBuffer();
    quint32 dataAvailable() const;
    void checkIfPlay();
    bool isPlaying() const;
    // The output-stream sample frame heard so far (base position plus played bytes).
    quint64 playedSampleFrame() const;
    // The frame after the last one handed to the device: what is pushed after a reset of the
    // queue sounds from here on (the device still plays what it holds up to it).
    quint64 handedSampleFrame() const;

    int fillTarget() const { return m_target; }
    double volume() const { return m_volume; }

    static QString getDeviceNo(int device, int* defaultDevice);
    // The device to open for the stored choice: the device of the stored name where it is listed
    // now (device numbers change when devices come and go), else the stored number when no
    // name was stored with it, else the default (-1).
    static int storedDevice();

private:
    float targetBytes() const;

signals:
    void stalled();
    // The output device went away while the song played; playing goes on without sound and
    // returns to the device when it comes back. Once per loss, from samplesToRead().
    void outputDeviceLost();

private:
    quint32 m_stream = 0;
    int m_channels = 0;
    int m_rate = 0;
    double m_volume = 0.5;
    int m_target = kFullTarget;
    quint64 m_basePosition = 0;
    float m_fps = 25.0f;
    int m_counter = 0;
    quint32 m_seenLosses = 0;
};

// Sync procedure of the audio layer's signature: makes the output in `user` send stalled().
void StallSyncProc(quint32 handle, quint32 channel, quint32 data, void* user);

// The audio layer's output devices, for the options dialog.
class BassAudioDeviceList : public AudioDeviceList
{
public:
    QString deviceName(int device, int* defaultDevice) const override;
    bool useDevice(int device) const override;
};
