// SPDX-License-Identifier: GPL-3.0-or-later
// Live changes as a listener hears them, beside Rubber Band's real-time mode doing the same change
// on the same input. A steady 440 Hz tone of 4 s plays through the playback engine on the
// no-sound device's manual clock; each kind of change is made six times, 200 ms apart, and the
// capture is measured: the largest sample step against the one the tone itself makes (a click is
// above about 2.5), the length heard against what the history of the changes predicts (a repeat or
// a drop shows), and for key changes the time until the tone stays within 1 cent of its new pitch.
// Rubber Band (R2 and R3 engines, real-time mode, the same 40 ms blocks) gets the tempo and key
// changes at the same points of the input; "-" where it has no such change.
#include "captureanalysis.h"
#include "playerfixtures.h"
#include "testenv.h"

#include "platform/bass/bass.h"
#include "player/bassaudiooutput.h"
#include "player/playbackengine.h"

#include <rubberband/RubberBandStretcher.h>

#include <QCoreApplication>
#include <QFile>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 4.0;
constexpr double kTone = 440.0;
constexpr double kTickMs = 40.0;
constexpr int kChanges = 6;
constexpr int kTicksBetween = 5;

struct Figures
{
    double step = 0;       // largest step / the tone's own
    double lengthMs = 0;   // heard minus predicted
    double settleMs = -1;  // the slowest key change to settle within 1 cent (-1: no key change)
};

// A change made at the n-th point: the tempo (percent) and the key (semitones) in force after it.
struct Change
{
    const char* name;
    std::function<void(PlaybackEngine&, int)> apply; // the engine's own edit
    std::function<double(int)> tempo;                 // after the n-th change
    std::function<double(int)> key;
};

double settleOf(const capture::Capture& c, const std::vector<double>& atMs, const std::vector<double>& keys, double endMs)
{
    double worst = -1;
    for (size_t i = 0; i < atMs.size(); ++i) {
        // Up to 50 ms before the next change: a stretcher that answers late is still measured
        // on its own change.
        const double to = (i + 1 < atMs.size() ? atMs[i + 1] : endMs) - 50.0;
        const double t = capture::timeToSettle(c.left, c.rate, int(atMs[i] * c.rate / 1000.0), int(to * c.rate / 1000.0),
            kTone * std::pow(2.0, keys[i] / 12.0));
        worst = std::max(worst, t < 0 ? 1e9 : t * 1000.0);
    }
    return worst;
}

// The figures of one run's output: its steps, its length against `predicted` (seconds) and, for key
// changes made at `atMs`, how long the tone takes to settle.
Figures measure(const capture::Capture& c, const Change& change, double predicted, const std::vector<double>& atMs,
    const std::vector<double>& keys)
{
    Figures out;
    const QPair<int, int> span = capture::audibleSpan(c.left, 0.001f);
    if (span.first < 0)
        return out;
    double maxKey = 0;
    for (double k : keys)
        maxKey = std::max(maxKey, k);
    out.step = capture::largestStepRatio(c.left, c.rate, span.first + 1, span.second - kRate / 200,
        kTone * std::pow(2.0, maxKey / 12.0)).worst;
    out.lengthMs = (double(span.second - span.first + 1) / c.rate - predicted) * 1000.0;
    if (change.key(0) != 0 || change.key(1) != 0)
        out.settleMs = settleOf(c, atMs, keys, double(span.second) * 1000.0 / c.rate);
    return out;
}

Figures runEngine(PlaybackEngine& engine, const QString& song, const QString& dir, const Change& change, int run)
{
    Figures out;
    const QString cap = dir + QStringLiteral("/cap_%1.wav").arg(run);
    TL_Shutdown();
    qputenv("TUNELANCE_CAPTURE_WAV", cap.toLocal8Bit());
    engine.audioOutput()->init(kRate);
    TL_NullDeviceSetManualClock(TRUE);
    const QString copy = dir + QStringLiteral("/song_%1.wav").arg(run);
    QFile::remove(copy);
    if (!QFile::copy(song, copy) || !engine.openMediaFiles(copy, QString())) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(copy));
        return out;
    }
    double heardMs = 0;
    auto tick = [&] {
        TL_NullDeviceAdvanceMs(kTickMs);
        heardMs += kTickMs;
        engine.tick();
    };
    engine.seekTo(0); // as the program does after an open
    engine.play();
    for (int i = 0; i < 3; ++i)
        tick();
    double songDone = 0, markMs = 0, tempo = 100.0;
    std::vector<double> atMs, keys;
    for (int n = 0; n < kChanges; ++n) {
        songDone += (heardMs - markMs) / 1000.0 * tempo / 100.0;
        markMs = heardMs;
        change.apply(engine, n);
        tempo = change.tempo(n);
        atMs.push_back(heardMs);
        keys.push_back(change.key(n));
        for (int t = 0; t < kTicksBetween; ++t)
            tick();
    }
    songDone += (heardMs - markMs) / 1000.0 * tempo / 100.0;
    const double predicted = heardMs / 1000.0 + (kSeconds - songDone) * 100.0 / tempo;
    for (int n = 0; n < 1000 && engine.isPlaying() && !engine.tick().atEnd; ++n) {
        TL_NullDeviceAdvanceMs(kTickMs);
        heardMs += kTickMs;
    }
    engine.pause();
    TL_Shutdown();
    qunsetenv("TUNELANCE_CAPTURE_WAV");
    engine.audioOutput()->init(kRate);
    return measure(capture::read(cap), change, predicted, atMs, keys);
}

Figures runRubberBand(const Change& change, bool finer)
{
    using RubberBand::RubberBandStretcher;
    RubberBandStretcher rb(kRate, 1,
        RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionPitchHighConsistency
            | (finer ? RubberBandStretcher::OptionEngineFiner : RubberBandStretcher::OptionEngineFaster));
    const int block = int(kRate * kTickMs / 1000.0);
    const int total = int(kSeconds * kRate);
    std::vector<float> in(static_cast<size_t>(total));
    for (int i = 0; i < total; ++i)
        in[size_t(i)] = float(0.25 * std::sin(2 * M_PI * kTone * i / kRate));
    // Padding that the stretcher asks for before the first real input, so that the output is
    // aligned with it (its start delay is dropped from the output).
    std::vector<float> outAll;
    std::vector<float> buf(size_t(block) * 8);
    auto drain = [&] {
        int avail;
        while ((avail = rb.available()) > 0) {
            buf.resize(std::max(buf.size(), size_t(avail)));
            float* p = buf.data();
            const size_t got = rb.retrieve(&p, size_t(avail));
            outAll.insert(outAll.end(), buf.begin(), buf.begin() + long(got));
        }
    };
    {
        const size_t pad = rb.getPreferredStartPad();
        std::vector<float> zeros(pad, 0.0f);
        const float* z = zeros.data();
        if (pad)
            rb.process(&z, pad, false);
        drain();
    }
    const size_t startDelay = rb.getStartDelay();
    // Changes at the input positions the engine run makes them (3 ticks in, then every 5 ticks of
    // output time, which at tempo t covers t/100 of as much input).
    std::vector<double> atOutMs, keys;
    int inPos = 0, n = 0;
    double tempo = 100.0, songDone = 0, outMs = 0, markMs = 0;
    int ticksToNext = 3;
    while (inPos < total) {
        if (ticksToNext == 0 && n < kChanges) {
            songDone += (outMs - markMs) / 1000.0 * tempo / 100.0;
            markMs = outMs;
            tempo = change.tempo(n);
            rb.setTimeRatio(100.0 / tempo);
            rb.setPitchScale(std::pow(2.0, change.key(n) / 12.0));
            // What a player would be playing now: the output handed out so far.
            atOutMs.push_back(double(outAll.size() > startDelay ? outAll.size() - startDelay : 0) * 1000.0 / kRate);
            keys.push_back(change.key(n));
            ++n;
            ticksToNext = kTicksBetween;
        }
        // One tick's worth of output: its input at the tempo in force.
        const int want = std::min(total - inPos, int(std::lround(block * tempo / 100.0)));
        const float* p = in.data() + inPos;
        rb.process(&p, size_t(want), inPos + want >= total);
        inPos += want;
        drain();
        outMs += kTickMs;
        --ticksToNext;
    }
    drain();
    songDone += (outMs - markMs) / 1000.0 * tempo / 100.0;
    Figures out;
    if (outAll.size() <= startDelay)
        return out;
    capture::Capture c;
    c.rate = kRate;
    for (size_t i = startDelay; i < outAll.size(); ++i)
        c.left << outAll[i];
    const double predicted = markMs / 1000.0 + (outMs - markMs) / 1000.0 + (kSeconds - songDone) * 100.0 / tempo;
    return measure(c, change, predicted, atOutMs, keys);
}

QString cell(const Figures& f, bool any)
{
    if (!any)
        return QStringLiteral("%1").arg("-", -30);
    const QString settle = f.settleMs < 0 ? QStringLiteral("-") : f.settleMs > 1e8 ? QStringLiteral("never") : QString::number(f.settleMs, 'f', 0);
    return QStringLiteral("%1 %2 %3").arg(f.step, 6, 'f', 2).arg(f.lengthMs, 8, 'f', 1).arg(settle, 8);
}

} // namespace

int main(int argc, char** argv)
{
    tltest::isolateEnvironment();
    qputenv("TUNELANCE_AUDIO", "null");
    QCoreApplication app(argc, argv);
    const QString dir = tltest::freshDir("bench_livechanges");
    const QString song = dir + "/steady.wav";
    if (!playerfix::makeToneWav(song, kRate, kSeconds, kTone, kTone)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(song));
        return 1;
    }
    auto alt = [](double a, double b) { return [a, b](int n) { return n % 2 == 0 ? a : b; }; };
    auto constant = [](double v) { return [v](int) { return v; }; };
    const std::vector<Change> changes {
        {"tempo +1 / -1", [](PlaybackEngine& e, int n) { e.setTempo(n % 2 == 0 ? 101.0f : 100.0f); }, alt(101, 100), constant(0)},
        {"tempo +.01 / -.01", [](PlaybackEngine& e, int n) { e.setTempo(n % 2 == 0 ? 100.01f : 100.0f); }, alt(100.01, 100), constant(0)},
        {"tempo 80 / 125", [](PlaybackEngine& e, int n) { e.setTempo(n % 2 == 0 ? 80.0f : 125.0f); }, alt(80, 125), constant(0)},
        {"key +1 / 0", [](PlaybackEngine& e, int n) { e.setKey(n % 2 == 0 ? 1.0f : 0.0f); }, constant(100), alt(1, 0)},
        {"key +0.01 / 0", [](PlaybackEngine& e, int n) { e.setKey(n % 2 == 0 ? 0.01f : 0.0f); }, constant(100), alt(0.01, 0)},
        {"key +7 / -5", [](PlaybackEngine& e, int n) { e.setKey(n % 2 == 0 ? 7.0f : -5.0f); }, constant(100), alt(7, -5)},
        {"HQ / EHQ", [](PlaybackEngine& e, int n) { e.setEhq(n % 2 == 0); }, constant(100), constant(0)},
        {"FP on / off", [](PlaybackEngine& e, int n) { e.setFP(n % 2 == 0); }, constant(100), constant(0)},
        {"audio shift 40 / 0 ms", [](PlaybackEngine& e, int n) { e.shiftAudio(n % 2 == 0 ? 40 : 0); }, constant(100), constant(0)},
        {"pause / resume", [](PlaybackEngine& e, int) {
             e.pause();
             TL_NullDeviceAdvanceMs(80);
             e.play();
         }, constant(100), constant(0)},
    };
    PlaybackEngine engine;
    std::printf("Live changes on a steady 440 Hz tone, six of each 200 ms apart.\n");
    std::printf("Per cell: largest step / the tone's own (click above ~2.5), length heard - predicted (ms),\n"
                "slowest settle within 1 cent after a key change (ms)\n\n");
    std::printf("%-22s %-30s %-30s %-30s\n", "change", "Tunelance (HQ)", "Rubber Band R2 real-time", "Rubber Band R3 real-time");
    int run = 0;
    for (const Change& c : changes) {
        engine.setEhq(false);
        const Figures ours = runEngine(engine, song, dir, c, ++run);
        const bool rbHas = QByteArray(c.name).startsWith("tempo") || QByteArray(c.name).startsWith("key");
        const Figures r2 = rbHas ? runRubberBand(c, false) : Figures {};
        const Figures r3 = rbHas ? runRubberBand(c, true) : Figures {};
        std::printf("%-22s %s %s %s\n", c.name, qPrintable(cell(ours, true)), qPrintable(cell(r2, rbHas)), qPrintable(cell(r3, rbHas)));
        std::fflush(stdout);
    }
    engine.shutdown();
    return 0;
}
