// SPDX-License-Identifier: GPL-3.0-or-later
// Playback cost and picture/sound alignment: a 20 s song with pictures plays for 8 s on the
// no-sound device in real time with tempo 80 %, key +3 and EHQ on, driven by the view's own timer.
// Prints the CPU time used per second of playback (fraction of one core) and the offset between
// the audio heard and the picture shown (positive: the picture lags the sound).
//
// Before that, live edits on the no-sound device's manual clock, measured on its capture: 20
// alternating tempo changes (80 % / 125 %) within 2 s of a 4 s tone, the length heard against the
// length the tempo history predicts (and against one change to the last tempo, the stretcher's
// own offset); and key changes during a note sequence, the largest deviation of a note from its
// target (cent) from 50 ms and from 150 ms after each change.
#include "playerfixtures.h"
#include "testenv.h"

#include "app/base/cglobals.h"
#include "app/ui/quickwidget.h"
#include "platform/bass/bass.h"
#include "player/bassaudiooutput.h"
#include "player/ui/playcontroller.h"
#include "player/ui/videoframeprovider.h"
#include "player/ui/waveformrectangle.h"

#include <QAbstractVideoSurface>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>
#include <QtEndian>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
    QVector<float> x;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return x;
    const QByteArray all = f.readAll();
    if (all.size() < 44)
        return x;
    const uchar* p = reinterpret_cast<const uchar*>(all.constData());
    const int channels = qFromLittleEndian<quint16>(p + 22);
    int pos = 12;
    while (channels > 0 && pos + 8 <= all.size()) {
        const quint32 size = qFromLittleEndian<quint32>(p + pos + 4);
        if (all.mid(pos, 4) == "data") {
            const qint64 n = std::min<qint64>(size, all.size() - pos - 8) / (4 * channels);
            const float* s = reinterpret_cast<const float*>(all.constData() + pos + 8);
            for (qint64 i = 0; i < n; ++i)
                x << s[i * channels];
            break;
        }
        pos += 8 + int(size);
    }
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

} // namespace

int main(int argc, char** argv)
{
    tltest::isolateEnvironment();
    qputenv("TUNELANCE_AUDIO", "null");
    QApplication app(argc, argv);
    const QString dir = tltest::freshDir("bench");
    const QString wav = dir + "/bench_a.wav", mpg = dir + "/bench_v.mpg";
    const int fps = 25, seconds = 20;
    if (!playerfix::makeToneWav(wav, 44100, seconds, 440, 660)
        || !playerfix::makeStampedVideo(mpg, seconds * fps, fps)) {
        std::fprintf(stderr, "cannot make the song\n");
        return 1;
    }
    qmlRegisterType<VideoFrameProvider>("VideoGL", 1, 0, "VideoFrameProvider");
    qmlRegisterType<WaveFormRectangle>("WFRectangle", 1, 0, "WaveFormRectangle");
    QuickWidget window;
    window.setSource(QUrl::fromLocalFile(QStringLiteral(TL_PLAYER_ROOT_QML)));
    if (!window.rootObject()) {
        std::fprintf(stderr, "cannot load the player view\n");
        return 1;
    }
    setMainWindow(&window);
    PlayController* ctl = PlayController::getInstance();
    StampSurface surface;
    window.rootObject()->findChild<VideoFrameProvider*>(QStringLiteral("provider"))->setVideoSurface(&surface);
    TL_NullDeviceSetManualClock(TRUE);
    const LiveFigures live = liveFigures(ctl, window.rootObject(), dir);
    TL_NullDeviceSetManualClock(FALSE);
    std::printf("live edits: no-sound device on a manual clock, measured on its capture\n");
    std::printf("%-58s %8.1f\n", "20 tempo changes 80/125 % in 2 s: heard - predicted (ms)", live.offChanges * 1000);
    std::printf("%-58s %8.1f\n", "one change to the last tempo: heard - predicted (ms)", live.offOnce * 1000);
    std::printf("%-58s %8.1f\n", "what the 19 further changes add (ms)", (live.offChanges - live.offOnce) * 1000);
    std::printf("%-58s %8.2f\n", "key changes: worst note from 50 ms after a change (cent)", live.worst50);
    std::printf("%-58s %8.2f\n", "key changes: worst note from 150 ms after a change (cent)", live.worst150);
    std::fflush(stdout);

    if (!ctl->openMediaFiles(wav, mpg)) {
        std::fprintf(stderr, "cannot open the song\n");
        return 1;
    }
    ctl->setTempoUndoRedo(80.0f);
    ctl->setPitchUndoRedo(3.0f);
    ctl->setEhqHqRedo(true);
    ctl->executeShortcut(QStringLiteral("space_play"), 0);

    const double t = ctl->tempoFactor();
    std::vector<double> offsets;
    QElapsedTimer wall;
    double cpu0 = 0;
    bool measuring = false;
    QTimer sampler;
    sampler.setInterval(5);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double elapsed = wall.elapsed() / 1000.0;
        if (!measuring && elapsed >= 1.0) {
            measuring = true;
            cpu0 = cpuSeconds();
            wall.restart();
            return;
        }
        if (!measuring || surface.lastStamp < 0)
            return;
        const double audio = double(ctl->audioOutput()->playedSampleFrame()) / 44100.0;
        const double picture = double(surface.lastStamp) * t / fps;
        offsets.push_back((audio - picture) * 1000.0);
        if (elapsed >= 8.0)
            app.quit();
    });
    wall.start();
    sampler.start();
    app.exec();
    const double cpu = (cpuSeconds() - cpu0) / (wall.elapsed() / 1000.0);
    std::sort(offsets.begin(), offsets.end());
    double mean = 0;
    for (double o : offsets)
        mean += o;
    mean /= std::max<size_t>(1, offsets.size());
    std::printf("playback: tempo 80 %%, key +3, EHQ on, 25 fps pictures, 44.1 kHz stereo, no-sound device\n");
    std::printf("%-44s %8.3f\n", "CPU time per second of playback (cores)", cpu);
    std::printf("%-44s %8.1f\n", "audio-to-picture offset, mean (ms)", mean);
    std::printf("%-44s %8.1f\n", "audio-to-picture offset, 5th percentile (ms)",
        offsets.empty() ? 0 : offsets[offsets.size() / 20]);
    std::printf("%-44s %8.1f\n", "audio-to-picture offset, 95th percentile (ms)",
        offsets.empty() ? 0 : offsets[offsets.size() * 19 / 20]);
    std::printf("%-44s %8zu\n", "samples", offsets.size());
    ctl->shutdown();
    return 0;
}
