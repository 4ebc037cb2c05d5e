// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractVideoSurface>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVideoFrame>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace playerfix {

// Stamped working pair video: `frames` pictures of 384 x 64 at `fps`, picture n carrying n as a
// 12-bit code in 32 x 32 luma blocks, written by the working-pair writer with its frame index.
bool makeStampedVideo(const QString& mpegPath, int frames, int fps = 25);

// The code of a stamped picture, or -1 when the frame cannot be read.
int readStamp(const QVideoFrame& frame);

// A video surface that records the stamp of every picture presented to it.
class StampSurface : public QAbstractVideoSurface
{
public:
    QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType) const override
    {
        return {QVideoFrame::Format_YUV420P};
    }
    bool present(const QVideoFrame& frame) override
    {
        stamps << readStamp(frame);
        return true;
    }
    QList<int> stamps;
};

// A 16-bit WAV of `frames` frames; sample(frame, channel) gives the value.
bool makeWav(
    const QString& path, int rate, int channels, qint64 frames, const std::function<qint16(qint64, int)>& sample);

// Sine tones: left at fl Hz, right at fr Hz, amplitude in 16-bit units.
bool makeToneWav(const QString& path, int rate, double seconds, double fl, double fr, int amplitude = 8000);

// A stereo excerpt of generated music, different in each channel: a chord a second (the left
// voiced low, the right high, each with a strong root) and drum-like hits every half second, a
// falling kick on the beat in the left channel and a hi-hat of noise off the beat in the right.
// kMusicHitSeconds apart, starting at 0 (left) and half that (right); chords change on the
// left's hits. Peaks stay below 0.5.
constexpr double kMusicHitSeconds = 0.5;
bool makeMusicWav(const QString& path, int rate, double seconds);

// A precise single-shot timer started when the mark is made, and what to note when it fires.
// Qt fires due timers in the order of their deadlines, so `atMark` runs after every timer of
// this thread whose deadline lay before the mark's and before any whose deadline lies after it,
// however late a loaded machine runs them (all at once, in one pass, when the thread was held
// up): "nothing happened within N ms" is decided by timer order, never by the machine's speed.
// A QTimer's coarse deadline lies at most 5 % before its interval.
class TimerMark
{
public:
    TimerMark(int ms, std::function<void()> atMark);
    // Runs the event loop until the mark's timer has fired; false if that took over a minute.
    bool reached();

private:
    QTimer m_timer;
    std::function<void()> m_atMark;
    bool m_fired = false;
};

// Holds the playback engine's opening worker at its gate (PlaybackEngine::setOpenGate) until
// released; released, and the gate removed, at the latest when it goes, so that no failed check
// leaves a worker waiting for ever. An open run on the engine's own thread is not held (that
// would hold the test): it is only noted.
class HeldOpen
{
public:
    HeldOpen();
    ~HeldOpen();
    // Whether `count` opens reached the gate within timeoutMs (an upper bound only).
    bool waitEntered(int count, int timeoutMs = 60000);
    // The audio paths that reached the gate, in order.
    QStringList entered();
    bool openedOnEngineThread();
    void release();

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    QStringList m_entered;
    bool m_released = false;
    bool m_onEngineThread = false;
};

} // namespace playerfix
