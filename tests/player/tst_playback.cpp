// SPDX-License-Identifier: GPL-3.0-or-later
// The player as a user drives it through the program's main view, on the no-sound device with a manual clock: each tick the
// test lets 40 ms (or an odd step) of audio play, then runs the playback tick. What the device
// played is captured to a WAV and measured: length, pitch, click times.
#include "testenv.h"
#include "mainview.h"
#include "playerfixtures.h"
#include "captureanalysis.h"

#include "base/cglobals.h"
#include "app/ui/quickwidget.h"
#include "kts/kts.h"
#include "platform/bass/bass.h"
#include "equalizer/ui/eqdlg.h"
#include "player/bassaudiooutput.h"
#include "player/caudiosourcefile.h"
#include "player/cmediasource.h"
#include "player/ui/playcontroller.h"
#include "player/ui/shiftdialogui.h"
#include "player/ui/undoredo.h"
#include "player/ui/videoframeprovider.h"
#include "player/waveformdata.h"
#include "player/ui/waveformrectangle.h"

#include <QAbstractVideoSurface>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>
#include <QtEndian>

#include <cmath>

namespace {

struct Capture
{
    int rate = 0;
    QVector<float> left, right;
    double seconds() const { return rate ? double(left.size()) / rate : 0; }
};

Capture readCapture(const QString& path)
{
    Capture c;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return c;
    const QByteArray all = f.readAll();
    if (all.size() < 44)
        return c;
    const uchar* p = reinterpret_cast<const uchar*>(all.constData());
    c.rate = int(qFromLittleEndian<quint32>(p + 24));
    int pos = 12;
    while (pos + 8 <= all.size()) {
        const QByteArray id = all.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(p + pos + 4);
        if (id == "data") {
            const int n = int(std::min<qint64>(size, all.size() - pos - 8) / 8);
            const float* s = reinterpret_cast<const float*>(all.constData() + pos + 8);
            for (int i = 0; i < n; ++i) {
                c.left << s[2 * i];
                c.right << s[2 * i + 1];
            }
            break;
        }
        pos += 8 + int(size);
    }
    return c;
}

// The strongest frequency within +-10 % of `around` (Goertzel scan in 0.25 Hz steps) over the
// middle half of the signal.
double frequency(const QVector<float>& x, int rate, double around)
{
    const int from = x.size() / 4, to = 3 * x.size() / 4;
    double best = 0, bestF = 0;
    for (double f = around * 0.9; f <= around * 1.1; f += 0.25) {
        const double w = 2 * M_PI * f / rate, c = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (int i = from; i < to; ++i) {
            const double s0 = x[i] + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (power > best) {
            best = power;
            bestF = f;
        }
    }
    return bestF;
}

// Times (s) of the loudness peaks of clicks: 5 ms windows above a threshold, one per burst.
QList<double> clickTimes(const QVector<float>& x, int rate)
{
    const int win = rate / 200;
    QList<double> times;
    double best = 0;
    int bestAt = -1;
    for (int w = 0; w + win <= x.size(); w += win) {
        double e = 0;
        for (int i = w; i < w + win; ++i)
            e += double(x[i]) * x[i];
        e /= win;
        if (e > 0.002) {
            if (e > best) {
                best = e;
                bestAt = w;
            }
        } else if (bestAt >= 0) {
            times << double(bestAt + win / 2) / rate;
            best = 0;
            bestAt = -1;
        }
    }
    return times;
}

} // namespace

class TestPlayback : public QObject
{
    Q_OBJECT
    QString m_dir;
    std::unique_ptr<QuickWidget> m_window;
    PlayController* m_ctl = nullptr;
    QObject* m_root = nullptr;
    int m_songNo = 0;

    QObject* obj(const char* name) { return m_root->findChild<QObject*>(QString::fromLatin1(name)); }
    void ui(const char* element)
    {
        QMetaObject::invokeMethod(m_root, "uiElementUsed", Q_ARG(QString, element), Q_ARG(QVariant, "clicked"));
    }
    void emitSignal(const char* object, const char* signal, int a, int b)
    {
        QMetaObject::invokeMethod(obj(object), signal, Q_ARG(int, a), Q_ARG(int, b));
    }
    QString state() { return m_root->property("uiPlayingState").toString(); }

    // A click as the view's button makes it: its own handler (Play or Pause), then the player's.
    void clickPlay() { QVERIFY(QMetaObject::invokeMethod(obj("buttonPlay"), "clicked")); }
    // Lets `ms` of audio play, then runs one tick.
    void tick(double ms = 40)
    {
        QVERIFY(TL_NullDeviceAdvanceMs(ms));
        m_ctl->onVideoTimerTimeout1();
    }
    // Ticks until the song has ended (the player left "playing"); returns the ticks made.
    int playToEnd(int maxTicks, double ms = 40)
    {
        int n = 0;
        while (state() == "playing" && n < maxTicks) {
            tick(ms);
            ++n;
        }
        return n;
    }
    // A fresh copy of a song (the player deletes the working files of the song it closes).
    QString copyOf(const QString& path)
    {
        const QString copy = m_dir + QString("/song%1_%2").arg(++m_songNo).arg(path.section('/', -1));
        QFile::copy(path, copy);
        return copy;
    }
    void startCapture(const QString& path)
    {
        TL_Shutdown();
        qputenv("TUNELANCE_CAPTURE_WAV", path.toLocal8Bit());
        QVERIFY(m_ctl->audioOutput()->init(44100));
        QVERIFY(TL_NullDeviceSetManualClock(TRUE));
    }
    Capture endCapture(const QString& path)
    {
        TL_Shutdown();
        qunsetenv("TUNELANCE_CAPTURE_WAV");
        m_ctl->audioOutput()->init(44100);
        TL_NullDeviceSetManualClock(TRUE);
        return readCapture(path);
    }

    QString m_tone, m_clicks, m_short, m_video, m_videoSound;

private slots:
    void initTestCase()
    {
        m_dir = tltest::freshDir("playback");
        playerfix::startMainView(m_window);
        m_root = m_window->rootObject();
        m_ctl = PlayController::getInstance();
        QVERIFY(TL_NullDeviceSetManualClock(TRUE));

        m_tone = m_dir + "/tone_a.wav";
        QVERIFY(playerfix::makeToneWav(m_tone, 44100, 2.0, 440, 660));
        m_short = m_dir + "/short_a.wav";
        QVERIFY(playerfix::makeToneWav(m_short, 44100, 1.0, 440, 660));
        // A click (10 ms of 2 kHz) every 0.5 s from 0.5 s on, 4 s long.
        m_clicks = m_dir + "/clicks_a.wav";
        QVERIFY(playerfix::makeWav(m_clicks, 44100, 2, 4 * 44100, [](qint64 i, int) {
            const qint64 inBeat = i % 22050;
            if (i < 22050 || inBeat >= 441)
                return qint16(0);
            return qint16(std::lround(20000 * std::sin(2 * M_PI * 2000 * double(inBeat) / 44100)));
        }));
        m_videoSound = m_dir + "/videosound_a.wav";
        QVERIFY(playerfix::makeToneWav(m_videoSound, 44100, 2.4, 440, 660));
        m_video = m_dir + "/stamped_v.mpg";
        QVERIFY(playerfix::makeStampedVideo(m_video, 60));
    }

    void cleanupTestCase()
    {
        // What the application does when it quits: no hang, nothing left running.
        m_ctl->shutdown();
        QVERIFY(!m_ctl->mediaSource());
        playerfix::stopMainView(m_window);
    }

    void openSetsTheViewAndTheClockRuns()
    {
        QVERIFY(m_ctl->openMediaFiles(copyOf(m_tone), QString()));
        QCOMPARE(obj("seek_slider")->property("maximumValue").toInt(), 50);
        QCOMPARE(m_root->property("uiPlayDurationR").toDouble(), 2000.0);
        QCOMPARE(m_root->property("uiPlayPositionR").toDouble(), 0.0);
        QCOMPARE(m_root->property("uiTempoValue").toDouble(), 100.0);
        QCOMPARE(state(), QString("stopped"));
        clickPlay();
        QVERIFY(m_ctl->isPlaying());
        QCOMPARE(obj("m_qmlTimer")->property("interval").toInt(), 40);
        for (int i = 0; i < 31; ++i)
            tick();
        QVERIFY2(qAbs(int(m_ctl->playPosition()) - 30) <= 2, qPrintable(QString::number(m_ctl->playPosition())));
        const int slider = obj("seek_slider")->property("value").toInt();
        QVERIFY(slider >= 25 && slider <= int(m_ctl->playPosition()));
        QCOMPARE(m_root->property("uiPlayPositionR").toDouble(), 40.0 * slider);
        // Pause stops the clock.
        clickPlay();
        QCOMPARE(state(), QString("paused"));
        QVERIFY(!m_ctl->isPlaying());
        const quint32 at = m_ctl->playPosition();
        QVERIFY(TL_NullDeviceAdvanceMs(500));
        QCOMPARE(m_ctl->playPosition(), at);
    }

    void tempoChangesLengthNotPitch_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("end");
        QTest::addColumn<double>("seconds");
        QTest::newRow("100 %") << 0 << 50 << 2.0;
        QTest::newRow("80 %") << -20 << 62 << 2.5;
        QTest::newRow("125 %") << 25 << 40 << 1.6;
    }
    void tempoChangesLengthNotPitch()
    {
        QFETCH(int, steps);
        QFETCH(int, end);
        QFETCH(double, seconds);
        const QString cap = m_dir + QString("/tempo%1.wav").arg(steps);
        startCapture(cap);
        QVERIFY(m_ctl->openMediaFiles(copyOf(m_tone), QString()));
        for (int i = 0; i < qAbs(steps); ++i) {
            ui(steps < 0 ? "Button_Tempo_1-" : "Button_Tempo_1+");
            emitSignal("tempoPannel", "qmlTempoChanged", steps < 0 ? -1 : 1, 1);
        }
        QCOMPARE(m_root->property("uiTempoValue").toDouble(), 100.0 + steps);
        QCOMPARE(obj("seek_slider")->property("maximumValue").toInt(), end);
        QCOMPARE(UndoRedo::getInstance()->count(), qAbs(steps));
        clickPlay();
        playToEnd(2000);
        QCOMPARE(state(), QString("paused"));
        QCOMPARE(m_ctl->playPosition(), 0u);
        const Capture c = endCapture(cap);
        QCOMPARE(c.rate, 44100);
        QVERIFY2(qAbs(c.seconds() - seconds) < 0.1, qPrintable(QString::number(c.seconds())));
        const double fl = frequency(c.left, c.rate, 440), fr = frequency(c.right, c.rate, 660);
        QVERIFY2(qAbs(fl - 440) < 4.4, qPrintable(QString::number(fl)));
        QVERIFY2(qAbs(fr - 660) < 6.6, qPrintable(QString::number(fr)));
    }

    void keyChangesPitchNotLength_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("+12") << 12;
        QTest::newRow("-12") << -12;
    }
    void keyChangesPitchNotLength()
    {
        QFETCH(int, key);
        const QString cap = m_dir + QString("/key%1.wav").arg(key);
        startCapture(cap);
        QVERIFY(m_ctl->openMediaFiles(copyOf(m_tone), QString()));
        for (int i = 0; i < qAbs(key); ++i) {
            ui(key > 0 ? "Button_Pitch_S+" : "Button_Pitch_S-");
            emitSignal("pitchPannel", "qmlPitchChanged", key > 0 ? 1 : -1, 1);
        }
        QCOMPARE(m_ctl->key(), float(key));
        clickPlay();
        playToEnd(2000);
        const Capture c = endCapture(cap);
        const double factor = std::pow(2.0, key / 12.0);
        QVERIFY2(qAbs(c.seconds() - 2.0) < 0.1, qPrintable(QString::number(c.seconds())));
        const double fl = frequency(c.left, c.rate, 440 * factor), fr = frequency(c.right, c.rate, 660 * factor);
        QVERIFY2(qAbs(fl / (440 * factor) - 1) < 0.01, qPrintable(QString::number(fl)));
        QVERIFY2(qAbs(fr / (660 * factor) - 1) < 0.01, qPrintable(QString::number(fr)));
    }

    void undoRedoRestoreEveryEdit()
    {
        QVERIFY(m_ctl->openMediaFiles(copyOf(m_tone), QString()));
        UndoRedo* stack = UndoRedo::getInstance();
        QCOMPARE(stack->count(), 0);
        ui("Button_Tempo_1+");
        emitSignal("tempoPannel", "qmlTempoChanged", 1, 1);
        ui("Button_Pitch_S+");
        emitSignal("pitchPannel", "qmlPitchChanged", 1, 1);
        m_root->setProperty("uiEhqChecked", true);
        QMetaObject::invokeMethod(obj("ehqHqSwitch"), "qmlEhqHqChanged");
        m_root->setProperty("uiFpChecked", true);
        QMetaObject::invokeMethod(obj("FPSwitch"), "qmlFPChanged");
        QCOMPARE(stack->count(), 4);
        QCOMPARE(stack->text(0), QString("Change tempo to: 101"));
        QCOMPARE(stack->text(1), QString("Change pitch to: 1"));
        QCOMPARE(stack->text(2), QString("Change EHQ to: 1"));
        QCOMPARE(stack->text(3), QString("Change FP to: 1"));
        void* h = m_ctl->mediaSource()->audioSource()->ktsHandle();
        QCOMPARE(m_ctl->songEnd(), 49u); // trunc(50 x 100 / 101)
        QVERIFY(qAbs(double(KtsGetProperty(kKtsPropertyPitchFactor, h)) - std::pow(2.0, 1.0 / 12)) < 1e-6);

        for (int i = 0; i < 4; ++i)
            ui("Menu_Undo");
        QCOMPARE(stack->count(), 4); // the switches' echo pushed nothing
        QCOMPARE(m_root->property("uiTempoValue").toDouble(), 100.0);
        QCOMPARE(m_root->property("uiPitchValue").toDouble(), 0.0);
        QCOMPARE(m_root->property("uiEhqChecked").toBool(), false);
        QCOMPARE(m_root->property("uiHqChecked").toBool(), true);
        QCOMPARE(m_root->property("uiFpChecked").toBool(), false);
        QCOMPARE(CGlobals::getInstance().ehqEnabled, false);
        QCOMPARE(CGlobals::getInstance().fpEnabled, false);
        QCOMPARE(m_ctl->songEnd(), 50u);
        h = m_ctl->mediaSource()->audioSource()->ktsHandle();
        QCOMPARE(double(KtsGetProperty(kKtsPropertyTimeFactor, h)), 1.0);
        QCOMPARE(double(KtsGetProperty(kKtsPropertyPitchFactor, h)), 1.0);

        for (int i = 0; i < 4; ++i)
            ui("Menu_Redo");
        QCOMPARE(m_root->property("uiTempoValue").toDouble(), 101.0);
        QCOMPARE(m_root->property("uiPitchValue").toDouble(), 1.0);
        QCOMPARE(m_root->property("uiEhqChecked").toBool(), true);
        QCOMPARE(m_root->property("uiFpChecked").toBool(), true);
        QCOMPARE(m_ctl->songEnd(), 49u);
        // The re-created (EHQ) instance kept the factors, formant included.
        h = m_ctl->mediaSource()->audioSource()->ktsHandle();
        QVERIFY(qAbs(double(KtsGetProperty(kKtsPropertyTimeFactor, h)) - 100.0 / 101) < 1e-6);
        QVERIFY(qAbs(double(KtsGetProperty(kKtsPropertyPitchFactor, h)) - std::pow(2.0, 1.0 / 12)) < 1e-6);
        QVERIFY(qAbs(double(KtsGetProperty(kKtsPropertyFormantFactor, h)) - std::pow(2.0, -1.0 / 12)) < 1e-6);

        // The next song starts with the formant of key 0, whatever the last song had.
        QVERIFY(m_ctl->openMediaFiles(copyOf(m_tone), QString()));
        QCOMPARE(g_dFormantValue, 1.0);
        h = m_ctl->mediaSource()->audioSource()->ktsHandle();
        QCOMPARE(double(KtsGetProperty(kKtsPropertyFormantFactor, h)), 1.0);
        QCOMPARE(stack->count(), 0);
        stack->clear();
        ui("Menu_Undo"); // nothing to undo: harmless
        m_root->setProperty("uiEhqChecked", false);
        QMetaObject::invokeMethod(obj("ehqHqSwitch"), "qmlEhqHqChanged");
        m_root->setProperty("uiFpChecked", false);
        QMetaObject::invokeMethod(obj("FPSwitch"), "qmlFPChanged");
        stack->clear();
    }

    void seekLandsOnTheRightPicture()
    {
        QVERIFY(QFile::copy(QString(m_video).replace("_v.mpg", "_v.idx"), m_dir + "/pic_v.idx"));
        QVERIFY(QFile::copy(m_video, m_dir + "/pic_v.mpg"));
        auto* provider = qobject_cast<VideoFrameProvider*>(obj("provider"));
        QVERIFY(provider);
        playerfix::StampSurface surface;
        provider->setVideoSurface(&surface);
        QVERIFY(m_ctl->openMediaFiles(copyOf(m_videoSound), m_dir + "/pic_v.mpg"));
        QCOMPARE(m_ctl->mediaSource()->mode(), 2);
        QCOMPARE(m_ctl->songEnd(), 59u);
        for (int target : {37, 21, 59, 0}) {
            surface.stamps.clear();
            obj("seek_slider")->setProperty("value", target);
            // Pictures of earlier seeks may still arrive first; the last one must be the target.
            QTRY_COMPARE_WITH_TIMEOUT(surface.stamps.isEmpty() ? -1 : surface.stamps.last(), target, 20000);
        }
        QCOMPARE(provider->property("originalWidth").toInt(), 384);
        // At tempo 50 % position 40 shows picture 20.
        for (int i = 0; i < 50; ++i) {
            ui("Button_Tempo_1-");
            emitSignal("tempoPannel", "qmlTempoChanged", -1, 1);
        }
        QCOMPARE(m_ctl->songEnd(), 118u);
        surface.stamps.clear();
        obj("seek_slider")->setProperty("value", 40);
        QTRY_COMPARE_WITH_TIMEOUT(surface.stamps.isEmpty() ? -1 : surface.stamps.last(), 20, 20000);
        // Playing shows the pictures of the clock's position.
        surface.stamps.clear();
        clickPlay();
        CMediaSource* source = m_ctl->mediaSource();
        for (int i = 0; i < 40; ++i) {
            tick();
            // The decode thread reads ahead of the clock. Before the next tick (40 ms, half a
            // picture at this tempo) the picture it will ask for must be decoded, however slow
            // or loaded the machine is: the picture shown must be the clock's, not a stale one.
            const double exact = double(m_ctl->audioOutput()->playedSampleFrame()) * 25 / 44100 / m_ctl->tempoFactor();
            const quint32 now = qMin<quint32>(quint32(exact), 59), next = qMin<quint32>(now + 1, 59);
            QTRY_VERIFY2_WITH_TIMEOUT(
                source->getVideoFrameFromCache(now).isValid() && source->getVideoFrameFromCache(next).isValid(),
                qPrintable(QString("pictures %1 and %2 not decoded").arg(now).arg(next)), 30000);
        }
        QVERIFY(!surface.stamps.isEmpty());
        const int expected = int(m_ctl->playPosition() / 2);
        QVERIFY2(qAbs(surface.stamps.last() - expected) <= 2,
            qPrintable(QString("%1 vs %2").arg(surface.stamps.last()).arg(expected)));
        clickPlay();
        provider->setVideoSurface(nullptr);
    }

    void endOfSongStopsOrLoops()
    {
        QVERIFY(m_ctl->openMediaFiles(copyOf(m_short), QString()));
        clickPlay();
        const int ticks = playToEnd(200);
        QVERIFY2(ticks >= 25 && ticks <= 30, qPrintable(QString::number(ticks)));
        QCOMPARE(state(), QString("paused"));
        QCOMPARE(m_ctl->playPosition(), 0u);
        QCOMPARE(obj("seek_slider")->property("value").toInt(), 0);
        QVERIFY(!obj("m_qmlTimer")->property("running").toBool());

        QMetaObject::invokeMethod(obj("playLoopButton"), "qmlOnPlayLoopChecked", Q_ARG(int, 1));
        clickPlay();
        for (int i = 0; i < 40; ++i)
            tick();
        QCOMPARE(state(), QString("playing"));
        QVERIFY(m_ctl->isPlaying());
        QVERIFY2(m_ctl->playPosition() > 5 && m_ctl->playPosition() < 25,
            qPrintable(QString::number(m_ctl->playPosition())));
        QMetaObject::invokeMethod(obj("playLoopButton"), "qmlOnPlayLoopChecked", Q_ARG(int, 0));
        clickPlay();
    }

    // Pausing and resuming many times must not move the sound against the timeline.
    void pauseAndResumeKeepTheSoundInStep()
    {
        const QString cap = m_dir + "/pauses.wav";
        startCapture(cap);
        QVERIFY(m_ctl->openMediaFiles(copyOf(m_clicks), QString()));
        clickPlay();
        int n = 0;
        while (state() == "playing" && n < 2000) {
            tick(37);
            if (++n % 9 == 0) {
                clickPlay(); // pause
                tick(37);
                clickPlay(); // resume
            }
        }
        const Capture c = endCapture(cap);
        const QList<double> clicks = clickTimes(c.left, c.rate);
        QVERIFY2(clicks.size() == 7, qPrintable(QString::number(clicks.size())));
        for (int k = 0; k < clicks.size(); ++k)
            QVERIFY2(
                qAbs(clicks[k] - 0.5 * (k + 1)) < 0.04, qPrintable(QString("click %1 at %2").arg(k).arg(clicks[k])));
    }

    // Sound that starts after silence fades in, wherever in the wave it starts: a 441 Hz tone of
    // amplitude 0.125 begins its steps at most at 2.5 times the sine's own largest step (0.0079),
    // never with a jump to the wave's value there. The pause each row ends with fades out.
    void soundStartsWithoutAClick_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("after a seek while stopped") << "seek";
        QTest::newRow("again after the end, shifted") << "shifted";
        QTest::newRow("on resuming from a pause") << "resume";
    }
    void soundStartsWithoutAClick()
    {
        QFETCH(QString, how);
        const double f = 441;
        const QString tone = m_dir + "/tone441_a.wav";
        if (!QFile::exists(tone))
            QVERIFY(playerfix::makeWav(tone, 44100, 2, 2 * 44100,
                [f](qint64 i, int) { return qint16(std::lround(4096 * std::sin(2 * M_PI * f * double(i) / 44100))); }));
        const QString cap = m_dir + "/start_" + how + ".wav";
        startCapture(cap);
        QVERIFY(m_ctl->openMediaFiles(copyOf(tone), QString()));
        if (how == "seek") {
            obj("seek_slider")->setProperty("value", 13); // 0.52 s: 229.32 periods in
            QCOMPARE(m_ctl->playPosition(), 13u);
        } else if (how == "shifted") {
            obj("switchShiftAudioButton")->setProperty("checked", false); // unlock: the window opens
            QVERIFY(m_ctl->shiftDialog());
            m_ctl->onShiftClicked(250); // the sound starts 110.25 periods in
            m_ctl->shiftDialog()->onDlgDone(false);
            clickPlay();
            playToEnd(200);
            QCOMPARE(state(), QString("paused"));
        } else {
            clickPlay();
            for (int i = 0; i < 7; ++i)
                tick(37);
            clickPlay(); // pause
            tick(37);
        }
        clickPlay();
        for (int i = 0; i < 7; ++i)
            tick(37);
        clickPlay(); // pause
        for (int i = 0; i < 3; ++i)
            tick(37);
        m_ctl->onShiftClicked(0);
        const Capture c = endCapture(cap);
        QVERIFY2(c.seconds() > 0.2, qPrintable(QString::number(c.seconds())));
        // The capture leaves out the silence between sounds: what came before the first sample is
        // silence too.
        QVector<float> heard {0.0f};
        heard << c.left;
        const capture::Steps steps = capture::largestStepRatio(heard, c.rate, 1, heard.size(), f);
        QVERIFY2(steps.worst < 2.5,
            qPrintable(QString("a step %1 times the sine's at %2 s").arg(steps.worst).arg(double(steps.at) / c.rate)));
    }

    void audioShiftMovesTheSound_data()
    {
        QTest::addColumn<int>("ms");
        QTest::newRow("+500") << 500;
        QTest::newRow("-300") << -300;
    }
    void audioShiftMovesTheSound()
    {
        QFETCH(int, ms);
        const QString cap = m_dir + QString("/shift%1.wav").arg(ms);
        startCapture(cap);
        QVERIFY(m_ctl->openMediaFiles(copyOf(m_clicks), QString()));
        obj("switchShiftAudioButton")->setProperty("checked", false); // unlock: window opens
        ShiftDialogUI* dlg = m_ctl->shiftDialog();
        QVERIFY(dlg && dlg->isVisible());
        dlg->resetValue(0);
        dlg->resetValue(ms - (ms > 0 ? 500 : -100));
        if (ms > 0)
            dlg->onRRightClicked(false);
        else
            dlg->onLeftClicked(false);
        QCOMPARE(dlg->shift(), ms);
        dlg->onDlgDone(false);
        QCOMPARE(obj("switchShiftAudioButton")->property("checked").toBool(), true);
        QVERIFY(!dlg->isVisible());
        clickPlay();
        for (int i = 0; i < 40; ++i)
            tick();
        clickPlay();
        const Capture c = endCapture(cap);
        const QList<double> clicks = clickTimes(c.left, c.rate);
        QVERIFY(!clicks.isEmpty());
        const double expected = 0.5 - ms / 1000.0;
        QVERIFY2(qAbs(clicks.first() - expected) < 0.03, qPrintable(QString::number(clicks.first())));

        // Cancelling the window restores the shift it had when it was opened.
        obj("switchShiftAudioButton")->setProperty("checked", false);
        dlg->onRightClicked(false);
        dlg->reject();
        QCOMPARE(dlg->shift(), ms);
        QCOMPARE(obj("switchShiftAudioButton")->property("checked").toBool(), true);
        dlg->resetValue(0);
        m_ctl->onShiftClicked(0);
    }

    void waveformFollowsTheSong()
    {
        QVERIFY(m_ctl->openMediaFiles(copyOf(m_tone), QString()));
        auto* left = obj("waveformIndicatorL")->findChild<WaveFormRectangle*>("waveFormRectangle");
        auto* right = obj("waveformIndicatorR")->findChild<WaveFormRectangle*>("waveFormRectangle");
        QTRY_VERIFY_WITH_TIMEOUT(left->valueCount() > 0, 20000);
        QCOMPARE(left->valueCount(), m_ctl->waveFormJob()->leftValues().size());
        QCOMPARE(left->color(), QColor(169, 4, 4));
        QCOMPARE(right->color(), QColor(64, 0, 255));
        QCOMPARE(left->maxValue(), m_ctl->waveFormJob()->maxValue());
        // Channels swapped: the strips trade envelopes, the colours stay.
        QMetaObject::invokeMethod(obj("m_waveFormPanel"), "qmlSwitchChannels", Q_ARG(int, 0));
        QCOMPARE(left->valueCount(), m_ctl->waveFormJob()->rightValues().size());
        QCOMPARE(left->color(), QColor(169, 4, 4));
        // A song without working audio: the old job is gone and the strips are empty.
        QVERIFY(QFile::copy(m_video, m_dir + "/vo_v.mpg"));
        QVERIFY(QFile::copy(QString(m_video).replace("_v.mpg", "_v.idx"), m_dir + "/vo_v.idx"));
        QVERIFY(m_ctl->openMediaFiles(QString(), m_dir + "/vo_v.mpg"));
        QCOMPARE(m_ctl->mediaSource()->mode(), 1);
        QVERIFY(!m_ctl->waveFormJob());
        QCOMPARE(left->valueCount(), 0);
        QCOMPARE(right->valueCount(), 0);
        // Painting an empty strip draws nothing and does not read past its (empty) values.
        QImage strip(200, 40, QImage::Format_ARGB32);
        strip.fill(Qt::transparent);
        {
            QPainter painter(&strip);
            left->paint(&painter);
        }
        // Only the strip's background: no line of the channel's colour.
        QCOMPARE(QColor(strip.pixel(1, 1)), QColor(186, 210, 237));
        int channelPixels = 0;
        for (int y = 0; y < strip.height(); ++y)
            for (int x = 0; x < strip.width(); ++x)
                channelPixels += QColor(strip.pixel(x, y)) == left->color() ? 1 : 0;
        QCOMPARE(channelPixels, 0);
    }

    // Paused at 1.2 s of the song, tempo 50 %, resumed: the sound goes on from 1.2 s of the song
    // on the new timeline, so the click at 1.5 s follows 0.6 s of playing later.
    void tempoChangeWhilePausedKeepsTheSoundInStep()
    {
        const QString cap = m_dir + "/pausedtempo.wav";
        startCapture(cap);
        QVERIFY(m_ctl->openMediaFiles(copyOf(m_clicks), QString()));
        clickPlay();
        for (int i = 0; i < 31; ++i)
            tick(); // 30 x 40 ms heard
        clickPlay();
        const double pausedAt = double(m_ctl->audioOutput()->playedSampleFrame()) / 44100;
        for (int i = 0; i < 50; ++i) {
            ui("Button_Tempo_1-");
            emitSignal("tempoPannel", "qmlTempoChanged", -1, 1);
        }
        QCOMPARE(m_ctl->tempoFactor(), 2.0f);
        clickPlay();
        for (int i = 0; i < 40; ++i)
            tick();
        clickPlay();
        const Capture c = endCapture(cap);
        const QList<double> clicks = clickTimes(c.left, c.rate);
        QVERIFY2(clicks.size() >= 3, qPrintable(QString::number(clicks.size())));
        QVERIFY2(qAbs(clicks[0] - 0.5) < 0.04 && qAbs(clicks[1] - 1.0) < 0.04,
            qPrintable(QString("%1 %2").arg(clicks[0]).arg(clicks[1])));
        const double expected = pausedAt + (1.5 - pausedAt) * 2;
        QVERIFY2(qAbs(clicks[2] - expected) < 0.05, qPrintable(QString("%1 vs %2").arg(clicks[2]).arg(expected)));
        for (int i = 0; i < 50; ++i) {
            ui("Button_Tempo_1+");
            emitSignal("tempoPannel", "qmlTempoChanged", 1, 1);
        }
    }

    void transportEdges()
    {
        QVERIFY(m_ctl->openMediaFiles(copyOf(m_tone), QString()));
        // Space: plays, then pauses, and the view's state follows.
        m_ctl->executeShortcut("space_play", 0);
        QCOMPARE(state(), QString("playing"));
        QVERIFY(m_ctl->isPlaying());
        m_ctl->executeShortcut("space_play", 0);
        QCOMPARE(state(), QString("paused"));
        m_ctl->executeShortcut("other", 0);
        QCOMPARE(state(), QString("paused"));
        // Fast forward stops at the end, rewind at 0.
        obj("seek_slider")->setProperty("value", 40);
        QMetaObject::invokeMethod(obj("buttonFastForward"), "clicked");
        QCOMPARE(m_ctl->playPosition(), 50u);
        QCOMPARE(obj("seek_slider")->property("value").toInt(), 50);
        obj("seek_slider")->setProperty("value", 10);
        QMetaObject::invokeMethod(obj("buttonFastRewind"), "clicked");
        QCOMPARE(m_ctl->playPosition(), 0u);
        // Edits while playing are applied at once, from the sample frame being heard: the sound
        // neither goes back nor skips, and the output holds the new sound already.
        clickPlay();
        tick();
        for (int i = 0; i < 3; ++i) {
            const quint64 heard = m_ctl->audioOutput()->playedSampleFrame();
            ui("Button_Pitch_S+");
            emitSignal("pitchPannel", "qmlPitchChanged", 1, 1);
            QCOMPARE(m_ctl->audioOutput()->playedSampleFrame(), heard);
            QVERIFY2(m_ctl->audioOutput()->dataAvailable() > 0, "nothing queued after a live edit");
            tick();
        }
        QCOMPARE(m_ctl->key(), 3.0f);
        // Volume and mute reach the stream.
        QMetaObject::invokeMethod(obj("mainVolumeCtrl"), "qmlMainVolumeChanged", Q_ARG(double, 25.0));
        float v = -1;
        BASS_ChannelGetAttribute(m_ctl->audioOutput()->getBassStream(), BASS_ATTRIB_VOL, &v);
        QCOMPARE(v, 0.25f);
        QMetaObject::invokeMethod(obj("mainVolumeCtrl"), "qmlMainVolumeMutted", Q_ARG(int, 1));
        BASS_ChannelGetAttribute(m_ctl->audioOutput()->getBassStream(), BASS_ATTRIB_VOL, &v);
        QCOMPARE(v, 0.0f);
        QMetaObject::invokeMethod(obj("mainVolumeCtrl"), "qmlMainVolumeMutted", Q_ARG(int, 0));
        QMetaObject::invokeMethod(obj("mainVolumeCtrl"), "qmlMainVolumeChanged", Q_ARG(double, 50.0));
        clickPlay();
    }

    // The level sliders are the equalizer's preamps: 50 is -30 dB; a preset's -6 dB shows 90.
    void levelSlidersAreThePreamps()
    {
        QVERIFY(m_ctl->openMediaFiles(copyOf(m_tone), QString()));
        QVERIFY(m_ctl->equalizer());
        QMetaObject::invokeMethod(obj("volumeBalance"), "qmlLeftVolumeChanged", Q_ARG(int, 50));
        QCOMPARE(g_tlEQPreset.values[TL_PRESET_DATA::kLeftPreamp], -30.0);
        QCOMPARE(g_tlEQPreset.name, QString("Custom"));
        QVERIFY(m_ctl->equalizer()->isInitialized());
        TL_PRESET_DATA preset;
        preset.values[TL_PRESET_DATA::kLeftPreamp] = -6;
        preset.values[TL_PRESET_DATA::kRightPreamp] = 3;
        m_ctl->equalizer()->changePreset(preset);
        QCOMPARE(m_root->property("uiLeftLevelValue").toDouble(), 90.0);
        QCOMPARE(m_root->property("uiRightLevelValue").toDouble(), 100.0);
        m_ctl->resetEQPreset(false);
    }

    // An opened song starts by itself only when it is the playlist window's selected entry
    // (there is no playlist window here); "app_auto_play" is the open dialog's preview box and
    // starts nothing, whatever its value.
    void autoPlayOnlyForThePlaylistSelection_data()
    {
        QTest::addColumn<QVariant>("autoPlay");
        QTest::newRow("absent") << QVariant();
        QTest::newRow("on") << QVariant(true);
        QTest::newRow("off") << QVariant(false);
    }
    void autoPlayOnlyForThePlaylistSelection()
    {
        QFETCH(QVariant, autoPlay);
        QSettings* settings = CGlobals::getInstance().settings;
        QVERIFY(settings);
        if (autoPlay.isValid())
            settings->setValue("app_auto_play", autoPlay);
        else
            settings->remove("app_auto_play");
        QVERIFY(m_ctl->openMediaFiles(copyOf(m_tone), QString()));
        QVERIFY(!m_ctl->playListDialog());
        // A start due 200 ms after checkToPlay would fire ahead of the 400 ms mark.
        m_ctl->checkToPlay();
        bool playingAtMark = true;
        QString stateAtMark;
        playerfix::TimerMark mark(400, [&] {
            playingAtMark = m_ctl->isPlaying();
            stateAtMark = state();
        });
        QVERIFY(mark.reached());
        QVERIFY2(!playingAtMark, "an opened song that is no playlist selection started by itself");
        QVERIFY2(stateAtMark != "playing", qPrintable(stateAtMark));
        settings->remove("app_auto_play");
    }

    // Between the export's two hooks the tick pulls nothing; afterwards the position is back.
    void exportHoldsPlaybackOff()
    {
        QVERIFY(m_ctl->openMediaFiles(copyOf(m_tone), QString()));
        clickPlay();
        for (int i = 0; i < 20; ++i)
            tick();
        const quint32 at = m_ctl->playPosition();
        m_ctl->onStartExport();
        QVERIFY(!m_ctl->isPlaying());
        QCOMPARE(state(), QString("paused"));
        const quint32 queued = m_ctl->audioOutput()->dataAvailable();
        m_ctl->onVideoTimerTimeout1();
        m_ctl->executeShortcut("space_play", 0); // refused while exporting
        QVERIFY(!m_ctl->isPlaying());
        QCOMPARE(m_ctl->audioOutput()->dataAvailable(), queued);
        m_root->setProperty("uiPlayingState", "paused");
        m_ctl->onEndExport();
        QCOMPARE(m_ctl->playPosition(), at);
        QVERIFY(!m_ctl->exportRunning());
    }

    // A song whose audio failed still advances, by the time elapsed since play.
    void videoOnlySongAdvancesByTime()
    {
        QVERIFY(QFile::copy(m_video, m_dir + "/time_v.mpg"));
        QVERIFY(QFile::copy(QString(m_video).replace("_v.mpg", "_v.idx"), m_dir + "/time_v.idx"));
        QVERIFY(m_ctl->openMediaFiles(m_dir + "/missing_a.wav", m_dir + "/time_v.mpg"));
        QCOMPARE(m_ctl->mediaSource()->mode(), 1);
        QElapsedTimer wall;
        wall.start();
        clickPlay();
        QTest::qWait(400); // the time the song is to advance by, not a synchronisation
        m_ctl->onVideoTimerTimeout1();
        // At least 400 ms at 20 to 50 frames a second; a loaded machine may have let more time
        // go by, which the wall clock around both calls bounds.
        const qint64 most = qMax<qint64>(20, wall.elapsed() * 50 / 1000);
        QVERIFY2(m_ctl->playPosition() >= 8 && m_ctl->playPosition() <= most,
            qPrintable(QString("position %1, expected 8 to %2").arg(m_ctl->playPosition()).arg(most)));
        clickPlay();
    }

    void failedOpenStopsAndKeepsNothing()
    {
        QVERIFY(m_ctl->openMediaFiles(copyOf(m_tone), QString()));
        clickPlay();
        tick();
        QVERIFY(!m_ctl->openMediaFiles(m_dir + "/missing_a.wav", QString()));
        QVERIFY(!m_ctl->isPlaying());
        QVERIFY(!obj("m_qmlTimer")->property("running").toBool());
        QCOMPARE(m_ctl->songEnd(), 0u);
        m_root->setProperty("uiPlayingState", "stopped");
    }
};

TL_QTEST_GUI_MAIN(TestPlayback)
#include "tst_playback.moc"
