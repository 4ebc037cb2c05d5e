// SPDX-License-Identifier: GPL-3.0-or-later
// Playback cost, picture/sound alignment and memory, measured on the program's own main window
// (the start-up path the program takes: main.qml with every panel and the real controllers). A
// 20 s song with pictures (25 and 30 fps) plays on the no-sound device in real time at tempo 80 %
// and 125 %, key +3, HQ and EHQ, driven by the view's own timer. Prints the CPU time per second of
// playback (cores) against ffplay with picture and its rubberband filter at tempo 80 %, key +3,
// measured paired (ffplay, HQ, EHQ in turn, three rounds; min and median), and the offset between
// the audio heard (the device's played sample frame) and the picture presented last (positive:
// the picture lags the sound). Then the largest resident size over 5 s of playback of a 720p and
// of a CD+G working pair, each in a fresh process, split into anonymous and file-backed memory
// and the heap in use, and below each row where it lies (see MemoryWhere) and the largest resident
// size of ffplay with picture and rubberband playing the same pair. Above them the floor: a bare Qt
// Quick widget of the main window's size (a dark fill and a rectangle changing 25 times a second
// over the picture's place) in a fresh process of the bench, on the same scene graph backend: what
// the toolkit and the graphics driver hold for such a window before anything of ours.
//
// The scene graph backend is chosen as the program chooses it (the software renderer where OpenGL
// runs on the processor) unless QT_QUICK_BACKEND is set: QT_QUICK_BACKEND=software, or empty for
// OpenGL. The first line says which drew the view.
//
// Options:
//   --memory-only   the memory table alone (with --rounds N: N fresh sessions of each song)
//   --stand-in      plays through the tests' bare player view instead of the main window: the
//                   difference between the two runs is what the main view's drawing costs
//   --rounds N      paired rounds of the CPU comparison (default 3)
//   --cpu-only      the paired CPU comparison alone (no live edits, offsets or memory)
//   --load          the sound server under load alone
//   --hd            the 720p sessions and the memory table alone
//
// The 720p sessions: a 720p working pair (made by our converter from a generated 60 s source)
// played in fresh sessions at tempo 100 %, key +3, each paired with ffplay on the same pair
// (picture and rubberband at key +3) just before it: the cores of each, the GUI thread's share of
// ours, its page faults a second (a picture written into freshly mapped memory faults its pages
// in), the new pictures it showed a second and the ratio, one line a session (--rounds N sessions, default 3), then min / median / max
// of the ratios and how many sessions lay above the target.
//
// The C library's allocator settings can be tried without a build through its environment
// (MALLOC_ARENA_MAX, MALLOC_MMAP_THRESHOLD_), which the memory table's processes inherit; each
// row's CPU figure shows what a setting costs the playback.
//
// The offsets are measured twice side by side: on the no-sound device (against its played sample
// frame, which is what it plays) and through a real sound server (a private PulseAudio daemon with
// a null sink, started by the bench): there against what the sink's monitor received at that
// moment, with the output latency the clock compensated. Then (--load, or with everything else)
// a 3-minute song on the server with a CPU hog on every core: the monitor's dropouts against the
// capture and the push stream's headroom (audio queued ahead of the device, at its lowest).
//
// Before that, live edits on the no-sound device's manual clock, measured on its capture: 20
// alternating tempo changes (80 % / 125 %) within 2 s of a 4 s tone, the length heard against the
// length the tempo history predicts (and against one change to the last tempo, the stretcher's
// own offset); and key changes during a note sequence, the largest deviation of a note from its
// target (cent) from 50 ms and from 150 ms after each change.
#include "playerfixtures.h"
#include "soundserver.h"
#include "testenv.h"
#include "timedmonitor.h"

#include "base/cglobals.h"
#include "program/applicationstartup.h"
#include "app/ui/quickwidget.h"
#include "app/ui/scenegraphchoice.h"
#include "conversion/avtompgwav.h"
#include "conversion/decodemp3cdg.h"
#include "kts/kts.h"
#include "mediamaker.h"
#include "platform/bass/bass.h"
#include "player/bassaudiooutput.h"
#include "player/cframebuffer.h"
#include "player/ui/playcontroller.h"
#include "player/ui/videoframeprovider.h"
#include "player/ui/waveformrectangle.h"

#include <QAbstractVideoSurface>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

class StampSurface : public QAbstractVideoSurface
{
public:
    QList<QVideoFrame::PixelFormat> supportedPixelFormats(QAbstractVideoBuffer::HandleType) const override
    {
        return {QVideoFrame::Format_YUV420P};
    }
    bool present(const QVideoFrame& frame) override
    {
        lastStamp = playerfix::readStamp(frame);
        return true;
    }
    int lastStamp = -1;
};

double cpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QVector<float> readCaptureLeft(const QString& path)
{
    const QVector<float> stereo = soundserver::readFloatWav(path);
    QVector<float> x;
    x.reserve(stereo.size() / 2);
    for (int i = 0; i + 1 < stereo.size(); i += 2)
        x << stereo[i];
    return x;
}

double audibleSeconds(const QVector<float>& x, int* firstOut = nullptr)
{
    int first = -1, last = -1;
    for (int i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > 0.01f) {
            if (first < 0)
                first = i;
            last = i;
        }
    if (firstOut)
        *firstOut = first;
    return first < 0 ? 0 : double(last - first + 1) / 44100.0;
}

double toneFrequency(const QVector<float>& x, int from, int to)
{
    from = std::max(from, 1);
    to = std::min(to, int(x.size()));
    double first = -1, last = -1;
    int crossings = 0;
    for (int i = from; i < to; ++i)
        if (x[i - 1] < 0 && x[i] >= 0) {
            const double t = (i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    return crossings < 10 || last <= first ? 0 : double(crossings - 1) * 44100.0 / (last - first);
}

// The live-edit figures on the player `ctl` (manual clock, capture to `cap`).
struct LiveFigures
{
    double predicted = 0, offChanges = 0, offOnce = 0;
    double worst50 = 0, worst150 = 0;
};

void startCapture(PlayController* ctl, const QString& path)
{
    TL_Shutdown();
    qputenv("TUNELANCE_CAPTURE_WAV", path.toLocal8Bit());
    ctl->audioOutput()->init(44100);
    TL_NullDeviceSetManualClock(TRUE);
}

QVector<float> endCapture(PlayController* ctl, const QString& path)
{
    TL_Shutdown();
    qunsetenv("TUNELANCE_CAPTURE_WAV");
    ctl->audioOutput()->init(44100);
    return readCaptureLeft(path);
}

// Plays `song` from the start with tempo changes every 80 ms after 120 ms; returns heard - predicted.
double tempoRun(PlayController* ctl, QObject* root, const QString& song, const QString& cap,
    const QList<double>& tempos, double* predictedOut)
{
    startCapture(ctl, cap);
    if (!ctl->openMediaFiles(song, QString()))
        return 1e9;
    QObject* timer = root->findChild<QObject*>(QStringLiteral("m_qmlTimer"));
    ctl->executeShortcut(QStringLiteral("space_play"), 0);
    timer->setProperty("running", false);
    double heardMs = 0;
    auto tick = [&] {
        TL_NullDeviceAdvanceMs(40);
        heardMs += 40;
        ctl->onVideoTimerTimeout1();
    };
    QVector<QPair<double, double>> history {{0.0, 100.0}};
    for (int i = 0; i < 3; ++i)
        tick();
    for (double t : tempos) {
        ctl->setTempoUndoRedo(float(t));
        history << qMakePair(heardMs, t);
        tick();
        tick();
    }
    for (int n = 0; n < 1000 && ctl->isPlaying(); ++n)
        tick();
    const QVector<float> x = endCapture(ctl, cap);
    double done = 0, predicted = 0;
    for (int i = 0; i + 1 < history.size(); ++i) {
        const double d = (history[i + 1].first - history[i].first) / 1000.0;
        done += d * history[i].second / 100.0;
        predicted += d;
    }
    predicted += (4.0 - done) * 100.0 / history.last().second;
    *predictedOut = predicted;
    return audibleSeconds(x) - predicted;
}

LiveFigures liveFigures(PlayController* ctl, QObject* root, const QString& dir)
{
    LiveFigures r;
    const QString tone = dir + "/live_tone.wav";
    playerfix::makeToneWav(tone, 44100, 4.0, 440, 660);
    QList<double> tempos;
    for (int i = 0; i < 20; ++i)
        tempos << (i % 2 == 0 ? 80.0 : 125.0);
    double predictedOnce = 0;
    QFile::copy(tone, dir + "/live1_a.wav");
    r.offChanges = tempoRun(ctl, root, dir + "/live1_a.wav", dir + "/cap1.wav", tempos, &r.predicted);
    QFile::copy(tone, dir + "/live2_a.wav");
    r.offOnce = tempoRun(ctl, root, dir + "/live2_a.wav", dir + "/cap2.wav", {tempos.last()}, &predictedOnce);
    ctl->setTempoUndoRedo(100.0f);

    // Key changes (+1 / -1 semitone steps) every 440 ms over 0.6 s notes.
    const double notes[] = {440.0, 493.883, 523.251, 587.330, 659.255, 587.330, 523.251, 493.883};
    const qint64 perNote = qint64(0.6 * 44100);
    const QString seq = dir + "/live3_a.wav";
    playerfix::makeWav(seq, 44100, 2, perNote * 8, [&](qint64 i, int) {
        return qint16(std::lround(8000 * std::sin(2 * M_PI * notes[i / perNote] * double(i % perNote) / 44100)));
    });
    const QString cap = dir + "/cap3.wav";
    startCapture(ctl, cap);
    if (!ctl->openMediaFiles(seq, QString()))
        return r;
    root->findChild<QObject*>(QStringLiteral("m_qmlTimer"))->setProperty("running", false);
    ctl->executeShortcut(QStringLiteral("space_play"), 0);
    root->findChild<QObject*>(QStringLiteral("m_qmlTimer"))->setProperty("running", false);
    const double keys[] = {1, 2, 3, 2, 1, 0, -1, -2, -1, 0};
    QVector<QPair<double, double>> history {{0.0, 0.0}};
    double heardMs = 0;
    int change = 0;
    for (int n = 1; n < 1000 && ctl->isPlaying(); ++n) {
        TL_NullDeviceAdvanceMs(40);
        heardMs += 40;
        ctl->onVideoTimerTimeout1();
        if (n % 11 == 0 && change < 10) {
            ctl->setPitchUndoRedo(float(keys[change++]));
            history << qMakePair(heardMs, double(ctl->key()));
        }
    }
    const QVector<float> x = endCapture(ctl, cap);
    int first = 0;
    audibleSeconds(x, &first);
    const double start = double(std::max(0, first)) / 44100.0;
    for (double settle : {0.05, 0.15}) {
        double worst = 0;
        for (int h = 0; h < history.size(); ++h) {
            const double from = history[h].first / 1000.0 + settle;
            const double to = h + 1 < history.size() ? history[h + 1].first / 1000.0 - 0.002 : x.size() / 44100.0;
            for (int note = 0; note < 8; ++note) {
                const double a = std::max(from, start + note * 0.6 + 0.05);
                const double b = std::min(to, start + (note + 1) * 0.6 - 0.05);
                if (b - a < 0.1)
                    continue;
                const double f = toneFrequency(x, int(a * 44100), int(b * 44100));
                const double target = notes[note] * std::pow(2.0, history[h].second / 12.0);
                worst = std::max(worst, f > 0 ? std::fabs(1200.0 * std::log2(f / target)) : 1e9);
            }
        }
        (settle < 0.1 ? r.worst50 : r.worst150) = worst;
    }
    ctl->setPitchUndoRedo(0.0f);
    return r;
}

struct PlaybackFigures
{
    bool ok = false;
    double cores = 0, mean = 0, p5 = 0, p95 = 0;
    double latency = 0; // ms the clock left out as still in the device (mean)
    int dropouts = 0;   // on the server: silent or lost stretches in the monitor
    double guiCores = 0; // the GUI thread's part of cores
    double faults = 0;   // page faults a second (the process's minor faults)
    double pictures = 0; // new pictures the view's provider took a second
};

// The view's picture provider, when the figures above are to count its new pictures.
VideoFrameProvider* g_provider = nullptr;

// Minor page faults of the process so far.
double minorFaults()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_minflt);
}

// CPU time of the calling thread (s).
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Starts the output afresh on the current device, capturing to `capture` (empty: none). A stream
// to the server stalls for about 0.4 s after it starts; the program starts its output at start-up,
// long before a song plays, so the bench waits that out too.
void restartOutput(QApplication& app, PlayController* ctl, const QString& capture)
{
    TL_Shutdown();
    if (capture.isEmpty())
        qunsetenv("TUNELANCE_CAPTURE_WAV");
    else
        qputenv("TUNELANCE_CAPTURE_WAV", capture.toLocal8Bit());
    ctl->audioOutput()->init(44100);
    if (TL_GetActiveDevice() > 0) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1000)
            app.processEvents(QEventLoop::AllEvents, 20);
    }
}

// Picture offsets against the monitor: each sample is (steady ns, picture time in s); the
// monitor's frame at that moment is mapped to the stream's frame through the capture (the
// stream started at frame 0 and the capture holds it back to back).
bool offsetsOnMonitor(const soundserver::TimedMonitor& monitor, const QString& capture,
    const std::vector<std::pair<int64_t, double>>& samples, std::vector<double>& offsets, int* dropouts)
{
    const QVector<float> played = soundserver::readFloatWav(capture);
    const soundserver::Comparison c = soundserver::compare(monitor.samples(), played);
    if (c.start < 0)
        return false;
    *dropouts = c.gaps.size() + c.jumps.size() + (c.differsAt >= 0 ? 1 : 0);
    // Monitor frame -> capture frame: silence the device played holds the capture still, a lost
    // stretch moves it on. Events in capture order, a silence before a loss at the same frame.
    struct Event
    {
        qint64 frame;
        int kind; // 0 silence, 1 lost
        qint64 length;
        bool operator<(const Event& o) const { return frame != o.frame ? frame < o.frame : kind < o.kind; }
    };
    std::vector<Event> events;
    for (const auto& g : c.gaps)
        events.push_back({g.first, 0, g.second});
    for (const auto& j : c.jumps)
        events.push_back({j.first, 1, j.second});
    std::sort(events.begin(), events.end());
    auto captureFrame = [&](double m) {
        double offset = double(c.start); // monitor frame - capture frame
        for (const Event& e : events) {
            const double at = double(e.frame) + offset;
            if (m < at)
                break;
            if (e.kind == 0) {
                if (m < at + double(e.length))
                    return double(e.frame);
                offset += double(e.length);
            } else {
                offset -= double(e.length);
            }
        }
        return m - offset;
    };
    for (const auto& s : samples) {
        const double m = monitor.framesAt(s.first);
        if (m >= 0)
            offsets.push_back((captureFrame(m) / 44100.0 - s.second) * 1000.0);
    }
    return !offsets.empty();
}

// Plays the pair for 7 s (after 1 s to settle) at the given tempo, key +3 and quality, sampling
// the offset every 5 ms.
PlaybackFigures measurePlayback(QApplication& app, PlayController* ctl, StampSurface& surface, const QString& wav,
    const QString& mpg, int fps, double tempo, bool ehq, soundserver::TimedMonitor* monitor = nullptr)
{
    PlaybackFigures r;
    std::vector<std::pair<int64_t, double>> pictures; // on the server: (steady ns, picture time)
    double latencySum = 0;
    int latencyCount = 0;
    surface.lastStamp = -1;
    // The player removes a working pair when it closes it: every case plays its own copy.
    static int run = 0;
    ++run;
    const QString base = QFileInfo(wav).absolutePath() + QStringLiteral("/run%1").arg(run);
    const QString a = base + "_a.wav", v = base + "_v.mpg";
    auto idx = [](const QString& m) { return m.left(m.size() - 4) + QStringLiteral(".idx"); };
    if (!QFile::copy(wav, a) || !QFile::copy(mpg, v) || !QFile::copy(idx(mpg), idx(v)) || !ctl->openMediaFiles(a, v)) {
        std::fprintf(stderr, "cannot open the song\n");
        return r;
    }
    ctl->setTempoUndoRedo(float(tempo));
    ctl->setPitchUndoRedo(3.0f);
    ctl->setEhqHqRedo(ehq);
    ctl->executeShortcut(QStringLiteral("space_play"), 0);
    const double t = ctl->tempoFactor();
    std::vector<double> offsets;
    QElapsedTimer wall;
    double cpu0 = 0, gui0 = 0, faults0 = 0;
    int pictures0 = 0;
    bool measuring = false;
    QTimer sampler;
    sampler.setInterval(5);
    QEventLoop loop;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double elapsed = wall.elapsed() / 1000.0;
        if (!measuring && elapsed >= 1.0) {
            measuring = true;
            cpu0 = cpuSeconds();
            gui0 = threadCpuSeconds();
            faults0 = minorFaults();
            pictures0 = g_provider ? g_provider->picturesTaken() : 0;
            wall.restart();
            return;
        }
        if (!measuring || surface.lastStamp < 0)
            return;
        const double picture = double(surface.lastStamp) * t / fps;
        latencySum += TL_GetOutputLatency() * 1000.0;
        ++latencyCount;
        if (monitor) {
            pictures.emplace_back(steadyNs(), picture);
        } else {
            const double audio = double(ctl->audioOutput()->playedSampleFrame()) / 44100.0;
            offsets.push_back((audio - picture) * 1000.0);
        }
        if (elapsed >= 7.0)
            loop.quit();
    });
    wall.start();
    sampler.start();
    loop.exec();
    sampler.stop();
    r.cores = (cpuSeconds() - cpu0) / (wall.elapsed() / 1000.0);
    r.guiCores = (threadCpuSeconds() - gui0) / (wall.elapsed() / 1000.0);
    r.faults = (minorFaults() - faults0) / (wall.elapsed() / 1000.0);
    r.pictures = g_provider ? (g_provider->picturesTaken() - pictures0) / (wall.elapsed() / 1000.0) : 0;
    ctl->stop();
    app.processEvents();
    r.latency = latencyCount ? latencySum / latencyCount : 0;
    if (monitor) {
        const QString capture = qEnvironmentVariable("TUNELANCE_CAPTURE_WAV");
        restartOutput(app, ctl, QString()); // completes the capture
        if (!offsetsOnMonitor(*monitor, capture, pictures, offsets, &r.dropouts))
            return r;
    }
    if (offsets.empty())
        return r;
    std::sort(offsets.begin(), offsets.end());
    for (double o : offsets)
        r.mean += o;
    r.mean /= double(offsets.size());
    r.p5 = offsets[offsets.size() / 20];
    r.p95 = offsets[offsets.size() * 19 / 20];
    r.ok = true;
    return r;
}

// A 3-minute song played on the sound server with a CPU hog on every core: the monitor against
// the capture (silent or lost stretches) and the push stream's headroom, the audio queued ahead of
// the device (what is available less what the device already holds), at its lowest and its median.
bool serverUnderLoad(QApplication& app, PlayController* ctl, const QString& dir)
{
    QString why;
    soundserver::Server server;
    if (!server.start(&why)) {
        std::printf("\nsound server under load: not measured (%s)\n", qPrintable(why));
        return true;
    }
    const QString song = dir + QStringLiteral("/load_a.wav");
    if (!playerfix::makeToneWav(song, 44100, 180.0, 440, 660))
        return false;
    const QByteArray wasAudio = qgetenv("TUNELANCE_AUDIO");
    qunsetenv("TUNELANCE_AUDIO");
    const QString capture = dir + QStringLiteral("/load_capture.wav");
    restartOutput(app, ctl, capture);
    bool ok = TL_GetActiveDevice() > 0;
    soundserver::MonitorRecorder monitor;
    ok = ok && monitor.start(dir + QStringLiteral("/load_monitor.raw")) && ctl->openMediaFiles(song, QString());
    std::vector<std::unique_ptr<QProcess>> hogs;
    const int cores = std::max(1, QThread::idealThreadCount());
    for (int i = 0; ok && i < cores; ++i) {
        hogs.emplace_back(new QProcess);
        hogs.back()->start(QStringLiteral("sh"), {"-c", "while :; do :; done"});
    }
    std::vector<double> headroom;
    double latency = 0, lowestAt = 0;
    if (ok) {
        ctl->executeShortcut(QStringLiteral("space_play"), 0);
        QElapsedTimer wall;
        wall.start();
        // From 1 s after the sound started to 2 s before the end, where the queue runs out by design.
        const double endSeconds = double(ctl->songEnd()) / ctl->frameRate() - 2.0;
        while (ctl->isPlaying() && wall.elapsed() < 240000) {
            app.processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(5);
            latency = TL_GetOutputLatency();
            const double queued = double(ctl->audioOutput()->dataAvailable()) / (2 * 4 * 44100.0);
            const double at = double(ctl->audioOutput()->playedSampleFrame()) / 44100.0;
            if (at > 1.0 && at < endSeconds) {
                headroom.push_back((queued - latency) * 1000.0);
                if (headroom.back() <= *std::min_element(headroom.begin(), headroom.end()))
                    lowestAt = at;
            }
        }
    }
    for (auto& h : hogs) {
        h->kill();
        h->waitForFinished(5000);
    }
    const QVector<float> heard = monitor.stop();
    restartOutput(app, ctl, QString()); // completes the capture
    if (!wasAudio.isNull())
        qputenv("TUNELANCE_AUDIO", wasAudio);
    restartOutput(app, ctl, QString());
    const QVector<float> played = soundserver::readFloatWav(capture);
    const soundserver::Comparison c = soundserver::compare(heard, played);
    std::printf("\nsound server under load (%d CPU hogs), 3-minute song at tempo 100 %%:\n", cores);
    if (!ok || c.start < 0 || headroom.empty()) {
        std::printf("not measured (the song did not play on the server)\n");
        return false;
    }
    std::sort(headroom.begin(), headroom.end());
    QString gaps;
    for (const auto& g : c.gaps)
        gaps += QStringLiteral(" %1 ms at %2 s;").arg(g.second * 1000.0 / 44100, 0, 'f', 1).arg(g.first / 44100.0, 0, 'f', 2);
    for (const auto& j : c.jumps)
        gaps += QStringLiteral(" %1 ms lost at %2 s;").arg(j.second * 1000.0 / 44100, 0, 'f', 1).arg(j.first / 44100.0, 0, 'f', 2);
    std::printf("played %.1f s; monitor matches the capture up to %.1f s; silent or lost stretches: %d%s\n",
        c.captureFrames / 44100.0, c.matched / 44100.0, int(c.gaps.size() + c.jumps.size()), qPrintable(gaps));
    std::printf("push stream headroom (ms queued ahead of the device): lowest %.1f (at %.1f s of the song),"
                " 1st percentile %.1f, median %.1f; device latency %.1f ms\n",
        headroom.front(), lowestAt, headroom[headroom.size() / 100], headroom[headroom.size() / 2], latency * 1000);
    return true;
}

// Starts ffplay on `file` for `seconds` with picture and its rubberband filter, its audio on SDL's
// dummy driver; false without a display.
bool startFfplay(QProcess& p, const QString& file, double tempo, double pitch, double seconds)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffplay"),
        {"-hide_banner", "-loglevel", "error", "-autoexit", "-t", QString::number(seconds), "-af",
            QStringLiteral("rubberband=tempo=%1:pitch=%2").arg(tempo).arg(pitch, 0, 'f', 6), "-vf",
            QStringLiteral("setpts=PTS/%1").arg(tempo), file});
    return p.waitForStarted(10000);
}

// CPU of ffplay (cores) playing `file` for `seconds` with the rubberband filter; 0 when it cannot run.
double ffplayCores(const QString& file, double tempo, double pitch, double seconds)
{
    QProcess p;
    rusage before {};
    getrusage(RUSAGE_CHILDREN, &before);
    QElapsedTimer wall;
    wall.start();
    if (!startFfplay(p, file, tempo, pitch, seconds))
        return 0;
    if (!p.waitForFinished(int(seconds * 1000 / tempo) + 30000) || p.exitCode() != 0)
        return 0;
    rusage after {};
    getrusage(RUSAGE_CHILDREN, &after);
    auto sec = [](const rusage& u) {
        return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    return (sec(after) - sec(before)) / (wall.elapsed() / 1000.0);
}

// The largest resident size (MB) of ffplay over `seconds` of playing `file` at tempo 80 %, key +3,
// read every 100 ms as ours is; 0 when it cannot run.
double ffplayResidentMb(const QString& file, double seconds)
{
    QProcess p;
    if (!startFfplay(p, file, 0.8, std::pow(2.0, 3.0 / 12.0), seconds))
        return 0;
    QFile status(QStringLiteral("/proc/%1/status").arg(p.processId()));
    double peak = 0;
    while (!p.waitForFinished(100)) {
        if (!status.open(QIODevice::ReadOnly))
            break;
        for (const QByteArray& l : status.readAll().split('\n'))
            if (l.startsWith("VmRSS:"))
                peak = std::max(peak, l.mid(6).simplified().split(' ').value(0).toDouble() / 1024.0);
        status.close();
    }
    p.waitForFinished(int(seconds * 1000) + 30000);
    return p.exitCode() == 0 ? peak : 0;
}

// Resident memory by where it lies (MB), from /proc/self/smaps: the allocator's main heap, other
// anonymous mappings (the other threads' allocator arenas and stacks, large allocations), the main
// thread's stack, and file-backed pages split into the OpenGL driver with its shader compiler, Qt,
// and the rest (the largest named); plus what the allocator holds free (taken from the system but
// not in use, so resident for nothing) and the number of its arenas (one per thread that
// allocated, up to the allocator's limit).
struct MemoryWhere
{
    double mainHeap = 0, otherAnon = 0, stacks = 0, glFiles = 0, qtFiles = 0, otherFiles = 0;
    double mallocFree = 0;
    int arenas = 0;
    // The largest file-backed mappings by resident size (name, MB).
    QVector<QPair<QString, double>> topFiles;
};

struct MemoryFigures
{
    double rss = 0, anon = 0, file = 0, heap = 0;
    MemoryWhere where;
    // Where the heap goes: in use before the song was opened, after opening it (before play), and
    // the decoded-picture cache at the peak with its number of pictures.
    double heapIdle = 0, heapOpen = 0, cache = 0;
    // CPU over the playback (cores), without the bench's own reading of /proc; new pictures shown a second.
    double cores = 0, picturesPerSecond = 0;
    int pictureBuffers = 0; // the most the view's picture pool held
    int pictures = 0;
};

// Resident memory now, from /proc/self/smaps_rollup, and the heap in use from the allocator.
MemoryFigures memoryNow()
{
    MemoryFigures m;
    QFile f(QStringLiteral("/proc/self/smaps_rollup"));
    if (f.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (const QByteArray& l : lines) {
            const QList<QByteArray> w = l.simplified().split(' ');
            if (w.size() < 2)
                continue;
            const double mb = w[1].toDouble() / 1024.0;
            if (w[0] == "Rss:")
                m.rss = mb;
            else if (w[0] == "Anonymous:")
                m.anon = mb;
        }
    }
    m.file = m.rss - m.anon;
    const struct mallinfo2 mi = mallinfo2();
    m.heap = double(mi.uordblks + mi.hblkhd) / (1024.0 * 1024.0);
    return m;
}

// Where the resident memory lies now (see MemoryWhere).
MemoryWhere memoryWhere()
{
    MemoryWhere w;
    QFile f(QStringLiteral("/proc/self/smaps"));
    QMap<QString, double> files;
    if (f.open(QIODevice::ReadOnly)) {
        QString name;
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (const QByteArray& l : lines) {
            const QList<QByteArray> words = l.simplified().split(' ');
            if (words.isEmpty() || words[0].isEmpty())
                continue;
            if (!words[0].endsWith(':')) {
                // A mapping's header: address range, permissions, offset, device, inode, name.
                name = words.size() >= 6 ? QString::fromUtf8(words[5]) : QString();
                continue;
            }
            if (words[0] != "Rss:" || words.size() < 2)
                continue;
            const double mb = words[1].toDouble() / 1024.0;
            if (name == QLatin1String("[heap]"))
                w.mainHeap += mb;
            else if (name.startsWith(QLatin1String("[stack")))
                w.stacks += mb;
            else if (name.isEmpty() || name.startsWith('['))
                w.otherAnon += mb;
            else {
                const QString base = QFileInfo(name).fileName();
                if (base.startsWith(QLatin1String("libLLVM")) || base.contains(QLatin1String("_dri"))
                    || base.startsWith(QLatin1String("libGL")) || base.startsWith(QLatin1String("libgallium"))
                    || base.startsWith(QLatin1String("libEGL")) || base.startsWith(QLatin1String("libglapi")))
                    w.glFiles += mb;
                else if (base.startsWith(QLatin1String("libQt5")) || name.contains(QLatin1String("/qt5/")))
                    w.qtFiles += mb;
                else
                    w.otherFiles += mb;
                files[base] += mb;
            }
        }
    }
    QVector<QPair<QString, double>> all;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        all << qMakePair(it.key(), it.value());
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    w.topFiles = all.mid(0, 8);
    const struct mallinfo2 mi = mallinfo2();
    w.mallocFree = double(mi.fordblks) / (1024.0 * 1024.0);
    // The number of arenas, from the allocator's own report.
    char* text = nullptr;
    size_t size = 0;
    if (FILE* out = open_memstream(&text, &size)) {
        malloc_info(0, out);
        std::fclose(out);
        const QByteArray xml(text, int(size));
        w.arenas = int(xml.count("<heap nr="));
        std::free(text);
    }
    return w;
}

// The largest resident size over 5 s of playback of the pair at tempo 80 %, key +3, EHQ.
MemoryFigures memoryWhilePlaying(QApplication& app, PlayController* ctl, const QString& wav, const QString& mpg)
{
    MemoryFigures peak;
    const double heapIdle = memoryNow().heap;
    if (!ctl->openMediaFiles(wav, mpg))
        return peak;
    app.processEvents();
    const double heapOpen = memoryNow().heap;
    ctl->setTempoUndoRedo(80.0f);
    ctl->setPitchUndoRedo(3.0f);
    ctl->setEhqHqRedo(true);
    ctl->executeShortcut(QStringLiteral("space_play"), 0);
    QEventLoop loop;
    QTimer sampler;
    sampler.setInterval(100);
    QElapsedTimer wall;
    wall.start();
    int buffers = 0;
    double samplingCpu = 0; // the bench's own reading of /proc, left out of the CPU figure
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double cpuBefore = cpuSeconds();
        MemoryFigures m = memoryNow();
        if (m.rss > peak.rss) {
            m.where = memoryWhere();
            CFrameBuffer* cache = CFrameBuffer::getInstance();
            m.cache = double(cache->bytesHeld()) / (1024.0 * 1024.0);
            m.pictures = cache->itemCount();
            peak = m;
        }
        if (g_provider)
            buffers = std::max(buffers, g_provider->pictureBuffers());
        samplingCpu += cpuSeconds() - cpuBefore;
        if (wall.elapsed() > 5000)
            loop.quit();
    });
    const double cpu0 = cpuSeconds();
    const int pictures0 = g_provider ? g_provider->picturesTaken() : 0;
    sampler.start();
    loop.exec();
    peak.picturesPerSecond = g_provider ? (g_provider->picturesTaken() - pictures0) / (wall.elapsed() / 1000.0) : 0;
    const double cores = (cpuSeconds() - cpu0 - samplingCpu) / (wall.elapsed() / 1000.0);
    ctl->stop();
    app.processEvents();
    peak.cores = cores;
    peak.pictureBuffers = buffers;
    peak.heapIdle = heapIdle;
    peak.heapOpen = heapOpen;
    return peak;
}

// Heap (MB) one time-stretch instance holds for stereo 44.1 kHz after it has produced a second of
// output, in the player's settings for HQ or EHQ.
double ktsInstanceHeap(bool ehq)
{
    const KtsReadCallback silence = [](float** planes, long frames, void*) -> long {
        for (int c = 0; c < 2; ++c)
            std::fill(planes[c], planes[c] + frames, 0.0f);
        return frames;
    };
    const double before = memoryNow().heap;
    void* kts = KtsCreate(ehq ? kKtsLambda3 : kKtsLambdaPreview, kKtsQualityBest, 2, 44100.0f, silence, nullptr);
    if (!kts)
        return 0;
    KtsSetProperty(kKtsPropertyTimeFactor, kts, 1.25);
    KtsSetProperty(kKtsPropertyPitchFactor, kts, std::pow(2.0, 3.0 / 12.0));
    std::vector<float> l(4410), r(4410);
    float* out[2] = {l.data(), r.data()};
    for (int i = 0; i < 10; ++i)
        KtsProcess(out, 4410, kts);
    const double held = memoryNow().heap - before;
    KtsDestroy(kts);
    return held;
}

// The view the player plays through: the program's main window, built by the program's own
// start-up, or (--stand-in) the tests' bare player view, which is never shown, so that nothing is
// drawn and only the player's own work is counted.
bool g_standIn = false;

struct View
{
    std::unique_ptr<QuickWidget> window;
    QObject* root = nullptr;
    VideoFrameProvider* provider = nullptr;
};

View openView()
{
    View v;
    if (g_standIn) {
        qmlRegisterType<VideoFrameProvider>("VideoGL", 1, 0, "VideoFrameProvider");
        qmlRegisterType<WaveFormRectangle>("WFRectangle", 1, 0, "WaveFormRectangle");
        v.window.reset(new QuickWidget());
        v.window->setSource(QUrl::fromLocalFile(QStringLiteral(TL_PLAYER_ROOT_QML)));
        if (!v.window->rootObject()) {
            std::fprintf(stderr, "cannot load the player view\n");
            return View();
        }
        setMainWindow(v.window.get());
    } else {
        QCoreApplication::setApplicationName(QStringLiteral("Tunelance"));
        v.window = ApplicationStartup::start({});
        if (!v.window || !QTest::qWaitForWindowExposed(v.window.get(), 30000)) {
            std::fprintf(stderr, "cannot show the main window\n");
            return View();
        }
    }
    SceneGraphChoice::afterFirstWindow();
    v.root = v.window->rootObject();
    v.provider = v.root->findChild<VideoFrameProvider*>(QStringLiteral("provider"));
    if (!v.provider) {
        std::fprintf(stderr, "the view has no picture provider\n");
        return View();
    }
    return v;
}

void closeView(View& v)
{
    PlayController::getInstance()->shutdown();
    if (!g_standIn)
        ApplicationStartup::shutdown();
    else
        setMainWindow(nullptr);
    v.window.reset();
}

// The scene graph backend drawing the view, and the window's size.
QString viewDescription(const View& v)
{
    if (g_standIn)
        return QStringLiteral("the tests' bare player view, not shown (nothing drawn)");
    QString api = QStringLiteral("unknown");
    if (QQuickWindow* w = v.window->quickWindow())
        if (QSGRendererInterface* r = w->rendererInterface())
            api = r->graphicsApi() == QSGRendererInterface::Software ? QStringLiteral("software")
                : r->graphicsApi() == QSGRendererInterface::OpenGL   ? QStringLiteral("OpenGL")
                                                                     : QStringLiteral("other");
    return QStringLiteral("the main window (%1x%2), %3 scene graph")
        .arg(v.window->width())
        .arg(v.window->height())
        .arg(api);
}

// The second and third lines of a memory row: where the memory lies, the largest files.
void printWhere(const MemoryWhere& w)
{
    std::printf("\n%28s where: main heap %.1f, other anonymous %.1f (allocator free %.1f in %d arenas), main stack %.1f;"
                " files: OpenGL driver %.1f, Qt %.1f, other %.1f\n",
        "", w.mainHeap, w.otherAnon, w.mallocFree, w.arenas, w.stacks, w.glFiles, w.qtFiles, w.otherFiles);
    std::printf("%28s largest files:", "");
    for (const auto& file : w.topFiles)
        std::printf(" %s %.1f", qPrintable(file.first), file.second);
    std::printf("\n");
}

// Child mode: open the view, play the pair (if any) and print the largest figures.
int memoryChild(QApplication& app, const QString& wav, const QString& mpg)
{
    View view = openView();
    if (!view.root)
        return 1;
    PlayController* ctl = PlayController::getInstance();
    StampSurface surface;
    view.provider->setVideoSurface(&surface);
    g_provider = view.provider;
    MemoryFigures m = wav.isEmpty() ? memoryNow() : memoryWhilePlaying(app, ctl, wav, mpg);
    if (wav.isEmpty())
        m.where = memoryWhere();
    closeView(view);
    if (m.rss <= 0)
        return 1;
    std::printf("%8.1f %8.1f %8.1f %8.1f", m.rss, m.anon, m.file, m.heap);
    if (!wav.isEmpty())
        std::printf("   heap: %.1f idle, %.1f opened; cache %.1f (%d pictures); CPU %.3f cores, %.1f pictures/s,"
                    " %d picture buffers",
            m.heapIdle, m.heapOpen, m.cache, m.pictures, m.cores, m.picturesPerSecond, m.pictureBuffers);
    else
        std::printf("   one time-stretch instance: HQ %.1f, EHQ %.1f", ktsInstanceHeap(false), ktsInstanceHeap(true));
    printWhere(m.where);
    return 0;
}

// A 720p working pair of 60 s made by our own converter from a generated source (a test pattern
// with a moving counter and a tone).
bool makeHdPair(const QString& dir, const QString& wav, const QString& mpg)
{
    const QString mp4 = dir + "/hd.mp4";
    return (QFileInfo::exists(mp4)
               || tltest::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25:duration=60", "-f", "lavfi",
                   "-i", "sine=d=60", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "ultrafast", "-c:a", "aac",
                   "-ac", "2", mp4}))
        && AvToMpgWav().convert(mp4, wav, mpg);
}

// A copy of a working pair (audio, video and the video's index) under names starting with
// `prefix` in `dir`, for a session that does away with the pair it played; false when a copy failed.
bool copyPair(const QString& wav, const QString& mpg, const QString& dir, const QString& prefix, QString* wavCopy,
    QString* mpgCopy)
{
    auto indexOf = [](const QString& video) { return video.left(video.size() - 4) + QStringLiteral(".idx"); };
    *wavCopy = dir + "/" + prefix + "_a.wav";
    *mpgCopy = dir + "/" + prefix + "_v.mpg";
    for (const QString& f : {*wavCopy, *mpgCopy, indexOf(*mpgCopy)})
        QFile::remove(f);
    return QFile::copy(wav, *wavCopy) && QFile::copy(mpg, *mpgCopy) && QFile::copy(indexOf(mpg), indexOf(*mpgCopy));
}

// The memory table (see memoryWhilePlaying), each song in a fresh process, `sessions` times (one
// line a session, then the lowest and highest resident size). False when a case failed.
bool memoryTable(const QString& dir, int sessions = 1)
{
    bool all = true;
    // Memory while playing: a 720p working pair and a CD+G song's working pair, made by our own
    // converters from generated sources, each played in a fresh process of this program so that
    // neither inherits the other's heap.
    std::printf("\nresident memory, largest over 5 s of playback (MB): process / anonymous / file-backed / heap in use;"
                " below: ffplay with picture and rubberband on the same pair\n");
    const QString hdWav = dir + "/hd_a.wav", hdMpg = dir + "/hd_v.mpg";
    const QString cdg = dir + "/k.cdg", mp3 = dir + "/k.mp3", kWav = dir + "/k_a.wav", kMpg = dir + "/k_v.mpg";
    DecodeMp3Cdg k;
    const bool madeHd = makeHdPair(dir, hdWav, hdMpg);
    const bool madeCdg = tltest::writeCdg(cdg, 60)
        && tltest::runFfmpeg({"-f", "lavfi", "-i", "sine=f=440:d=60", "-ac", "2", "-c:a", "libmp3lame", mp3})
        && k.cdgtompeg1(cdg, kMpg) && k.mp3towav(mp3, kWav);
    struct MemCase
    {
        const char* name;
        bool made;
        QString wav, mpg;
        int target;
    } memCases[] = {{"no song (view open)", true, QString(), QString(), 0}, {"720p video", madeHd, hdWav, hdMpg, 150},
        {"CD+G song", madeCdg, kWav, kMpg, 120}};
    {
        // The floor: what the toolkit and the graphics driver hold for a window like ours that
        // redraws at the picture rate, with nothing of ours in the process but this bench.
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory-bare")});
        const bool ran = child.waitForFinished(120000) && child.exitCode() == 0;
        const QString figures = QString::fromLatin1(child.readAllStandardOutput()).trimmed();
        std::printf("%-28s %s\n", "bare widget, 25 changes/s", ran && !figures.isEmpty() ? qPrintable(figures) : "failed");
        all = all && ran && !figures.isEmpty();
    }
    for (const MemCase& c : memCases) {
        // The peer plays the same working pair muxed into one file, made before our process plays
        // it (closing the song does away with the pair).
        const QString muxed = dir + QStringLiteral("/peer_%1.mkv").arg(&c - memCases);
        const bool peerMuxed = c.made && !c.wav.isEmpty()
            && tltest::runFfmpeg({"-fflags", "+genpts", "-i", c.mpg, "-i", c.wav, "-map", "0:v", "-map", "1:a", "-c",
                "copy", muxed});
        const int runs = c.wav.isEmpty() ? 1 : sessions;
        double lowest = 0, highest = 0;
        int measured = 0;
        for (int run = 0; run < runs; ++run) {
            QString wav = c.wav, mpg = c.mpg;
            if (runs > 1 && !copyPair(c.wav, c.mpg, dir, QStringLiteral("session"), &wav, &mpg)) {
                std::printf("%-28s session %d: the pair could not be copied\n", c.name, run + 1);
                all = false;
                continue;
            }
            QProcess child;
            child.setProcessChannelMode(QProcess::SeparateChannels);
            QStringList args {"--memory", wav, mpg};
            if (g_standIn)
                args << QStringLiteral("--stand-in");
            child.start(QCoreApplication::applicationFilePath(), args);
            const bool ran = c.made && child.waitForFinished(120000) && child.exitCode() == 0;
            const QString figures = QString::fromLatin1(child.readAllStandardOutput()).trimmed();
            const QString name = runs > 1 ? QStringLiteral("%1, session %2").arg(c.name).arg(run + 1) : c.name;
            if (!ran || figures.isEmpty()) {
                std::printf("%-28s failed\n", qPrintable(name));
                all = false;
                continue;
            }
            std::printf("%-28s %s%s\n", qPrintable(name), qPrintable(figures),
                c.target ? qPrintable(QStringLiteral("   (target <= %1)").arg(c.target)) : "");
            std::fflush(stdout);
            const double rss = figures.section(' ', 0, 0, QString::SectionSkipEmpty).toDouble();
            lowest = measured ? std::min(lowest, rss) : rss;
            highest = std::max(highest, rss);
            ++measured;
        }
        if (c.wav.isEmpty() || !measured)
            continue;
        if (runs > 1)
            std::printf("%-28s lowest %.1f, highest %.1f over %d sessions (target <= %d)\n", c.name, lowest, highest,
                measured, c.target);
        const double peer = peerMuxed ? ffplayResidentMb(muxed, 5.0) : 0;
        const double ours = highest;
        if (peer > 0)
            std::printf("%28s ffplay %.1f; ours / ffplay %.2f\n", "", peer, ours / peer);
        else
            std::printf("%28s ffplay: not measured (no display, or ffmpeg/ffplay failed)\n", "");
    }
    return all;
}

// CPU (cores) of a bare Qt Quick widget the size of `window`, on the same scene graph backend, whose
// only content is a dark fill and a rectangle over the picture's place that changes colour
// `perSecond` times a second, for `seconds` after 1 s to settle: what any Qt Quick widget pays
// to show a picture at that rate, before anything of ours is drawn.
std::unique_ptr<QQuickWidget> showBareWidget(const QString& dir, const QSize& size, const QRectF& place, double perSecond);

double bareWidgetCores(const QString& dir, QuickWidget& window, double perSecond, double seconds)
{
    QRectF place(0, 0, window.width(), window.height() / 2);
    if (auto* picture = window.rootObject()->findChild<QQuickItem*>(QStringLiteral("m_videoOutput")))
        place = picture->mapRectToScene(QRectF(0, 0, picture->width(), picture->height()));
    const std::unique_ptr<QQuickWidget> bare = showBareWidget(dir, window.size(), place, perSecond);
    if (!bare)
        return 0;
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return (cpuSeconds() - cpu0) / (wall.elapsed() / 1000.0);
}

// Child mode: the bare widget above, of the main window's size (the picture's place its upper
// half), changing 25 times a second for 5 s after 1 s: the largest figures, as a memory row.
int bareMemoryChild()
{
    const QSize size(796, 596);
    const std::unique_ptr<QQuickWidget> bare
        = showBareWidget(tltest::freshDir("bare"), size, QRectF(22, 22, size.width() - 44, size.height() / 2), 25);
    if (!bare)
        return 1;
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    MemoryFigures peak;
    QTimer sampler;
    sampler.setInterval(100);
    QElapsedTimer wall;
    wall.start();
    double samplingCpu = 0;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double cpuBefore = cpuSeconds();
        MemoryFigures m = memoryNow();
        if (m.rss > peak.rss) {
            m.where = memoryWhere();
            peak = m;
        }
        samplingCpu += cpuSeconds() - cpuBefore;
        if (wall.elapsed() > 5000)
            loop.quit();
    });
    const double cpu0 = cpuSeconds();
    sampler.start();
    loop.exec();
    const double cores = (cpuSeconds() - cpu0 - samplingCpu) / (wall.elapsed() / 1000.0);
    if (peak.rss <= 0)
        return 1;
    std::printf("%8.1f %8.1f %8.1f %8.1f   CPU %.3f cores", peak.rss, peak.anon, peak.file, peak.heap, cores);
    printWhere(peak.where);
    return 0;
}

// A bare Qt Quick widget of `size` on the program's scene graph backend, shown: a dark fill and a
// rectangle at `place` that changes colour `perSecond` times a second. Null when it cannot be shown.
std::unique_ptr<QQuickWidget> showBareWidget(const QString& dir, const QSize& size, const QRectF& place, double perSecond)
{
    const QString qml = dir + QStringLiteral("/bare.qml");
    QFile f(qml);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || f.write(QStringLiteral(
               "import QtQuick 2.4\nItem {\n"
               "    property bool flip: false\n"
               "    Rectangle { anchors.fill: parent; color: \"#11171b\" }\n"
               "    Rectangle { x: %1; y: %2; width: %3; height: %4; color: flip ? \"#202080\" : \"#802020\" }\n"
               "    Timer { interval: %5; repeat: true; running: true; onTriggered: parent.flip = !parent.flip }\n"
               "}\n")
                       .arg(place.x())
                       .arg(place.y())
                       .arg(place.width())
                       .arg(place.height())
                       .arg(std::lround(1000.0 / perSecond))
                       .toUtf8())
            < 0
        || !f.flush())
        return nullptr;
    f.close();
    auto bare = std::make_unique<QQuickWidget>();
    bare->setResizeMode(QQuickWidget::SizeRootObjectToView);
    bare->setSource(QUrl::fromLocalFile(qml));
    if (!bare->rootObject())
        return nullptr;
    bare->resize(size);
    bare->show();
    if (!QTest::qWaitForWindowExposed(bare.get(), 30000))
        return nullptr;
    return bare;
}

double median(std::vector<double> v);
double minimum(const std::vector<double>& v);

// The 720p sessions (see the top of the file). False when a session could not be measured.
bool hdSessions(QApplication& app, PlayController* ctl, StampSurface& surface, const QString& dir, int sessions)
{
    const QString wav = dir + "/hds_a.wav", mpg = dir + "/hds_v.mpg", muxed = dir + "/hds_peer.mkv";
    std::printf("\n720p song, tempo 100 %%, key +3, HQ: CPU (cores) of fresh sessions, each paired with ffplay"
                " (picture and rubberband) just before it\n");
    if (!makeHdPair(dir, wav, mpg)
        || !tltest::runFfmpeg({"-fflags", "+genpts", "-i", mpg, "-i", wav, "-map", "0:v", "-map", "1:a", "-c", "copy",
            muxed})) {
        std::printf("not measured (the 720p pair could not be made)\n");
        return false;
    }
    const double target = 0.5;
    std::vector<double> ratios;
    bool all = true;
    for (int r = 0; r < sessions; ++r) {
        const double anchor = ffplayCores(muxed, 1.0, std::pow(2.0, 3.0 / 12.0), 8.0);
        const PlaybackFigures ours = measurePlayback(app, ctl, surface, wav, mpg, 25, 100.0, false);
        if (anchor <= 0 || !ours.ok) {
            std::printf("session %2d: not measured (no display, ffplay failed or the song did not play)\n", r + 1);
            all = false;
            continue;
        }
        ratios.push_back(ours.cores / anchor);
        std::printf("session %2d: ffplay %6.3f  ours %6.3f (GUI thread %6.3f, %6.0f page faults/s, %4.1f pictures/s)"
                    "  ours / ffplay %5.2f%s\n",
            r + 1, anchor, ours.cores, ours.guiCores, ours.faults, ours.pictures, ratios.back(), ratios.back() > target ? "  ABOVE TARGET" : "");
        std::fflush(stdout);
    }
    if (!ratios.empty())
        std::printf("ours / ffplay: min %.2f, median %.2f, max %.2f; %d of %d sessions above the target (<= %.1f)\n",
            minimum(ratios), median(ratios), *std::max_element(ratios.begin(), ratios.end()),
            int(std::count_if(ratios.begin(), ratios.end(), [&](double x) { return x > target; })), int(ratios.size()),
            target);
    return all;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double minimum(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

} // namespace

int main(int argc, char** argv)
{
    tltest::isolateEnvironment();
    qputenv("TUNELANCE_AUDIO", "null");
    SceneGraphChoice::prepareBeforeApplication(); // as the program does
    QApplication app(argc, argv);
    SceneGraphChoice::applyBeforeFirstWindow(); // before the window
    QStringList args = app.arguments().mid(1);
    g_standIn = args.removeAll(QStringLiteral("--stand-in")) > 0;
    const bool cpuOnly = args.removeAll(QStringLiteral("--cpu-only")) > 0;
    const bool hdOnly = args.removeAll(QStringLiteral("--hd")) > 0;
    int rounds = 3;
    const int roundsAt = int(args.indexOf(QStringLiteral("--rounds")));
    if (roundsAt >= 0) {
        bool ok = false;
        rounds = roundsAt + 1 < args.size() ? args[roundsAt + 1].toInt(&ok) : 0;
        if (!ok || rounds < 1 || rounds > 20) {
            std::fprintf(stderr, "--rounds takes a number from 1 to 20\n");
            return 2;
        }
        args.erase(args.begin() + roundsAt, args.begin() + roundsAt + 2);
    }
    if (args.size() == 3 && args[0] == QLatin1String("--memory"))
        return memoryChild(app, args[1], args[2]);
    if (args.size() == 1 && args[0] == QLatin1String("--memory-bare"))
        return bareMemoryChild();
    if (args.size() == 1 && args[0] == QLatin1String("--memory-only"))
        return memoryTable(tltest::freshDir("bench"), roundsAt >= 0 ? rounds : 1) ? 0 : 1;
    if (args.size() == 1 && args[0] == QLatin1String("--load")) {
        View view = openView();
        if (!view.root)
            return 1;
        const bool ok = serverUnderLoad(app, PlayController::getInstance(), tltest::freshDir("bench"));
        closeView(view);
        return ok ? 0 : 1;
    }
    if (args.isEmpty() && hdOnly) {
        const QString dir = tltest::freshDir("bench");
        View view = openView();
        if (!view.root)
            return 1;
        StampSurface surface;
        view.provider->setVideoSurface(&surface);
        g_provider = view.provider;
        std::printf("view: %s\n", qPrintable(viewDescription(view)));
        bool ok = hdSessions(app, PlayController::getInstance(), surface, dir, rounds);
        closeView(view);
        ok = memoryTable(dir) && ok;
        return ok ? 0 : 1;
    }
    if (!args.isEmpty()) {
        std::fprintf(stderr, "usage: bench_playback [--stand-in] [--rounds N] [--cpu-only | --memory-only | --load | --hd]\n");
        return 2;
    }
    const QString dir = tltest::freshDir("bench");
    const QString wav = dir + "/bench_a.wav", mpg = dir + "/bench_v.mpg";
    const int fps = 25, seconds = 20;
    if (!playerfix::makeToneWav(wav, 44100, seconds, 440, 660)
        || !playerfix::makeStampedVideo(mpg, seconds * fps, fps)) {
        std::fprintf(stderr, "cannot make the song\n");
        return 1;
    }
    View view = openView();
    if (!view.root)
        return 1;
    PlayController* ctl = PlayController::getInstance();
    StampSurface surface;
    view.provider->setVideoSurface(&surface);
    g_provider = view.provider;
    std::printf("view: %s\n\n", qPrintable(viewDescription(view)));
    bool all = true;
    const QString muxed = dir + "/anchor.mkv";
    const bool haveMuxed = tltest::runFfmpeg({"-fflags", "+genpts", "-r", QString::number(fps), "-i", mpg, "-i", wav,
        "-map", "0:v", "-map", "1:a", "-c", "copy", muxed});
    if (!cpuOnly) {
        TL_NullDeviceSetManualClock(TRUE);
        const LiveFigures live = liveFigures(ctl, view.root, dir);
        TL_NullDeviceSetManualClock(FALSE);
        std::printf("live edits: no-sound device on a manual clock, measured on its capture\n");
        std::printf(
            "%-58s %8.1f\n", "20 tempo changes 80/125 % in 2 s: heard - predicted (ms)", live.offChanges * 1000);
        std::printf("%-58s %8.1f\n", "one change to the last tempo: heard - predicted (ms)", live.offOnce * 1000);
        std::printf("%-58s %8.1f\n", "what the 19 further changes add (ms)", (live.offChanges - live.offOnce) * 1000);
        std::printf("%-58s %8.2f\n", "key changes: worst note from 50 ms after a change (cent)", live.worst50);
        std::printf("%-58s %8.2f\n", "key changes: worst note from 150 ms after a change (cent)", live.worst150);
        std::fflush(stdout);

        QString why;
        soundserver::Server server;
        const bool haveServer = server.start(&why);
        std::printf("\nplayback in real time, key +3, 44.1 kHz stereo; offset = the audio heard minus the time of\n"
                    "the picture last presented (its stamp / fps, scaled by the tempo); positive: the picture lags\n"
                    "the sound. No-sound device: heard = its played sample frame. Sound server: heard = what the\n"
                    "null sink's monitor had received at that moment; latency = what the clock left out as still\n"
                    "in the device (mean); drop = silent or lost stretches of the monitor against the capture\n");
        if (!haveServer)
            std::printf("sound server: not measured (%s)\n", qPrintable(why));
        std::printf("%-22s %7s %8s %8s %8s | %8s %8s %8s %8s %4s | %6s\n", "case", "cores", "mean ms", "p5 ms",
            "p95 ms", "srv mean", "srv p5", "srv p95", "latency", "drop", "frame");
        for (int f : {25, 30}) {
            const QString v = dir + QStringLiteral("/bench%1_v.mpg").arg(f);
            if (!playerfix::makeStampedVideo(v, seconds * f, f)) {
                std::fprintf(stderr, "cannot make the %d fps pictures\n", f);
                return 1;
            }
            for (double tempo : {80.0, 125.0}) {
                for (bool ehq : {false, true}) {
                    const PlaybackFigures p = measurePlayback(app, ctl, surface, wav, v, f, tempo, ehq);
                    if (!p.ok) {
                        all = false;
                        continue;
                    }
                    PlaybackFigures q;
                    if (haveServer) {
                        qunsetenv("TUNELANCE_AUDIO");
                        restartOutput(app, ctl, dir + QStringLiteral("/server_capture.wav"));
                        soundserver::TimedMonitor monitor;
                        if (TL_GetActiveDevice() > 0 && monitor.start(&why))
                            q = measurePlayback(app, ctl, surface, wav, v, f, tempo, ehq, &monitor);
                        monitor.stop();
                        qputenv("TUNELANCE_AUDIO", "null");
                        restartOutput(app, ctl, QString());
                    }
                    if (q.ok)
                        std::printf("%2d fps, tempo %3.0f %%, %-3s %7.3f %8.1f %8.1f %8.1f | %8.1f %8.1f %8.1f %8.1f %4d | "
                                    "%6.1f\n",
                            f, tempo, ehq ? "EHQ" : "HQ", p.cores, p.mean, p.p5, p.p95, q.mean, q.p5, q.p95, q.latency,
                            q.dropouts, 1000.0 / f);
                    else
                        std::printf("%2d fps, tempo %3.0f %%, %-3s %7.3f %8.1f %8.1f %8.1f | %8s %8s %8s %8s %4s | %6.1f\n",
                            f, tempo, ehq ? "EHQ" : "HQ", p.cores, p.mean, p.p5, p.p95, "-", "-", "-", "-", "-",
                            1000.0 / f);
                    std::fflush(stdout);
                }
            }
        }
        std::fflush(stdout);
    }

    // The anchor: ffplay with picture and its rubberband filter at the same tempo and key, playing the
    // same pair muxed into one file, its audio on SDL's dummy driver (which also runs in real time).
    // Beside it the floor of the toolkit: a bare Qt Quick widget of the main window's size showing a
    // changing rectangle at the picture rate (20 a second), which is what the main window (a Qt
    // Quick widget) pays for a picture before drawing anything of its own; on OpenGL that is a
    // full-window redraw and composition per picture. Not with --stand-in (nothing is drawn
    // there; printed as 0).
    // Paired: each round runs ffplay, the bare widget, HQ and EHQ, so a load that comes and goes
    // on the machine falls on all alike; the ratios are taken within a round.
    if (haveMuxed) {
        std::printf("\nCPU at 25 fps, tempo 80 %%, key +3 (cores), paired rounds: ffplay / bare widget / HQ / EHQ\n");
        std::vector<double> anchors, bares, hqs, ehqs, hqRatios, ehqRatios;
        for (int r = 0; r < rounds; ++r) {
            const double anchor = ffplayCores(muxed, 0.8, std::pow(2.0, 3.0 / 12.0), 8.0);
            const double bare = g_standIn ? 0 : bareWidgetCores(dir, *view.window, fps * 0.8, 7.0);
            const PlaybackFigures hq = measurePlayback(app, ctl, surface, wav, mpg, fps, 80.0, false);
            const PlaybackFigures ehq = measurePlayback(app, ctl, surface, wav, mpg, fps, 80.0, true);
            if (anchor <= 0 || !hq.ok || !ehq.ok || (!g_standIn && bare <= 0)) {
                std::printf("round %d: not measured (no display, ffplay failed or the song did not play)\n", r + 1);
                all = false;
                continue;
            }
            anchors.push_back(anchor);
            bares.push_back(bare);
            hqs.push_back(hq.cores);
            ehqs.push_back(ehq.cores);
            hqRatios.push_back(hq.cores / anchor);
            ehqRatios.push_back(ehq.cores / anchor);
            std::printf("round %d: %7.3f %7.3f %7.3f %7.3f   ours / ffplay: HQ %.2f, EHQ %.2f\n", r + 1, anchor, bare,
                hq.cores, ehq.cores, hqRatios.back(), ehqRatios.back());
            std::fflush(stdout);
        }
        if (!anchors.empty() && !g_standIn)
            std::printf("ours above the bare widget (our own drawing and playing), median: HQ %.3f, EHQ %.3f cores\n",
                median(hqs) - median(bares), median(ehqs) - median(bares));
        if (!anchors.empty())
            std::printf("min / median: ffplay %.3f / %.3f; bare widget %.3f / %.3f; HQ %.3f / %.3f; EHQ %.3f / %.3f\n"
                        "ours / ffplay, min / median of the paired ratios: HQ %.2f / %.2f, EHQ %.2f / %.2f"
                        " (target <= 1.0)\n",
                minimum(anchors), median(anchors), minimum(bares), median(bares), minimum(hqs), median(hqs),
                minimum(ehqs), median(ehqs), minimum(hqRatios), median(hqRatios), minimum(ehqRatios),
                median(ehqRatios));
    } else {
        std::printf("ffplay anchor: not measured (ffmpeg could not mux the song)\n");
    }
    std::fflush(stdout);
    all = hdSessions(app, ctl, surface, dir, rounds) && all;
    if (!cpuOnly)
        all = serverUnderLoad(app, ctl, dir) && all;
    closeView(view);

    if (!cpuOnly)
        all = memoryTable(dir) && all;
    if (!all)
        std::fprintf(stderr, "a case failed\n");
    return 0;
}
