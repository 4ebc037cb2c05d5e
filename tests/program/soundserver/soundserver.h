// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

#include <memory>

namespace soundserver {

// A private PulseAudio server for one test process: a user-level daemon (also when run as root)
// in its own runtime folder, with one null sink "tl" (float, 44.1 kHz, stereo) as its default
// and no sound card. Its environment (PULSE_SERVER, PULSE_RUNTIME_PATH, a client configuration
// that never starts a server by itself) is set for this process and its children while it
// lives, so that ALSA's default device, and with it PortAudio's, plays into the sink.
class Server
{
public:
    Server() = default;
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // False, with the reason, when no server can be started here (pulseaudio missing, ...).
    bool start(QString* why);
    void stop();
    bool running() const;

    // Removes the sink (as when a device is unplugged) and adds it again (it becomes the default).
    bool unloadSink();
    bool loadSink();
    // A second null sink "peer" beside "tl", which stays the default: the module's number, -1
    // when it could not be loaded. unloadModule() takes it away again.
    int loadPeerSink();
    bool unloadModule(int module);

    QString socketPath() const;

private:
    bool pactl(const QStringList& args, QString* out = nullptr) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_daemon;
    QByteArray m_oldServer, m_oldRuntime, m_oldClientConfig;
    bool m_envSet = false;
};

// Records what the sink plays, from its monitor, as float stereo (parec).
class MonitorRecorder
{
public:
    ~MonitorRecorder();
    bool start(const QString& rawPath, const QString& source = QStringLiteral("tl.monitor"));
    // Stops the recording and returns the interleaved stereo samples.
    QVector<float> stop();

private:
    QProcess m_parec;
    QString m_path;
};

// Interleaved float stereo samples of a float WAV (as the capture writes it); empty when unreadable.
QVector<float> readFloatWav(const QString& path);

// The stretches of silence (every sample exactly 0) of at least minFrames in interleaved stereo
// samples, between the first and the last frame that is not silent.
int silentStretches(const QVector<float>& samples, qint64 minFrames);

// How the monitor compares with the capture, frame by frame after alignment.
struct Comparison
{
    qint64 start = -1;            // monitor frame where the capture's first frame was found
    qint64 matched = 0;           // capture frames found equal, in order
    qint64 captureFrames = 0;
    QVector<QPair<qint64, qint64>> gaps; // (capture frame, frames of silence inserted before it)
    // (capture frame, frames skipped (> 0) or played again (< 0)) where the monitor went on
    // elsewhere in the capture: audio lost or repeated on its way.
    QVector<QPair<qint64, qint64>> jumps;
    qint64 differsAt = -1;        // first capture frame found nowhere near in the monitor
};

// Aligns the capture in the monitor by cross-correlation, then walks both: every capture frame
// must follow in the monitor, equal within `tolerance`, either directly or after a stretch of
// silence (a gap: the device played nothing there). Where neither holds, the monitor's next frames
// are looked for within 2 s of the capture (a jump), else the walk ends there (differsAt).
Comparison compare(const QVector<float>& monitor, const QVector<float>& capture, float tolerance = 1e-6f);

} // namespace soundserver
