// SPDX-License-Identifier: GPL-3.0-or-later
#include "soundserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace soundserver {

namespace {

// Runs a private PulseAudio daemon for a test and checks what its null sink played. Server starts
// the daemon in a temporary folder, points this process's PULSE_* variables at it and puts them
// back in stop(). MonitorRecorder has parec write the sink's monitor to a raw file and loads it
// when stopped. compare() lines such a recording up with a capture, such as readFloatWav() loads,
// then walks both and notes gaps, jumps and where they part.
constexpr int kRate = 44100;

QProcessEnvironment serverEnvironment(const QString& dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("PULSE_STATE_PATH"), dir + QStringLiteral("/state"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("PULSE_SERVER"));
    return env;
}

// start() and loadSink() share this text, so a sink that comes back has the same name and format.
// loadSink() splits it at spaces: no value may contain one.
const char* const kSinkArgs = "sink_name=tl format=float32le rate=44100 channels=2";

} // namespace

Server::~Server()
{
    stop();
}

QString Server::socketPath() const
{
    return m_dir ? m_dir->path() + QStringLiteral("/native") : QString();
}

bool Server::start(QString* why)
{
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (exe.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty()) {
        *why = QStringLiteral("no sound server here: pulseaudio, pactl or parec is not installed "
                              "(packages pulseaudio, pulseaudio-utils, libasound2-plugins)");
        return false;
    }
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tlpulse-XXXXXX"));
    if (!m_dir->isValid()) {
        *why = QStringLiteral("no sound server here: cannot make its folder");
        return false;
    }
    const QString dir = m_dir->path();
    QFile conf(dir + QStringLiteral("/client.conf"));
    if (!conf.open(QIODevice::WriteOnly) || conf.write("autospawn = no\n") < 0) {
        *why = QStringLiteral("no sound server here: cannot write its client configuration");
        return false;
    }
    conf.close();
    m_daemon.setProcessEnvironment(serverEnvironment(dir));
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
    m_daemon.setStandardOutputFile(dir + QStringLiteral("/server.log"));
    // -n: none of the system's default modules (no card is looked for); a user-level daemon even
    // as root (--system would be a different, shared server).
    m_daemon.start(exe,
        {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr",
            "-L", QString::fromLatin1("module-null-sink ") + QLatin1String(kSinkArgs), "-L",
            QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socketPath()});
    if (!m_daemon.waitForStarted(10000)) {
        *why = QStringLiteral("no sound server here: pulseaudio does not start: ") + m_daemon.errorString();
        return false;
    }
    // Saved before they are overwritten: a null value records that the variable was not set, and
    // stop() then removes it instead of setting it empty. Call stop() between two starts, or the
    // values saved are the previous server's.
    m_oldServer = qgetenv("PULSE_SERVER");
    m_oldRuntime = qgetenv("PULSE_RUNTIME_PATH");
    m_oldClientConfig = qgetenv("PULSE_CLIENTCONFIG");
    m_envSet = true;
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + socketPath()).toLocal8Bit());
    qputenv("PULSE_RUNTIME_PATH", (dir + QStringLiteral("/runtime")).toLocal8Bit());
    qputenv("PULSE_CLIENTCONFIG", conf.fileName().toLocal8Bit());
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < 15000) {
        QString info;
        if (m_daemon.state() != QProcess::Running)
            break;
        // A started process does not answer yet: pactl fails until the socket is there, and the
        // sink's name shows that the null sink is loaded too.
        if (pactl({"info"}, &info) && info.contains(QStringLiteral("Default Sink: tl")))
            return true;
        QThread::msleep(100);
    }
    QFile log(dir + QStringLiteral("/server.log"));
    log.open(QIODevice::ReadOnly);
    *why = QStringLiteral("no sound server here: pulseaudio did not come up: ")
        + QString::fromLocal8Bit(log.readAll().right(600));
    stop();
    return false;
}

void Server::stop()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }
    if (m_envSet) {
        auto restore = [](const char* name, const QByteArray& old) {
            if (old.isNull())
                qunsetenv(name);
            else
                qputenv(name, old);
        };
        restore("PULSE_SERVER", m_oldServer);
        restore("PULSE_RUNTIME_PATH", m_oldRuntime);
        restore("PULSE_CLIENTCONFIG", m_oldClientConfig);
        m_envSet = false;
    }
}

bool Server::running() const
{
    return m_daemon.state() == QProcess::Running;
}

bool Server::pactl(const QStringList& args, QString* out) const
{
    // The child inherits this process's environment, so it reaches the private server only while
    // start()'s variables are set. On a timeout `out` stays untouched and QProcess's destructor
    // kills the child; when pactl itself reports an error, `out` holds its message.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(10000))
        return false;
    if (out)
        *out = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool Server::unloadSink()
{
    // Given by name, the module is unloaded in all its instances: a peer sink would go as well.
    return pactl({"unload-module", "module-null-sink"});
}

bool Server::loadSink()
{
    return pactl(QStringList {"load-module", "module-null-sink"} + QString::fromLatin1(kSinkArgs).split(' '));
}

int Server::loadPeerSink()
{
    QString out;
    if (!pactl({"load-module", "module-null-sink", "sink_name=peer", "format=float32le", "rate=44100", "channels=2"},
            &out))
        return -1;
    bool ok = false;
    // pactl prints the new module's number: "25\n" becomes 25. Any other text merged into the
    // output makes the conversion fail.
    const int module = out.trimmed().toInt(&ok);
    if (!ok)
        return -1;
    // A sink that comes later may be made the default: streams opened from now on must still go
    // to "tl".
    if (!pactl({"set-default-sink", "tl"})) {
        unloadModule(module);
        return -1;
    }
    return module;
}

bool Server::unloadModule(int module)
{
    return module >= 0 && pactl({"unload-module", QString::number(module)});
}

MonitorRecorder::~MonitorRecorder()
{
    if (m_parec.state() != QProcess::NotRunning) {
        m_parec.kill();
        m_parec.waitForFinished(5000);
    }
}

bool MonitorRecorder::start(const QString& rawPath, const QString& source)
{
    m_path = rawPath;
    m_parec.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_parec.start(QStringLiteral("parec"),
        {"-d", source, "--format=float32le", "--rate=44100", "--channels=2", "--latency-msec=20", rawPath});
    if (!m_parec.waitForStarted(10000))
        return false;
    // Recording has begun once the file has its first bytes (the sink plays silence meanwhile).
    QElapsedTimer wait;
    wait.start();
    while (QFileInfo(rawPath).size() == 0 && wait.elapsed() < 10000 && m_parec.state() == QProcess::Running)
        QThread::msleep(20);
    return QFileInfo(rawPath).size() > 0;
}

QVector<float> MonitorRecorder::stop()
{
    // A little more than the device's latency, so that the last audio has reached the monitor.
    QThread::msleep(300);
    m_parec.terminate();
    if (!m_parec.waitForFinished(5000)) {
        m_parec.kill();
        m_parec.waitForFinished(5000);
    }
    QVector<float> samples;
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return samples;
    const QByteArray all = f.readAll();
    // A frame is two 4-byte floats, and one cut off at the end is dropped: 20 bytes give 2 frames,
    // 4 samples. The bytes are copied as they are, which needs a little-endian machine.
    samples.resize(int(all.size() / 8) * 2);
    std::memcpy(samples.data(), all.constData(), size_t(samples.size()) * sizeof(float));
    return samples;
}

int silentStretches(const QVector<float>& samples, qint64 minFrames)
{
    const qint64 frames = samples.size() / 2;
    const auto silent = [&samples](qint64 f) { return samples[int(2 * f)] == 0.f && samples[int(2 * f + 1)] == 0.f; };
    qint64 first = 0, last = frames - 1;
    // If all frames are silent, `first` runs past `last`, the counting loop is skipped and the
    // result is 0.
    while (first < frames && silent(first))
        ++first;
    while (last > first && silent(last))
        --last;
    int stretches = 0;
    qint64 run = 0;
    for (qint64 f = first; f <= last; ++f) {
        if (silent(f)) {
            ++run;
            continue;
        }
        // Frame `last` is not silent, so every run is closed inside the loop. With minFrames 3,
        // silent runs of 2 and 3 frames between sounds count as one stretch. minFrames must be at
        // least 1, or each sounding frame would count.
        if (run >= minFrames)
            ++stretches;
        run = 0;
    }
    return stretches;
}

QVector<float> readFloatWav(const QString& path)
{
    QVector<float> x;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return x;
    const QByteArray all = f.readAll();
    if (all.size() < 44)
        return x;
    const uchar* p = reinterpret_cast<const uchar*>(all.constData());
    // These fixed offsets (channels, bits per sample) hold only if the fmt chunk comes first in
    // the file.
    if (qFromLittleEndian<quint16>(p + 22) != 2 || qFromLittleEndian<quint16>(p + 34) != 32)
        return x;
    int pos = 12;
    while (pos + 8 <= all.size()) {
        const quint32 size = qFromLittleEndian<quint32>(p + pos + 4);
        if (all.mid(pos, 4) == "data") {
            // The declared size is capped by the bytes really there: 1000 declared with 80 left
            // gives 10 frames.
            const qint64 n = std::min<qint64>(size, all.size() - pos - 8) / 8;
            x.resize(int(n * 2));
            std::memcpy(x.data(), all.constData() + pos + 8, size_t(n) * 8);
            break;
        }
        pos += 8 + int(size);
    }
    return x;
}

namespace {

// The monitor frame at which `capture` frames [from, from + window) fit best (left channel),
// searched from `lo` to `hi`: normalised cross-correlation.
qint64 bestLag(const QVector<float>& monitor, const QVector<float>& capture, qint64 from, qint64 window, qint64 lo,
    qint64 hi)
{
    const qint64 monitorFrames = monitor.size() / 2;
    double energy = 0;
    for (qint64 k = 0; k < window; ++k)
        energy += double(capture[int(2 * (from + k))]) * capture[int(2 * (from + k))];
    qint64 best = -1;
    double bestScore = 0;
    for (qint64 lag = std::max<qint64>(0, lo); lag <= hi && lag + window <= monitorFrames; ++lag) {
        double dot = 0, m = 0;
        for (qint64 k = 0; k < window; ++k) {
            const double a = monitor[int(2 * (lag + k))];
            dot += a * capture[int(2 * (from + k))];
            m += a * a;
        }
        // Dividing by both energies makes the score independent of volume: monitor 1, 2 against
        // capture 2, 4 gives 10 / sqrt(5 * 20) = 1. A silent window would divide by zero and
        // scores 0 instead.
        const double score = m > 0 && energy > 0 ? dot / std::sqrt(m * energy) : 0;
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return bestScore > 0.99 ? best : -1;
}

} // namespace

Comparison compare(const QVector<float>& monitor, const QVector<float>& capture, float tolerance)
{
    Comparison c;
    const qint64 monitorFrames = monitor.size() / 2;
    c.captureFrames = capture.size() / 2;
    auto loud = [](const QVector<float>& x, qint64 from) {
        for (qint64 i = from; i < x.size() / 2; ++i)
            if (std::fabs(x[int(2 * i)]) > 1e-3f)
                return i;
        return qint64(-1);
    };
    const qint64 window = 2048;
    const qint64 f0 = loud(capture, 0), m0 = loud(monitor, 0);
    // The early returns leave start and differsAt both at -1, so a caller must check start before
    // it reads differsAt as "no difference".
    if (f0 < 0 || m0 < 0 || f0 + window > c.captureFrames)
        return c;
    // The first sound of the capture lies near the first sound of the monitor.
    const qint64 lag = bestLag(monitor, capture, f0, window, m0 - 2 * kRate, m0 + 2 * kRate);
    // The monitor must have been recording before the capture's first frame: f0 = 500 found at lag
    // 300 would put that frame at -200.
    if (lag < 0 || lag - f0 < 0)
        return c;
    c.start = lag - f0;
    auto same = [&](qint64 i, qint64 j) {
        return std::fabs(capture[int(2 * i)] - monitor[int(2 * j)]) <= tolerance
            && std::fabs(capture[int(2 * i + 1)] - monitor[int(2 * j + 1)]) <= tolerance;
    };
    auto silent = [&](qint64 j) { return monitor[int(2 * j)] == 0.0f && monitor[int(2 * j + 1)] == 0.0f; };
    qint64 i = 0, j = c.start;
    while (i < c.captureFrames && j < monitorFrames) {
        if (same(i, j)) {
            ++i;
            ++j;
            continue;
        }
        qint64 z = 0;
        while (j + z < monitorFrames && silent(j + z))
            ++z;
        // The capture goes on right behind the silence. Capture A B C against monitor A 0 0 B C:
        // at i = 1, j = 1 two silent frames are counted, monitor frame 3 equals B, the gap (1, 2)
        // is noted and j becomes 3.
        if (z > 0 && j + z < monitorFrames && same(i, j + z)) {
            c.gaps.append(qMakePair(i, z));
            j += z;
            continue;
        }
        // Where in the capture does the monitor go on? 32 frames in a row identify it.
        const qint64 from = j + z;
        qint64 found = -1;
        // The scan runs upwards from 2 s before i and takes the first match, not the nearest, so
        // the audio must not repeat itself within that range.
        for (qint64 k = std::max<qint64>(0, i - 2 * kRate); k < std::min(c.captureFrames - 32, i + 2 * kRate); ++k) {
            qint64 n = 0;
            while (n < 32 && from + n < monitorFrames && same(k + n, from + n))
                ++n;
            if (n == 32) {
                found = k;
                break;
            }
        }
        if (found < 0 || found == i)
            break;
        if (z > 0)
            c.gaps.append(qMakePair(i, z));
        // Frames far below hearing (the ends of a fade into or out of silence) cannot be told
        // from the silence around them: skipping or meeting them again there is no jump.
        bool inaudible = true;
        for (qint64 k = std::min(i, found); k < std::max(i, found) && inaudible; ++k)
            inaudible = std::fabs(capture[int(2 * k)]) < 1e-4f && std::fabs(capture[int(2 * k + 1)]) < 1e-4f;
        // The sign tells the kind: i = 1000 and found = 1220 give +220 frames skipped, found = 780
        // gives -220 played again.
        if (!inaudible)
            c.jumps.append(qMakePair(i, found - i));
        i = found;
        // j never moves back, and the 32 frames just matched carry it forward, so the walk ends
        // even when i jumps back.
        j = from;
    }
    // Frames skipped by a forward jump are counted in here too, so a full count alone does not
    // prove that all were heard.
    c.matched = i; // the walk's end: the whole capture when nothing differed
    // Also the case when the monitor ends first: 1000 capture frames against 990 monitor frames
    // from c.start on give 990.
    if (i < c.captureFrames)
        c.differsAt = i;
    return c;
}

} // namespace soundserver
