// SPDX-License-Identifier: GPL-3.0-or-later
// Live edits on the real main view with the real player: key and tempo changes while a song plays
// are heard at once and neither repeat nor drop sound; the seek slider (the real one, which clamps
// its value to its range) keeps the same musical point through every tempo change, undo and redo;
// the window shows the values that are applied.
//
// The no-sound device runs on a manual clock and captures what it plays: each tick the test lets
// 40 ms of audio play and then runs the playback tick itself (the view's timer is held off), so
// every figure comes from the captured samples, never from the machine's speed.
#include "base/cglobals.h"
#include "program/applicationstartup.h"
#include "app/ui/quickwidget.h"
#include "player/bassaudiooutput.h"
#include "player/ktsprocessing.h"
#include "player/playbackengine.h"
#include "player/ui/playcontroller.h"
#include "player/ui/shiftdialogui.h"
#include "player/ui/undoredo.h"
#include "player/ui/videoframeprovider.h"
#include "platform/bass/bass.h"

#include "../player/captureanalysis.h"
#include "../player/playerfixtures.h"
#include "testenv.h"
#include "waits.h"

#include <QAbstractVideoSurface>
#include <QFile>
#include <QMessageBox>
#include <QQuickItem>
#include <QSignalSpy>

#include <cmath>

namespace {

constexpr int kRate = 44100;
constexpr double kTickMs = 40.0;

using capture::audibleSpan;
using capture::Capture;
using capture::cents;
using capture::toneFrequency;

// The notes of the key fixture: 0.6 s each, continuous phase within a note.
const double kNotes[] = {440.0, 493.883, 523.251, 587.330, 659.255, 587.330, 523.251, 493.883};
constexpr double kNoteSeconds = 0.6;

} // namespace

class TestLiveChanges : public QObject
{
    Q_OBJECT

    std::unique_ptr<QuickWidget> m_window;
    QObject* m_root = nullptr;
    PlayController* m_ctl = nullptr;
    QString m_dir;
    QString m_tone, m_notes;
    int m_songNo = 0;
    double m_heardMs = 0; // audio the device has played since the capture started

    QObject* obj(const char* name) { return m_root->findChild<QObject*>(QString::fromLatin1(name)); }
    QString state() { return m_root->property("uiPlayingState").toString(); }
    QString copyOf(const QString& path)
    {
        const QString copy = m_dir + QString("/song%1_%2").arg(++m_songNo).arg(path.section('/', -1));
        QFile::copy(path, copy);
        return copy;
    }

    // A step button of the key or tempo panel, by its label ("+ 1", "- S", ...).
    static void allItems(QQuickItem* item, QList<QQuickItem*>& out)
    {
        out << item;
        for (QQuickItem* child : item->childItems())
            allItems(child, out);
    }
    QList<QQuickItem*> itemsOf(const char* panel)
    {
        QList<QQuickItem*> items;
        allItems(qobject_cast<QQuickItem*>(obj(panel)), items);
        return items;
    }
    QObject* stepButton(const char* panel, const QString& label)
    {
        for (QQuickItem* item : itemsOf(panel)) {
            auto* fg = item->property("foreground").value<QQuickItem*>();
            if (fg && fg->property("text").toString() == label)
                return item;
        }
        return nullptr;
    }
    // A click as the button makes it: its own handler, then the player's.
    void click(QObject* button) { QVERIFY(QMetaObject::invokeMethod(button, "clicked")); }
    void clickPlay() { click(obj("buttonPlay")); }
    // The view's timer is held off: the test runs every tick itself.
    void holdViewTimer() { obj("m_qmlTimer")->setProperty("running", false); }
    void play()
    {
        clickPlay();
        holdViewTimer();
        QVERIFY2(m_ctl->isPlaying(), qPrintable(state()));
        QCOMPARE(state(), QString("playing"));
    }
    // Lets `ms` of audio play, then runs one playback tick.
    void tick(double ms = kTickMs)
    {
        QVERIFY(TL_NullDeviceAdvanceMs(ms));
        m_heardMs += ms;
        m_ctl->onVideoTimerTimeout1();
    }
    void startCapture(const QString& path)
    {
        TL_Shutdown();
        qputenv("TUNELANCE_CAPTURE_WAV", path.toLocal8Bit());
        QVERIFY(m_ctl->audioOutput()->init(kRate));
        QVERIFY(TL_NullDeviceSetManualClock(TRUE));
        m_heardMs = 0;
    }
    Capture endCapture(const QString& path)
    {
        TL_Shutdown();
        qunsetenv("TUNELANCE_CAPTURE_WAV");
        m_ctl->audioOutput()->init(kRate);
        TL_NullDeviceSetManualClock(TRUE);
        return capture::read(path);
    }
    // The musical point of the play position, in song frames (the position at tempo 100 %).
    double musicalPoint() const { return double(m_ctl->playPosition()) / double(m_ctl->tempoFactor()); }
    // The same from the exact sample frame (where a pause stopped, or a seek put, the sound).
    double exactMusicalPoint() const
    {
        return double(m_ctl->engine()->exactStreamFrame()) * m_ctl->frameRate() / kRate / m_ctl->tempoFactor();
    }

    // The music's seams, each against the sound about it: the 2.5 ms windows (1.25 ms apart) from
    // 2.5 ms before the seam to 12.5 ms after it, where the fade lies, at most 3 dB below the
    // quietest and 2 dB above the loudest of the 40 ms before and after it (chords beat, and hits
    // fade: what the song does by itself); no sample above 1.2 times their peak. A seam within
    // 65 ms after a hit or a chord change of that channel, or 15 ms before one, is left out: each
    // stretcher renders a hit in its own way, with peaks of its own.
    QStringList musicSeamFaults(const QVector<float>& x, int rate, QPair<int, int> span, const QVector<int>& seams,
        int channel, const char* change, const char* side, double hole)
    {
        const int w = rate / 400;
        auto rms = [&](int from, int to) {
            double e = 0;
            for (int i = from; i < to; ++i)
                e += double(x[i]) * x[i];
            return std::sqrt(e / std::max(1, to - from));
        };
        auto peakOf = [&](int from, int to) {
            double p = 0;
            for (int i = from; i < to; ++i)
                p = std::max(p, double(std::fabs(x[i])));
            return p;
        };
        QStringList faults;
        double lowest = 0, highest = -100, peakRatio = 0;
        int measured = 0;
        for (int seam : seams) {
            const int before = seam - rate * 45 / 1000, after = seam + rate * 55 / 1000;
            if (before < span.first + rate / 100 || after > span.second - rate / 20)
                continue;
            // The hits and chord changes of this channel, in song seconds (tempo 100 %).
            const double at = double(seam - span.first) / rate;
            const double hit = std::fmod(at + (channel == 0 ? 0.0 : playerfix::kMusicHitSeconds / 2),
                playerfix::kMusicHitSeconds);
            if (hit < 0.065 || hit > playerfix::kMusicHitSeconds - 0.015)
                continue;
            const int from = seam - w, to = seam + rate / 80;
            double quieter = 1e9, around = 0;
            for (int a = before; a + w <= after; a += w / 2)
                if (a + w <= seam - rate / 200 || a >= seam + rate * 15 / 1000) {
                    quieter = std::min(quieter, rms(a, a + w));
                    around = std::max(around, rms(a, a + w));
                }
            double low = 1e9, high = 0;
            for (int a = from; a + w <= to; a += w / 2) {
                low = std::min(low, rms(a, a + w));
                high = std::max(high, rms(a, a + w));
            }
            const double lowDb = 20.0 * std::log10(std::max(low, 1e-9) / quieter);
            const double highDb = 20.0 * std::log10(std::max(high, 1e-9) / around);
            const double peak = peakOf(from, to)
                / std::max(peakOf(before, seam - rate / 200), peakOf(seam + rate * 15 / 1000, after));
            ++measured;
            lowest = std::min(lowest, lowDb);
            highest = std::max(highest, highDb);
            peakRatio = std::max(peakRatio, peak);
            if (lowDb < hole || highDb > 2.0 || peak > 1.2)
                faults << QString("%1: the seam at %2 s: %3 dB against the quietest 2.5 ms about it, %4 dB against "
                                  "the loudest, a peak %5 times theirs")
                              .arg(side)
                              .arg(double(seam) / rate, 0, 'f', 3)
                              .arg(lowDb, 0, 'f', 1)
                              .arg(highDb, 0, 'f', 1)
                              .arg(peak, 0, 'f', 2);
        }
        qInfo("%s, %s: %d seams; the lowest 2.5 ms %+.1f dB against the quietest 2.5 ms about it, the highest %+.1f dB "
              "against the loudest, peaks %.2f times theirs",
            change, side, measured, lowest, highest, peakRatio);
        if (measured < 3)
            faults << QString("%1: only %2 seams away from the song's hits").arg(side).arg(measured);
        return faults;
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Tunelance"));
        m_window = ApplicationStartup::start({});
        QVERIFY(m_window);
        m_root = m_window->rootObject();
        QVERIFY(m_root);
        m_ctl = PlayController::getInstance();
        QVERIFY(obj("seek_slider") && obj("m_qmlTimer") && obj("tempoPannel") && obj("pitchPannel"));
        QVERIFY(TL_NullDeviceSetManualClock(TRUE));
        m_dir = tltest::freshDir("livechanges");
        m_tone = m_dir + "/tone_a.wav";
        QVERIFY(playerfix::makeToneWav(m_tone, kRate, 4.0, 440, 660));
        m_notes = m_dir + "/notes_a.wav";
        const qint64 perNote = qint64(kNoteSeconds * kRate);
        const int count = int(sizeof(kNotes) / sizeof(kNotes[0]));
        QVERIFY(playerfix::makeWav(m_notes, kRate, 2, perNote * count, [&](qint64 i, int) {
            const double f = kNotes[i / perNote];
            return qint16(std::lround(8000 * std::sin(2 * M_PI * f * double(i % perNote) / kRate)));
        }));
    }
    void cleanupTestCase()
    {
        ApplicationStartup::shutdown();
        m_window.reset();
    }
    void cleanup()
    {
        if (m_ctl && m_ctl->isPlaying())
            clickPlay();
        UndoRedo::getInstance()->clear();
    }

    // Plays the tone song from the start with the tempo changes `tempos` (through the view's
    // "- 1"/"+ 1" buttons, or entered values through the undo stack), made after 3 ticks and then
    // every `every` ticks (0: 0, 1 or 2 ticks of 37 ms in turn), to its end. Returns how much
    // longer it sounded than its tempo history predicts (seconds); `predicted` gets the length.
    double playWithChanges(const QList<double>& tempos, bool buttons, int every, double* predicted)
    {
        const QString cap = m_dir + QString("/tempo_%1.wav").arg(++m_songNo);
        startCapture(cap);
        if (!m_ctl->openMediaFiles(copyOf(m_tone), QString()))
            return 1e9;
        QObject* minus = stepButton("tempoPannel", "- 1");
        QObject* plus = stepButton("tempoPannel", "+ 1");
        if (!minus || !plus)
            return 1e9;
        const double songSeconds = 4.0;
        play();
        // Tempo history: (capture time in ms, tempo in percent) from the start.
        QVector<QPair<double, double>> history {{0.0, 100.0}};
        for (int i = 0; i < 3; ++i)
            tick();
        for (int change = 0; change < tempos.size(); ++change) {
            const double tempo = tempos[change];
            const double old = 100.0 / m_ctl->tempoFactor();
            if (buttons && qAbs(qAbs(tempo - old) - 1.0) < 1e-6) {
                click(tempo < old ? minus : plus);
            } else {
                m_root->setProperty("uiTempoValue", tempo);
                m_ctl->onPressAndHoldTempoClicked(0, 1); // as the panel reports an entered value
            }
            if (qAbs(m_root->property("uiTempoValue").toDouble() - tempo) > 1e-4
                || qAbs(100.0 / m_ctl->tempoFactor() - tempo) > 1e-3) {
                qWarning("tempo %g asked, the view shows %g, %g applied", tempo,
                    m_root->property("uiTempoValue").toDouble(), 100.0 / m_ctl->tempoFactor());
                return 1e9;
            }
            history << qMakePair(m_heardMs, tempo);
            const int ticks = every == 0 ? change % 3 : every;
            for (int t = 0; t < ticks; ++t)
                tick(every == 0 ? 37.0 : kTickMs);
        }
        if (m_heardMs > 2000.0) {
            qWarning("the changes took %g ms of playback", m_heardMs);
            return 1e9;
        }
        int n = 0;
        while (state() == "playing" && n++ < 1000)
            tick();
        const Capture c = endCapture(cap);
        if (state() != "paused" || c.rate != kRate)
            return 1e9;
        // What the history predicts: the time at each tempo, then the rest of the song at the last.
        double songDone = 0;
        *predicted = 0;
        for (int i = 0; i + 1 < history.size(); ++i) {
            const double d = (history[i + 1].first - history[i].first) / 1000.0;
            songDone += d * history[i].second / 100.0;
            *predicted += d;
        }
        *predicted += (songSeconds - songDone) * 100.0 / history.last().second;
        const QPair<int, int> span = audibleSpan(c.left);
        if (span.first < 0)
            return 1e9;
        return double(span.second - span.first + 1) / c.rate - *predicted;
    }

    // 20 alternating tempo changes within 2 s of playback. Each change goes on from the sample
    // frame being heard, so the song sounds as long as its tempo history says: the time at each
    // tempo, plus what was left of the song at the last one. A change that replays or skips
    // sound (even one tick's worth, 40 ms) shows in the length.
    //
    // The stretcher itself starts and ends a stretched song within a millisecond or so of its
    // stretched length (its frames overlap the end by far more: the output is ended where the
    // input's end maps to). That is measured on the same song with a single change to the last
    // tempo, and what the 20 changes add to it must stay within 20 ms as well.
    void tempoChangesKeepTheLength_data()
    {
        QTest::addColumn<QList<double>>("tempos");
        QTest::addColumn<bool>("buttons");
        QTest::addColumn<int>("every"); // ticks between changes; 0: 0, 1, 2 ticks of 37 ms in turn
        QList<double> fine, ones, wide;
        for (int i = 0; i < 20; ++i) {
            fine << (i % 2 == 0 ? 99.99 : 100.0);
            ones << (i % 2 == 0 ? 99.0 : 100.0);
            wide << (i % 2 == 0 ? 80.0 : 125.0);
        }
        QTest::newRow("- .01 / + .01") << fine << false << 2;
        QTest::newRow("view buttons - 1 / + 1") << ones << true << 2;
        QTest::newRow("80 % / 125 %") << wide << false << 2;
        QTest::newRow("80 % / 125 %, odd spacing") << wide << false << 0;
    }
    void tempoChangesKeepTheLength()
    {
        QFETCH(QList<double>, tempos);
        QFETCH(bool, buttons);
        QFETCH(int, every);
        double predicted = 0, predictedOnce = 0;
        const double off = playWithChanges(tempos, buttons, every, &predicted);
        QVERIFY2(off < 1e8, "the run failed (see the warnings)");
        const double once = playWithChanges({tempos.last()}, false, every, &predictedOnce);
        QVERIFY2(once < 1e8, "the single-change run failed (see the warnings)");
        qInfo("20 changes: the tempo history predicts %.4f s, heard %+.1f ms; one change: %+.1f ms; the 19 further "
              "changes add %+.1f ms",
            predicted, off * 1000, once * 1000, (off - once) * 1000);
        QVERIFY2(qAbs(off - once) <= 0.020,
            qPrintable(QString("the changes add %1 ms to the length").arg((off - once) * 1000)));
        // The stretcher's own offset (below 5 ms) and what the changes add.
        QVERIFY2(qAbs(off) <= 0.025,
            qPrintable(QString("heard %1 ms longer than the tempo history predicts").arg(off * 1000)));
    }

    // Key changes while a tone sequence plays: from 50 ms after each change every note is within
    // 1 cent of the note moved by the key, and the change makes no click.
    void keyChangesAreInTuneAt50ms_data()
    {
        QTest::addColumn<bool>("ehq");
        QTest::newRow("HQ") << false;
        QTest::newRow("EHQ") << true;
    }
    void keyChangesAreInTuneAt50ms()
    {
        QFETCH(bool, ehq);
        const QString cap = m_dir + QString("/key_%1.wav").arg(ehq);
        startCapture(cap);
        QVERIFY(m_ctl->openMediaFiles(copyOf(m_notes), QString()));
        m_ctl->setEhqHqRedo(ehq);
        QObject* up = stepButton("pitchPannel", "+ S");
        QObject* down = stepButton("pitchPannel", "- S");
        QVERIFY(up && down);
        play();
        // Key history: (capture ms, key).
        QVector<QPair<double, double>> history {{0.0, 0.0}};
        const QList<QObject*> clicks {up, up, up, down, down, down, down, down, up, up};
        int change = 0;
        int n = 0;
        while (state() == "playing" && n++ < 1000) {
            tick();
            // A change every 11 ticks (440 ms), never on a note boundary.
            if (n % 11 == 0 && change < clicks.size()) {
                click(clicks[change++]);
                history << qMakePair(m_heardMs, double(m_ctl->key()));
                QCOMPARE(m_root->property("uiPitchValue").toDouble(), double(m_ctl->key()));
            }
        }
        QCOMPARE(change, clicks.size());
        m_ctl->setEhqHqRedo(false);
        const Capture c = endCapture(cap);
        const QPair<int, int> span = audibleSpan(c.left);
        QVERIFY(span.first >= 0);
        // Tempo 100 %: capture time = song time from the first sample heard.
        const double songStart = double(span.first) / c.rate;
        // Every note part of at least 100 ms from `settle` after each change (or the start) to
        // just before the next change; the parts more than 1 cent off.
        auto outOfTune = [&](double settle, int* measured) {
            QStringList failures;
            *measured = 0;
            for (int h = 0; h < history.size(); ++h) {
                const double from = history[h].first / 1000.0 + settle;
                const double to = h + 1 < history.size() ? history[h + 1].first / 1000.0 - 0.002 : c.seconds();
                const double factor = std::pow(2.0, history[h].second / 12.0);
                for (int note = 0; note < int(sizeof(kNotes) / sizeof(kNotes[0])); ++note) {
                    // The note's sound, away from its edges: the step between two notes is no
                    // tone, and the stretcher's analysis window (93 ms) spreads it over 50 ms
                    // each side.
                    const double a = std::max(from, songStart + note * kNoteSeconds + 0.05);
                    const double b = std::min(to, songStart + (note + 1) * kNoteSeconds - 0.05);
                    // 1 cent needs at least 100 ms of tone to be told apart.
                    if (b - a < 0.1)
                        continue;
                    const double target = kNotes[note] * factor;
                    const double f = toneFrequency(c.left, c.rate, int(a * c.rate), int(b * c.rate));
                    ++*measured;
                    const double off = f > 0 ? cents(f, target) : 1e9;
                    if (qAbs(off) > 1.0)
                        failures << QString("key %1, note %2 at %3..%4 s: %5 Hz for %6 Hz (%7 cent)")
                                        .arg(history[h].second)
                                        .arg(note)
                                        .arg(a, 0, 'f', 3)
                                        .arg(b, 0, 'f', 3)
                                        .arg(f, 0, 'f', 3)
                                        .arg(target, 0, 'f', 3)
                                        .arg(off, 0, 'f', 2);
                }
            }
            return failures;
        };
        int measured = 0;
        const QStringList settled = outOfTune(0.150, &measured);
        QVERIFY2(measured >= 6, qPrintable(QString::number(measured)));
        QVERIFY2(settled.isEmpty(), qPrintable(settled.join('\n')));
        const QStringList early = outOfTune(0.050, &measured);
        QVERIFY2(measured >= 8, qPrintable(QString::number(measured)));
        QVERIFY2(early.isEmpty(), qPrintable(early.join('\n')));
        // The seam makes no click: around each change no sample steps further from the one before
        // than the tones do where they are steady (a cut between two unrelated waveforms steps by
        // up to twice the amplitude, ten times as far). The steps between notes (the fixture's
        // phase starts again at 0) are left out.
        auto largestStep = [&](double from, double to) {
            float step = 0;
            for (int i = std::max(1, int(from * c.rate)); i < std::min(int(c.left.size()), int(to * c.rate)); ++i) {
                const double inNote = std::fmod(double(i) / c.rate - songStart + 1000 * kNoteSeconds, kNoteSeconds);
                if (inNote > 0.06 && inNote < kNoteSeconds - 0.06)
                    step = std::max(step, std::fabs(c.left[i] - c.left[i - 1]));
            }
            return step;
        };
        QStringList seams;
        for (int h = 1; h < history.size(); ++h) {
            const double at = history[h].first / 1000.0;
            const float seam = largestStep(at - 0.02, at + 0.02);
            const float steady = largestStep(at + 0.06, at + 0.3);
            if (!(steady > 0) || seam > 1.25f * steady)
                seams << QString("key %1 at %2 s: a step of %3 at the seam, %4 where the tone is steady")
                              .arg(history[h].second)
                              .arg(at, 0, 'f', 3)
                              .arg(seam, 0, 'f', 4)
                              .arg(steady, 0, 'f', 4);
        }
        QVERIFY2(seams.isEmpty(), qPrintable(seams.join('\n')));
    }

    // Every kind of live change while a steady tone plays, six times 200 ms apart, through the
    // view's own buttons and menu: no sample steps further from the one before than 2.5 times the
    // most a sine of that pitch and local peak can step (2·A·sin(π·f/fs)), and the song sounds
    // exactly as long as its history predicts (the time at each tempo, jumps of a seek, the loop's
    // second pass), so nothing is repeated or dropped at any change. Each channel on its own: no
    // 2.5 ms stretch 3 dB below or 2 dB above the channel's level, no sample above 1.2 times the
    // tone's peak. The tone is 440 Hz in both channels, or 440 Hz left and 443 Hz right: the two
    // sounds at a seam then meet at other phases in each channel, as in any real song, and a lift
    // that suits one channel starves or overdrives the other. The same changes on an excerpt of
    // music that differs between its channels (chords and drum-like hits) are measured about each
    // seam against the sound just before and after it.
    void everyLiveChangeIsSeamless_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("song"); // "tone", "440 / 443 Hz" or "music"
        QTest::addColumn<int>("changes");
        QTest::addColumn<double>("hole"); // the lowest 2.5 ms allowed, dB
        for (const char* change : {"tempo + 1 / - 1", "tempo + .01 / - .01", "tempo entered 80 / 125", "tempo reset",
                 "key + S / - S", "key + S x3 / - S x3", "key + C / - C", "key reset", "HQ / EHQ", "HQ / EHQ at key + 3", "FP on / off", "audio shift", "undo / redo tempo",
                 "undo / redo key", "undo / redo EHQ", "seek", "pause / resume", "loop restart"})
            QTest::newRow(change) << QString::fromLatin1(change) << "tone" << 6 << -3.0;
        auto changesOf = [](const char* change) {
            return QString::fromLatin1(change).startsWith(QLatin1String("HQ / EHQ")) ? 10 : 6;
        };
        for (const char* change : {"tempo + 1 / - 1", "tempo entered 80 / 125", "key + S / - S", "key + S x3 / - S x3",
                 "key + C / - C", "HQ / EHQ", "HQ / EHQ at key + 3", "FP on / off", "audio shift", "seek",
                 "pause / resume"}) {
            const QString name = QString::fromLatin1(change);
            QTest::newRow(qPrintable(name + QStringLiteral(", 440 / 443 Hz"))) << name << "440 / 443 Hz"
                                                                              << changesOf(change) << -3.0;
        }
        // At tempo 100 %: the capture's time is the song's, which tells where the hits are.
        for (const char* change : {"key + S / - S", "key + S x3 / - S x3", "HQ / EHQ", "HQ / EHQ at key + 3", "FP on / off"})
            QTest::newRow(qPrintable(QString::fromLatin1(change) + QStringLiteral(", music")))
                << QString::fromLatin1(change) << "music" << changesOf(change) << -3.0;
    }
    void everyLiveChangeIsSeamless()
    {
        QFETCH(QString, change);
        QFETCH(QString, song);
        QFETCH(int, changes);
        QFETCH(double, hole);
        const double kSongSeconds = 4.0, kFps = 25.0;
        // Each channel's tone and amplitude.
        const bool music = song == QLatin1String("music");
        const bool differs = song != QLatin1String("tone");
        const double tones[2] = {440.0, differs ? 443.0 : 440.0};
        const int amplitude = differs ? 8192 : 8000; // 0.25 of full scale
        const QString path = m_dir + (music ? "/music_a.wav" : differs ? "/steady_lr_a.wav" : "/steady_a.wav");
        if (!QFile::exists(path))
            QVERIFY(music ? playerfix::makeMusicWav(path, kRate, kSongSeconds)
                          : playerfix::makeToneWav(path, kRate, kSongSeconds, tones[0], tones[1], amplitude));
        const QString cap = m_dir + QString("/seamless_%1.wav").arg(++m_songNo);
        startCapture(cap);
        QVERIFY(m_ctl->openMediaFiles(copyOf(path), QString()));
        auto button = [&](const char* panel, const QString& label) {
            QObject* b = stepButton(panel, label);
            if (!b)
                qWarning("no button '%s' in %s", qPrintable(label), panel);
            return b;
        };
        auto resetOf = [&](const char* panel) -> QObject* {
            for (QQuickItem* item : itemsOf(panel)) {
                auto* bg = item->property("background").value<QQuickItem*>();
                if (bg && bg->property("name").toString() == QLatin1String("Button-ResetPitchTempo"))
                    return item;
            }
            return nullptr;
        };
        auto menu = [&](const char* name) {
            QMetaObject::invokeMethod(m_root, "uiElementUsed", Q_ARG(QString, QString::fromLatin1(name)),
                Q_ARG(QVariant, QVariant(QStringLiteral("clicked"))));
        };
        QObject* tempoPlus = button("tempoPannel", "+ 1");
        QObject* tempoMinus = button("tempoPannel", "- 1");
        QObject* tempoFinePlus = button("tempoPannel", "+ .01");
        QObject* tempoFineMinus = button("tempoPannel", "- .01");
        QObject* keyUp = button("pitchPannel", "+ S");
        QObject* keyDown = button("pitchPannel", "- S");
        QObject* centUp = button("pitchPannel", "+ C");
        QObject* centDown = button("pitchPannel", "- C");
        QObject* hq = button("ehqHqSwitch", "HQ");
        QObject* ehq = button("ehqHqSwitch", "EHQ");
        QObject* tempoReset = resetOf("tempoPannel");
        QObject* keyReset = resetOf("pitchPannel");
        QVERIFY(tempoPlus && tempoMinus && tempoFinePlus && tempoFineMinus && keyUp && keyDown && centUp && centDown && hq
            && ehq && tempoReset && keyReset);
        QObject* fp = nullptr;
        for (QQuickItem* item : itemsOf("FPSwitch"))
            if (item->property("checkable").toBool())
                fp = item;
        QVERIFY(fp);
        m_ctl->onShiftAudio(0); // the shift window, as its button opens it
        if (change == QLatin1String("HQ / EHQ at key + 3")) {
            // Each quality brings the raised tone out at a phase of its own: the switches go from
            // one to the other mid-tone.
            for (int k = 0; k < 3; ++k)
                click(keyUp);
            QCOMPARE(double(m_ctl->key()), 3.0);
        }
        play();

        // The song's history as heard: song seconds done up to the last mark, the capture time of
        // that mark, the tempo since. The capture leaves out what did not play (a pause).
        double songDone = 0, markMs = 0, playedMs = 0, maxKey = double(m_ctl->key());
        double tempo = 100.0;
        auto mark = [&] {
            songDone += (m_heardMs - markMs) / 1000.0 * tempo / 100.0;
            playedMs += m_heardMs - markMs;
            markMs = m_heardMs;
        };
        int shiftMs = 0;
        for (int i = 0; i < 3; ++i)
            tick();
        const bool loop = change == QLatin1String("loop restart");
        if (loop) {
            obj("playLoopButton")->setProperty("checked", true);
            QVERIFY(m_ctl->engine()->loop());
        }
        // Where each change meets the sound in the capture: after what the device took already.
        QVector<int> seams;
        for (int n = 0; n < (loop ? 0 : changes); ++n) {
            const bool even = n % 2 == 0;
            mark();
            seams << int(std::lround(m_heardMs * kRate / 1000.0)) + int(m_ctl->audioOutput()->handedSampleFrame())
                    - int(m_ctl->audioOutput()->playedSampleFrame());
            if (change == QLatin1String("tempo + 1 / - 1"))
                click(even ? tempoPlus : tempoMinus);
            else if (change == QLatin1String("tempo + .01 / - .01"))
                click(even ? tempoFinePlus : tempoFineMinus);
            else if (change == QLatin1String("tempo entered 80 / 125")) {
                m_root->setProperty("uiTempoValue", even ? 80.0 : 125.0);
                m_ctl->onPressAndHoldTempoClicked(0, 1); // as the panel reports an entered value
            } else if (change == QLatin1String("tempo reset"))
                click(even ? tempoPlus : tempoReset);
            else if (change == QLatin1String("key + S / - S"))
                click(even ? keyUp : keyDown);
            else if (change == QLatin1String("key + S x3 / - S x3")) {
                // Three clicks with no tick between them: each edit starts over from the frame
                // heard, which the output has not moved past since the last one.
                for (int k = 0; k < 3; ++k)
                    click(even ? keyUp : keyDown);
            }
            else if (change == QLatin1String("key + C / - C"))
                click(even ? centUp : centDown);
            else if (change == QLatin1String("key reset"))
                click(even ? keyUp : keyReset);
            else if (change.startsWith(QLatin1String("HQ / EHQ")))
                click(even ? ehq : hq);
            else if (change == QLatin1String("FP on / off"))
                click(fp);
            else if (change == QLatin1String("audio shift")) {
                // A later sound replays what was just heard for the change's length.
                const int next = even ? 40 : 0;
                m_ctl->onShiftClicked(next);
                songDone -= (next - shiftMs) / 1000.0;
                shiftMs = next;
            } else if (change.startsWith(QLatin1String("undo / redo"))) {
                if (n == 0)
                    click(change.endsWith("tempo") ? tempoPlus : change.endsWith("key") ? keyUp : ehq);
                else
                    menu(even ? "Menu_Redo" : "Menu_Undo");
            } else if (change == QLatin1String("seek")) {
                // Ahead and back again, as the slider does it: press, move, release.
                const quint32 target = quint32(std::lround((even ? 2.0 + 0.1 * n : 0.5 + 0.1 * n) * kFps));
                QObject* slider = obj("seek_slider");
                obj("m_qmlTimer")->setProperty("running", true); // as it runs while playing
                m_ctl->onSeekSliderPresed(true);
                slider->setProperty("value", double(target));
                m_ctl->onSeekSliderChanged(int(target));
                m_ctl->onSeekSliderPresed(false);
                holdViewTimer();
                songDone = double(target) / kFps;
            } else if (change == QLatin1String("pause / resume")) {
                clickPlay();
                QCOMPARE(state(), QString("paused"));
                tick(); // the device runs on while nothing plays
                tick();
                markMs = m_heardMs;
                play();
            }
            tempo = 100.0 / m_ctl->tempoFactor();
            maxKey = std::max(maxKey, double(m_ctl->key()));
            QVERIFY2(m_ctl->isPlaying(), qPrintable(change));
            for (int t = 0; t < 5; ++t)
                tick();
        }
        // The time played so far and what is left of the song at the last tempo.
        mark();
        const double predicted = playedMs / 1000.0 + (kSongSeconds - songDone) * 100.0 / tempo;
        // To the end of the song (for the loop: its end, its start again and its end once more).
        double passes = 1;
        int n = 0;
        if (loop) {
            quint32 last = 0;
            while (n++ < 1000 && m_ctl->playPosition() >= last) {
                last = m_ctl->playPosition();
                tick();
            }
            QVERIFY2(state() == "playing", "the loop did not start the song again");
            obj("playLoopButton")->setProperty("checked", false);
            passes = 2;
        }
        while (state() == "playing" && n++ < 1000)
            tick();
        const Capture c = endCapture(cap);
        QCOMPARE(state(), QString("paused"));
        QCOMPARE(c.rate, kRate);
        const QPair<int, int> span = audibleSpan(c.left, 0.001f);
        QVERIFY(span.first >= 0);
        const double heard = double(span.second - span.first + 1) / c.rate;
        const double expected = loop ? passes * kSongSeconds : predicted;

        // Each channel against its own tone. The largest step against the one a sine of the highest
        // pitch heard makes at the local peak, the song's last 5 ms left out (a stretched song may
        // end anywhere in a period). No hole and no lift: the level over every 2.5 ms stays within
        // 3 dB below and 2 dB above the channel's (a pause fades out and in). Left out: the last
        // 50 ms, and the first 10 ms, where the sound fades in from silence. The stretcher's own
        // fade from its input after the start (at a changed key a mix of two renderings of the
        // tone) is scanned. No sample above 1.2 times the tone's peak: a seam that overshoots
        // clips a loud song.
        QStringList faults;
        const int window = c.rate / 400;
        for (int ch = 0; ch < 2; ++ch) {
            const QVector<float>& x = c.channel(ch);
            const char* side = ch == 0 ? "left" : "right";
            if (music) {
                faults << musicSeamFaults(x, c.rate, span, seams, ch, qPrintable(change), side, hole);
                continue;
            }
            const double f = tones[ch] * std::pow(2.0, maxKey / 12.0);
            const capture::Steps steps = capture::largestStepRatio(x, c.rate, span.first + 1, span.second - kRate / 200, f);
            double toneLevel = 0, peak = 0;
            for (int i = span.first; i <= span.second; ++i) {
                toneLevel += double(x[i]) * x[i];
                peak = std::max(peak, double(std::fabs(x[i])));
            }
            toneLevel = std::sqrt(toneLevel / double(span.second - span.first + 1));
            // The tone's peak as played (at the player's volume): its level's.
            const double peakRatio = peak / (toneLevel * std::sqrt(2.0));
            double lowest = 0, highest = -100;
            int lowestAt = 0, highestAt = 0;
            for (int a = span.first + c.rate / 100; a + window <= span.second - c.rate / 20; a += window / 2) {
                double e = 0;
                for (int i = a; i < a + window; ++i)
                    e += double(x[i]) * x[i];
                const double db = 20.0 * std::log10(std::max(std::sqrt(e / window), 1e-9) / toneLevel);
                if (db < lowest) {
                    lowest = db;
                    lowestAt = a;
                }
                if (db > highest) {
                    highest = db;
                    highestAt = a;
                }
            }
            qInfo("%s, %s: largest step %.2f times the sine's own at %.3f s; 2.5 ms from %.1f dB at %.3f s to %+.1f dB "
                  "at %.3f s; peak %.2f times the tone's",
                qPrintable(change), side, steps.worst, double(steps.at) / c.rate, lowest, double(lowestAt) / c.rate,
                highest, double(highestAt) / c.rate, peakRatio);
            if (steps.worst > 2.5)
                faults << QString("%1: a click: a step %2 times the sine's own at %3 s")
                              .arg(side)
                              .arg(steps.worst)
                              .arg(double(steps.at) / c.rate);
            if (lowest < hole && change != QLatin1String("pause / resume"))
                faults << QString("%1: a hole: %2 dB over 2.5 ms at %3 s").arg(side).arg(lowest).arg(double(lowestAt) / c.rate);
            if (highest > 2.0)
                faults << QString("%1: a lift: %2 dB over 2.5 ms at %3 s").arg(side).arg(highest).arg(double(highestAt) / c.rate);
            if (peakRatio > 1.2)
                faults << QString("%1: a peak %2 times the tone's").arg(side).arg(peakRatio);
        }
        qInfo("%s: heard %.4f s, the history predicts %.4f s (%+.1f ms)", qPrintable(change), heard, expected,
            (heard - expected) * 1000.0);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        QVERIFY2(std::fabs(heard - expected) <= 0.005,
            qPrintable(QString("heard %1 s where the history predicts %2 s").arg(heard).arg(expected)));
    }

    // Stop ends the sound as a pause does: it fades out over a few milliseconds from where it is
    // heard, never stopping mid-wave (a step from the wave's value to silence, up to the tone's
    // peak). Per channel of a tone that differs between them, the steps into the silence after
    // the capture's end stay within 2.5 times the sine's own; the sound ends soon after the click.
    void soundEndsWithAFade_data()
    {
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("after");
        QTest::newRow("stop") << QStringList {"buttonStop"} << "stopped";
        QTest::newRow("pause") << QStringList {"buttonPlay"} << "paused";
        // The pause's fade-out still plays when stop comes.
        QTest::newRow("pause, then stop at once") << QStringList {"buttonPlay", "buttonStop"} << "stopped";
    }
    void soundEndsWithAFade()
    {
        QFETCH(QStringList, buttons);
        QFETCH(QString, after);
        const double tones[2] = {440.0, 443.0};
        const QString song = m_dir + "/steady_lr_quiet_a.wav";
        if (!QFile::exists(song))
            QVERIFY(playerfix::makeToneWav(song, kRate, 2.0, tones[0], tones[1], 4096));
        const QString cap = m_dir + QString("/end_%1.wav").arg(++m_songNo);
        startCapture(cap);
        QVERIFY(m_ctl->openMediaFiles(copyOf(song), QString()));
        play();
        for (int i = 0; i < 9; ++i)
            tick(37.0);
        const double clickedMs = m_heardMs;
        for (const QString& name : buttons)
            click(obj(name.toLatin1().constData()));
        QCOMPARE(state(), after);
        QVERIFY(!m_ctl->isPlaying());
        for (int i = 0; i < 3; ++i)
            tick(37.0); // the device runs on while nothing plays
        if (after == QLatin1String("stopped"))
            QCOMPARE(m_ctl->playPosition(), 0u);
        const Capture c = endCapture(cap);
        QCOMPARE(c.rate, kRate);
        const double afterMs = c.seconds() * 1000.0 - clickedMs;
        QStringList faults;
        for (int ch = 0; ch < 2; ++ch) {
            // The capture leaves out the silence after the sound: what follows its last sample is
            // silence too.
            QVector<float> x = c.channel(ch);
            const float last = x.isEmpty() ? 0.0f : x.last();
            x << 0.0f;
            const capture::Steps steps
                = capture::largestStepRatio(x, c.rate, std::max(1, int(x.size()) - c.rate / 20), x.size(), tones[ch]);
            qInfo("%s, %s: the last sample at %.3f of the tone's peak; the largest step of the last 50 ms %.2f times "
                  "the sine's own; %.1f ms heard after the click",
                QTest::currentDataTag(), ch == 0 ? "left" : "right", std::fabs(last) / (4096 / 32768.0), steps.worst,
                afterMs);
            if (steps.worst > 2.5)
                faults << QString("%1: a step %2 times the sine's own at %3 s of %4 s")
                              .arg(ch == 0 ? "left" : "right")
                              .arg(steps.worst)
                              .arg(double(steps.at) / c.rate)
                              .arg(c.seconds());
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
        // What the device held, then the fade.
        QVERIFY2(afterMs <= 40.0, qPrintable(QString("%1 ms heard after the click").arg(afterMs)));
    }

    // The same with the device running on its own clock and the view's timer: an edit that takes
    // a while (a new stretcher for HQ/EHQ) lets the old sound play on meanwhile, and the new sound
    // goes on from where the old one stopped, not from where it was when the edit began.
    void qualitySwitchesInRealTimeRepeatNothing()
    {
        const double kSongSeconds = 4.0;
        const QString song = m_dir + "/steady_rt.wav";
        QVERIFY(playerfix::makeToneWav(song, kRate, kSongSeconds, 440, 440));
        const QString cap = m_dir + "/quality_rt.wav";
        startCapture(cap);
        QVERIFY(TL_NullDeviceSetManualClock(FALSE));
        QVERIFY(m_ctl->openMediaFiles(copyOf(song), QString()));
        QObject* hq = stepButton("ehqHqSwitch", "HQ");
        QObject* ehq = stepButton("ehqHqSwitch", "EHQ");
        QVERIFY(hq && ehq);
        clickPlay();
        QCOMPARE(state(), QString("playing"));
        for (int n = 0; n < 12; ++n) {
            QTest::qWait(200);
            click(n % 2 == 0 ? ehq : hq);
        }
        QTRY_COMPARE_WITH_TIMEOUT(state(), QString("paused"), 60000);
        const Capture c = endCapture(cap);
        QCOMPARE(c.rate, kRate);
        const QPair<int, int> span = audibleSpan(c.left, 0.001f);
        QVERIFY(span.first >= 0);
        const double heard = double(span.second - span.first + 1) / c.rate;
        qInfo("12 switches while playing: heard %.4f s of a %.1f s song", heard, kSongSeconds);
        QVERIFY2(std::fabs(heard - kSongSeconds) <= 0.005,
            qPrintable(QString("heard %1 s of a %2 s song").arg(heard).arg(kSongSeconds)));
    }

    // The seam of an edit: the new sound fades over from the old sound handed out for the same
    // frames, which the player keeps (2 s of it, in a ring). Pushes of the sizes given (each
    // frame's samples tell its index, the right channel negated), then a take-over at `back` frames
    // before the end of what was pushed; `fade` frames are expected to fade over (0: none).
    void editSeamFadesFromTheSameFrames_data()
    {
        QTest::addColumn<QList<int>>("pushes");
        QTest::addColumn<int>("back");
        QTest::addColumn<int>("fade");
        const int full = kRate / 100;
        QTest::newRow("within a push") << QList<int> {30000} << 20000 << full;
        QTest::newRow("across pushes and the ring's end") << QList<int> {50000, 37000, 1764, 1764, 1764} << 2000 << full;
        QTest::newRow("fewer held after the frame") << QList<int> {4000, 4000} << 100 << 100;
        QTest::newRow("at the start of what is held") << QList<int> {90000, 80000} << 2 * kRate << full;
        QTest::newRow("older than what is held") << QList<int> {90000, 80000} << 2 * kRate + 1 << 0;
        QTest::newRow("beyond what was pushed") << QList<int> {4000} << 0 << 0;
        QTest::newRow("nothing pushed") << QList<int> {} << 0 << 0;
    }
    void editSeamFadesFromTheSameFrames()
    {
        QFETCH(QList<int>, pushes);
        QFETCH(int, back);
        QFETCH(int, fade);
        // 1 .. 1000, jumping from frame to frame: a frame off shows.
        auto value = [](quint64 frame) { return 1.0f + float((quint32(frame) * 2654435761u >> 16) % 1000u); };
        KtsProcessing seam;
        seam.setFormat(2, kRate);
        const quint64 start = 7 * quint64(kRate); // any stream frame
        seam.restart(start, false);
        quint64 end = start;
        std::vector<float> data;
        for (int n : pushes) {
            data.resize(size_t(n) * 2);
            for (int i = 0; i < n; ++i) {
                data[size_t(2 * i)] = value(end + quint64(i));
                data[size_t(2 * i + 1)] = -value(end + quint64(i));
            }
            QVERIFY(seam.prepare(data.data(), n) == data.data()); // no fade pending: handed out as it is
            seam.handedOut(data.data(), n);
            end += quint64(n);
        }
        const quint64 at = end - quint64(back);
        seam.restart(at, true);
        QCOMPARE(seam.fadePending(), fade);
        // The new sound is silence: what comes out is the old sound's fading part alone.
        const int n = seam.fadeFrames() + 50;
        const std::vector<float> silence(size_t(n) * 2, 0.0f);
        const float* out = seam.prepare(silence.data(), n);
        if (fade == 0) {
            QVERIFY(out == silence.data());
            return;
        }
        float last = 2.0f;
        for (int i = 0; i < n; ++i) {
            const float expected = value(at + quint64(i));
            const float l = out[2 * i], r = out[2 * i + 1];
            if (i >= fade) {
                QVERIFY2(l == 0.0f && r == 0.0f, qPrintable(QString("frame %1 after the fade: %2").arg(i).arg(l)));
                continue;
            }
            // The old sound's share, falling from 1 to 0; the right channel the same share.
            const float share = l / expected;
            QVERIFY2(share > 0.0f && share < 1.0f && share < last && std::fabs(r + l) <= 1e-3f * std::fabs(l),
                qPrintable(QString("frame %1: %2 and %3 for the old frame %4 (share before: %5)")
                               .arg(i)
                               .arg(l)
                               .arg(r)
                               .arg(expected)
                               .arg(last)));
            last = share;
        }
        if (fade == seam.fadeFrames())
            QVERIFY2(last < 0.001f, qPrintable(QString("the old sound's share at the end of the fade: %1").arg(last)));
        QCOMPARE(seam.fadePending(), 0);
        // A plain re-positioning drops a fade still pending.
        seam.restart(at, true);
        seam.restart(at, false);
        QCOMPARE(seam.fadePending(), 0);
    }

    // The seam between two renderings of the same tone: another stretcher (a quality switch, a
    // restart at a changed key) brings it out at a phase of its own. Half old and half new, a
    // tone that far apart from itself cancels; the fade keeps the tone's level instead.
    void editSeamKeepsTheLevelOfATone_data()
    {
        QTest::addColumn<double>("apart"); // the new tone's phase against the old one's, in turns
        QTest::addColumn<double>("rightApart"); // the same in the right channel
        QTest::addColumn<double>("least"); // the lowest envelope expected, against the tone's
        QTest::newRow("in phase") << 0.0 << 0.0 << 0.9;
        QTest::newRow("a quarter apart") << 0.25 << 0.25 << 0.9;
        QTest::newRow("0.4 apart") << 0.4 << 0.4 << 0.9;
        // Nearly opposite, the lift stops at 12 dB: about -4 dB where a plain fade makes -15 dB.
        QTest::newRow("0.45 apart") << 0.45 << 0.45 << 0.6;
        // Each channel needs a lift of its own: one that fills the right channel's hole would
        // overdrive the left.
        QTest::newRow("left in phase, right 0.4 apart") << 0.0 << 0.4 << 0.9;
        QTest::newRow("left 0.4 apart, right a quarter apart") << 0.4 << 0.25 << 0.9;
    }
    void editSeamKeepsTheLevelOfATone()
    {
        QFETCH(double, apart);
        QFETCH(double, rightApart);
        QFETCH(double, least);
        const double f = 523.25, amplitude = 0.3;
        auto tone = [&](quint64 frame, double turns) {
            return float(amplitude * std::sin(2.0 * M_PI * (f * double(frame) / kRate + turns)));
        };
        KtsProcessing seam;
        seam.setFormat(2, kRate);
        const quint64 start = 3 * quint64(kRate);
        seam.restart(start, false);
        const int pushed = kRate / 2;
        std::vector<float> data(size_t(pushed) * 2);
        for (int i = 0; i < pushed; ++i)
            data[size_t(2 * i)] = data[size_t(2 * i + 1)] = tone(start + quint64(i), 0.0);
        seam.handedOut(seam.prepare(data.data(), pushed), pushed);
        const quint64 at = start + quint64(pushed) - quint64(kRate / 10);
        seam.restart(at, true);
        const int n = 2 * seam.fadeFrames();
        std::vector<float> next(size_t(n) * 2);
        for (int i = 0; i < n; ++i) {
            next[size_t(2 * i)] = tone(at + quint64(i), apart);
            next[size_t(2 * i + 1)] = tone(at + quint64(i), rightApart);
        }
        const float* out = seam.prepare(next.data(), n);
        // The envelope over each half period: its peak against the tone's, per channel.
        const int half = int(std::ceil(kRate / f / 2.0));
        QStringList faults;
        for (int ch = 0; ch < 2; ++ch) {
            double lowest = 1e9, highest = 0;
            for (int a = 0; a + half <= n; a += half / 4) {
                float peak = 0;
                for (int i = a; i < a + half; ++i)
                    peak = std::max(peak, std::fabs(out[2 * i + ch]));
                lowest = std::min(lowest, double(peak) / amplitude);
                highest = std::max(highest, double(peak) / amplitude);
            }
            const double turns = ch == 0 ? apart : rightApart;
            qInfo("%s, %.2f turns apart: the fade's envelope %.2f .. %.2f dB", ch == 0 ? "left" : "right", turns,
                20.0 * std::log10(lowest), 20.0 * std::log10(highest));
            if (lowest < least || highest > 1.05)
                faults << QString("%1: the tone's level through the fade: %2 .. %3 of its own")
                              .arg(ch == 0 ? "left" : "right")
                              .arg(lowest)
                              .arg(highest);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // After any tempo change, undo or redo the position is the same musical point, at every
    // point of the song: the real slider clamps its value to its maximum and reports back, so
    // the order in which the player writes them matters.
    void tempoChangesKeepTheMusicalPoint_data()
    {
        QTest::addColumn<double>("at");   // fraction of the song
        QTest::addColumn<bool>("paused"); // paused there (else stopped and sought)
        for (double at : {0.0, 0.1, 0.5, 0.96, 1.0}) {
            QTest::newRow(qPrintable(QString("sought to %1").arg(at))) << at << false;
            if (at < 1.0)
                QTest::newRow(qPrintable(QString("paused at %1").arg(at))) << at << true;
        }
    }
    void tempoChangesKeepTheMusicalPoint()
    {
        QFETCH(double, at);
        QFETCH(bool, paused);
        QVERIFY(m_ctl->openMediaFiles(copyOf(m_tone), QString()));
        QObject* slider = obj("seek_slider");
        const quint32 end100 = m_ctl->songEnd();
        QCOMPARE(slider->property("maximumValue").toUInt(), end100);
        QCOMPARE(slider->property("value").toDouble(), 0.0);
        // Tempo 80 % first: the song end grows.
        m_root->setProperty("uiTempoValue", 80.0);
        m_ctl->onPressAndHoldTempoClicked(0, 1);
        const quint32 target = quint32(std::lround(at * m_ctl->songEnd()));
        if (paused) {
            slider->setProperty("value", target);
            play();
            while (m_ctl->playPosition() < target + 3 && state() == "playing")
                tick();
            clickPlay();
            QCOMPARE(state(), QString("paused"));
        } else {
            slider->setProperty("value", target);
            QCOMPARE(m_ctl->playPosition(), target);
        }
        const double point = exactMusicalPoint();
        auto check = [&](const char* step) {
            const quint32 end = m_ctl->songEnd();
            QCOMPARE(slider->property("maximumValue").toUInt(), end);
            QCOMPARE(slider->property("value").toUInt(), m_ctl->playPosition());
            // Within one frame of the timeline now in force, and the exact point kept.
            const double exactOff = (exactMusicalPoint() - point) * m_ctl->tempoFactor();
            QVERIFY2(qAbs(exactOff) < 0.01,
                qPrintable(QString("%1: exact point moved by %2 frames").arg(step).arg(exactOff)));
            const double off = (musicalPoint() - point) * m_ctl->tempoFactor();
            QVERIFY2(qAbs(off) <= 1.0 + 0.01,
                qPrintable(QString("%1: position %2 of %3 is %4 frames from the musical point")
                               .arg(step)
                               .arg(m_ctl->playPosition())
                               .arg(end)
                               .arg(off)));
        };
        QObject* reset = nullptr;
        for (QQuickItem* item : itemsOf("tempoPannel"))
            if (item->property("background").value<QQuickItem*>()
                && item->property("background").value<QQuickItem*>()->property("name").toString()
                    == "Button-ResetPitchTempo")
                reset = item;
        QVERIFY(reset);
        click(reset); // back to 100 %: the end shrinks
        QCOMPARE(m_root->property("uiTempoValue").toDouble(), 100.0);
        check("reset");
        m_root->setProperty("uiTempoValue", 125.0);
        m_ctl->onPressAndHoldTempoClicked(0, 1);
        check("125 %");
        QMetaObject::invokeMethod(m_root, "uiElementUsed", Q_ARG(QString, "Menu_Undo"), Q_ARG(QVariant, "clicked"));
        check("undo to 100 %");
        QMetaObject::invokeMethod(m_root, "uiElementUsed", Q_ARG(QString, "Menu_Undo"), Q_ARG(QVariant, "clicked"));
        check("undo to 80 %");
        QCOMPARE(100.0f / m_ctl->tempoFactor(), 80.0f);
        for (int i = 0; i < 3; ++i)
            QMetaObject::invokeMethod(m_root, "uiElementUsed", Q_ARG(QString, "Menu_Redo"), Q_ARG(QVariant, "clicked"));
        check("redo to 125 %");
        QCOMPARE(100.0f / m_ctl->tempoFactor(), 125.0f);
    }

    // The window shows what is applied: values outside the range show their limit.
    void valuesOutsideTheRangeAreClamped_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<double>("start");
        QTest::addColumn<QString>("button");
        QTest::addColumn<double>("shown");
        QTest::newRow("tempo 10 % - 1") << "tempoPannel" << 10.0 << "- 1" << 10.0;
        QTest::newRow("tempo 10.5 % - 1") << "tempoPannel" << 10.5 << "- 1" << 10.0;
        QTest::newRow("tempo 1000 % + 1") << "tempoPannel" << 1000.0 << "+ 1" << 1000.0;
        QTest::newRow("key 23.995 + C") << "pitchPannel" << 23.995 << "+ C" << 24.0;
        QTest::newRow("key -23.995 - C") << "pitchPannel" << -23.995 << "- C" << -24.0;
    }
    void valuesOutsideTheRangeAreClamped()
    {
        QFETCH(QString, panel);
        QFETCH(double, start);
        QFETCH(QString, button);
        QFETCH(double, shown);
        QVERIFY(m_ctl->openMediaFiles(copyOf(m_tone), QString()));
        const bool tempo = panel == "tempoPannel";
        if (tempo)
            m_ctl->setTempoUndoRedo(float(start));
        else
            m_ctl->setPitchUndoRedo(float(start));
        QObject* b = stepButton(panel.toLatin1().constData(), button);
        QVERIFY(b);
        click(b);
        const double view = m_root->property(tempo ? "uiTempoValue" : "uiPitchValue").toDouble();
        const double applied = tempo ? 100.0 / m_ctl->tempoFactor() : m_ctl->key();
        QVERIFY2(qAbs(view - shown) < 1e-4, qPrintable(QString("the view shows %1, expected %2").arg(view).arg(shown)));
        QVERIFY2(qAbs(applied - shown) < 1e-4, qPrintable(QString("applied %1, expected %2").arg(applied).arg(shown)));
        // Directly asked values are clamped too.
        if (tempo) {
            m_ctl->setTempoUndoRedo(-1.0f);
            QCOMPARE(m_root->property("uiTempoValue").toDouble(), 10.0);
            QCOMPARE(100.0f / m_ctl->tempoFactor(), 10.0f);
        } else {
            m_ctl->setPitchUndoRedo(24.005f);
            QCOMPARE(m_root->property("uiPitchValue").toDouble(), 24.0);
            QCOMPARE(m_ctl->key(), 24.0f);
        }
    }

    // While an export holds the song, the view's edits are undone with the reason, and Play
    // does not show Pause.
    void editsRefusedDuringExportShowTheAppliedState()
    {
        QVERIFY(m_ctl->openMediaFiles(copyOf(m_tone), QString()));
        m_ctl->onStartExport();
        QVERIFY(m_ctl->exportRunning());
        click(stepButton("tempoPannel", "+ 1"));
        QCOMPARE(m_root->property("uiTempoValue").toDouble(), 100.0);
        QCOMPARE(m_ctl->tempoFactor(), 1.0f);
        click(stepButton("pitchPannel", "+ S"));
        QCOMPARE(m_root->property("uiPitchValue").toDouble(), 0.0);
        QCOMPARE(m_ctl->key(), 0.0f);
        m_root->setProperty("uiEhqChecked", true);
        QMetaObject::invokeMethod(obj("ehqHqSwitch"), "qmlEhqHqChanged");
        QCOMPARE(m_root->property("uiEhqChecked").toBool(), false);
        QCOMPARE(m_root->property("uiHqChecked").toBool(), true);
        m_root->setProperty("uiFpChecked", true);
        QMetaObject::invokeMethod(obj("FPSwitch"), "qmlFPChanged");
        QCOMPARE(m_root->property("uiFpChecked").toBool(), false);
        QCOMPARE(UndoRedo::getInstance()->count(), 0);
        auto* box = m_window->findChild<QMessageBox*>("exportRefusedBox");
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QVERIFY2(box->text().contains("export"), qPrintable(box->text()));
        // Play: refused, and the button keeps showing Play.
        clickPlay();
        QVERIFY(!m_ctl->isPlaying());
        QVERIFY2(state() != "playing", qPrintable(state()));
        m_ctl->executeShortcut("space_play", 0);
        QVERIFY(!m_ctl->isPlaying());
        QVERIFY2(state() != "playing", qPrintable(state()));
        m_ctl->onEndExport();
        box->close();
    }

    // Opening a shorter song while the slider stands near the end of the old one shows the new
    // song's first picture, never its last (the slider must not clamp to the new end on the way).
    void openingShowsNoLastPicture()
    {
        auto* provider = qobject_cast<VideoFrameProvider*>(obj("provider"));
        QVERIFY(provider);
        QAbstractVideoSurface* viewSurface = provider->videoSurface();
        playerfix::StampSurface surface;
        provider->setVideoSurface(&surface);
        auto pair = [&](const QString& name, int frames) {
            const QString mpg = m_dir + "/" + name + "_v.mpg";
            return playerfix::makeStampedVideo(mpg, frames)
                && playerfix::makeToneWav(m_dir + "/" + name + "_a.wav", kRate, frames / 25.0, 440, 660);
        };
        QVERIFY(pair("long", 60));
        QVERIFY(pair("short", 31));
        QVERIFY(m_ctl->openMediaFiles(m_dir + "/long_a.wav", m_dir + "/long_v.mpg"));
        QCOMPARE(m_ctl->songEnd(), 59u);
        obj("seek_slider")->setProperty("value", 55);
        QTRY_COMPARE_WITH_TIMEOUT(surface.stamps.isEmpty() ? -1 : surface.stamps.last(), 55, tltest::kLongWaitMs);
        surface.stamps.clear();
        QVERIFY(m_ctl->openMediaFiles(m_dir + "/short_a.wav", m_dir + "/short_v.mpg"));
        QCOMPARE(m_ctl->songEnd(), 30u);
        QCOMPARE(obj("seek_slider")->property("value").toDouble(), 0.0);
        QCOMPARE(obj("seek_slider")->property("maximumValue").toDouble(), 30.0);
        // The decoder answers in the order asked: once the first picture is shown, any other
        // picture asked for on the way has been shown before it.
        QTRY_VERIFY_WITH_TIMEOUT(surface.stamps.contains(0), tltest::kLongWaitMs);
        const QList<int> shown = surface.stamps;
        provider->setVideoSurface(viewSurface);
        QVERIFY2(!shown.contains(30), qPrintable(QString("pictures shown: %1").arg([&] {
            QStringList l;
            for (int v : shown)
                l << QString::number(v);
            return l.join(' ');
        }())));
    }

    // A newly opened song has no audio shift, and the shift window shows that.
    void shiftWindowShowsTheOpenSongsTotal()
    {
        QVERIFY(m_ctl->openMediaFiles(copyOf(m_tone), QString()));
        obj("switchShiftAudioButton")->setProperty("checked", false);
        QVERIFY(m_ctl->shiftDialog());
        m_ctl->shiftDialog()->resetValue(0);
        QMetaObject::invokeMethod(m_ctl->shiftDialog(), "onRRightClicked", Q_ARG(bool, false));
        QCOMPARE(m_ctl->engine()->audioShiftMs(), 500);
        QVERIFY(m_ctl->openMediaFiles(copyOf(m_tone), QString()));
        QCOMPARE(m_ctl->engine()->audioShiftMs(), 0);
        QCOMPARE(m_ctl->shiftDialog()->shift(), 0);
        // The next click moves by one step from 0, not from the old total.
        QMetaObject::invokeMethod(m_ctl->shiftDialog(), "onRightClicked", Q_ARG(bool, false));
        QCOMPARE(m_ctl->engine()->audioShiftMs(), 100);
        m_ctl->shiftDialog()->reject();
        obj("switchShiftAudioButton")->setProperty("checked", true);
    }
};

TL_QTEST_GUI_MAIN(TestLiveChanges)
#include "tst_livechanges.moc"
