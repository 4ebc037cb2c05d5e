// SPDX-License-Identifier: GPL-3.0-or-later
// The program played through a real sound server, as users hear it: a private PulseAudio daemon
// with a null sink (no sound card), reached the way the program reaches any machine's sound
// (PortAudio -> ALSA's default device -> the pulse plugin), with the real main window and player
// and the view's own timer. What the sink played is recorded from its monitor and compared with
// what the program says it played (its capture). Skipped when no server can be started here.
#include "soundserver.h"

#include "base/cglobals.h"
#include "program/applicationstartup.h"
#include "app/ui/cdefaultfilelocationsdlg.h"
#include "app/ui/quickwidget.h"
#include "platform/bass/bass.h"
#include "player/bassaudiooutput.h"
#include "player/ui/playcontroller.h"

#include "../../player/playerfixtures.h"
#include "testenv.h"
#include "waits.h"

#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QThread>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

constexpr int kRate = 44100;
// How long the view is held busy right after playing starts.
constexpr unsigned long kBusyAfterStartMs = 450;

// A song that is never silent and never repeats itself within seconds, so that the alignment
// is unambiguous and a silent stretch in the monitor can only come from the device.
bool makeSong(const QString& path, double seconds)
{
    return playerfix::makeWav(path, kRate, 2, qint64(seconds * kRate), [](qint64 i, int ch) {
        const double t = double(i) / kRate;
        quint32 h = quint32(i) * 2654435761u + quint32(ch) * 40503u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        const double noise = (double(h & 0xffff) / 65535.0 - 0.5) * 1500.0;
        const double tone = 5000.0 * std::sin(2 * M_PI * (220.0 + 110.0 * ch + 20.0 * std::sin(0.3 * t)) * t);
        return qint16(std::lround(tone + noise + (ch ? -900.0 : 700.0)));
    });
}

} // namespace

class TestSoundServer : public QObject
{
    Q_OBJECT

    soundserver::Server m_server;
    std::unique_ptr<QuickWidget> m_window;
    QObject* m_root = nullptr;
    PlayController* m_ctl = nullptr;
    QString m_dir;
    int m_run = 0;

    QObject* obj(const char* name) { return m_root->findChild<QObject*>(QString::fromLatin1(name)); }
    QString state() { return m_root->property("uiPlayingState").toString(); }
    void click(QObject* button) { QVERIFY(button && QMetaObject::invokeMethod(button, "clicked")); }
    static void allItems(QQuickItem* item, QList<QQuickItem*>& out)
    {
        out << item;
        for (QQuickItem* child : item->childItems())
            allItems(child, out);
    }
    // A step button of the key or tempo panel, by its label ("+ S", "- 1").
    QObject* stepButton(const char* panel, const QString& label)
    {
        QList<QQuickItem*> items;
        allItems(qobject_cast<QQuickItem*>(obj(panel)), items);
        for (QQuickItem* item : items) {
            auto* fg = item->property("foreground").value<QQuickItem*>();
            if (fg && fg->property("text").toString() == label)
                return item;
        }
        return nullptr;
    }
    QString song(double seconds)
    {
        const QString path = m_dir + QStringLiteral("/song%1_a.wav").arg(++m_run);
        return makeSong(path, seconds) ? path : QString();
    }
    // A fresh output with its capture: the layer starts again on the stored device.
    void restartOutput(const QString& capture)
    {
        TL_Shutdown();
        qputenv("TUNELANCE_CAPTURE_WAV", capture.toLocal8Bit());
        QVERIFY(m_ctl->audioOutput()->init(kRate));
    }
    QVector<float> endCapture(const QString& capture)
    {
        TL_Shutdown(); // completes the capture file
        qunsetenv("TUNELANCE_CAPTURE_WAV");
        m_ctl->audioOutput()->init(kRate);
        return soundserver::readFloatWav(capture);
    }
    // Runs the event loop (the view's timer plays the song) until `done` or `ms` have passed.
    bool waitFor(int ms, const std::function<bool()>& done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < ms)
            QTest::qWait(20);
        return done();
    }
    int deviceNumber(const QString& name)
    {
        BASS_DEVICEINFO info {};
        for (DWORD n = 1; BASS_GetDeviceInfo(n, &info); ++n)
            if (info.name && QString::fromUtf8(info.name) == name)
                return int(n);
        return -1;
    }

public:
    // False, with the reason, when no sound server can run here: the whole test is then skipped.
    bool startServer(QString* why)
    {
        bool plugin = false;
        for (const QString& root : {QStringLiteral("/usr/lib"), QStringLiteral("/usr/lib64")}) {
            QDirIterator it(root, {QStringLiteral("libasound_module_pcm_pulse.so")}, QDir::Files,
                QDirIterator::Subdirectories);
            plugin = plugin || it.hasNext();
        }
        if (!plugin) {
            *why = QStringLiteral("no sound server here: ALSA's pulse plugin is missing (package libasound2-plugins)");
            return false;
        }
        return m_server.start(why);
    }

private slots:
    void initTestCase()
    {
        qunsetenv("TUNELANCE_AUDIO"); // the machine's default device: the server's sink
        QCoreApplication::setApplicationName(QStringLiteral("Tunelance"));
        m_window = ApplicationStartup::start({});
        QVERIFY(m_window);
        m_root = m_window->rootObject();
        m_ctl = PlayController::getInstance();
        QVERIFY(m_root && m_ctl);
        QVERIFY2(deviceNumber(QStringLiteral("pulse")) > 0, "PortAudio does not list the pulse device");
        QVERIFY2(TL_GetActiveDevice() > 0, "the server runs, but the program plays on the no-sound device");
        m_dir = tltest::freshDir("soundserver");
    }
    void cleanupTestCase()
    {
        if (m_window) {
            ApplicationStartup::shutdown();
            m_window.reset();
        }
        m_server.stop();
    }

    // A 3-minute song with key and tempo changes, a pause and a seek, played by the view's timer:
    // the sink's monitor holds exactly the capture, sample for sample, in order, with silence only
    // where the song was paused. A starved device (an underrun), a lost or repeated block, or
    // audio changed on its way would show as a difference or a further silent stretch.
    void monitorEqualsCapture()
    {
        const QString path = song(180.0);
        QVERIFY(!path.isEmpty());
        const QString capture = m_dir + QStringLiteral("/capture.wav");
        restartOutput(capture);
        QVERIFY(TL_GetActiveDevice() > 0);
        // A stream to the server stalls for about 0.4 s right after it starts (the program starts
        // its output at start-up, long before a song plays): the song starts after that.
        QTest::qWait(1000);
        soundserver::MonitorRecorder monitor;
        QVERIFY(monitor.start(m_dir + QStringLiteral("/monitor.raw")));

        // A peer in the same run: a plain player (PulseAudio's paplay, at the program's latency)
        // plays a tone that is never silent into a sink of its own all along. When it too shows
        // dropouts, the machine could not keep its sound clients fed then (a server or a client
        // starved of the processor), and dropouts of the program are reported, not held against
        // it; with the peer whole, any dropout of the program is its own.
        const int peerSink = m_server.loadPeerSink();
        QVERIFY2(peerSink >= 0, "the peer's sink could not be loaded");
        const auto unloadPeer = qScopeGuard([&] { m_server.unloadModule(peerSink); });
        const QString peerSong = m_dir + QStringLiteral("/peer.wav");
        QVERIFY(playerfix::makeWav(peerSong, kRate, 2, qint64(400) * kRate, [](qint64 i, int) {
            return qint16(std::lround(3000.0 + 2000.0 * std::sin(2 * M_PI * 330.0 * double(i) / kRate)));
        }));
        soundserver::MonitorRecorder peerMonitor;
        QVERIFY(peerMonitor.start(m_dir + QStringLiteral("/peer.raw"), QStringLiteral("peer.monitor")));
        QProcess peer;
        peer.setProcessChannelMode(QProcess::ForwardedChannels);
        peer.start(QStringLiteral("paplay"), {QStringLiteral("--device=peer"), QStringLiteral("--latency-msec=200"), peerSong});
        QVERIFY2(peer.waitForStarted(tltest::kLongWaitMs), "paplay (Debian's pulseaudio-utils) cannot be started");
        const auto stopPeer = qScopeGuard([&peer] {
            peer.kill();
            peer.waitForFinished(tltest::kLongWaitMs);
        });

        QVERIFY(m_ctl->openMediaFiles(path, QString()));
        QObject* keyUp = stepButton("pitchPannel", "+ S");
        QObject* tempoDown = stepButton("tempoPannel", "- 1");
        QObject* tempoUp = stepButton("tempoPannel", "+ 1");
        QVERIFY(keyUp && tempoDown && tempoUp);
        // Right after playing starts the view redraws for the new state, and on a loaded machine
        // its next tick can come half a second later: what the output was given at the start
        // must bridge that. The view is held busy for as long after each start.
        const auto busyView = [] { QThread::msleep(kBusyAfterStartMs); };
        click(obj("buttonPlay"));
        busyView();
        QCOMPARE(state(), QString("playing"));
        auto playing = [this] { return state() != QLatin1String("playing"); };
        QVERIFY(!waitFor(5000, playing));
        click(keyUp);
        QVERIFY(!waitFor(10000, playing));
        for (int i = 0; i < 3; ++i)
            click(tempoDown);
        QVERIFY(!waitFor(10000, playing));
        click(keyUp);
        QVERIFY(!waitFor(10000, playing));
        click(obj("buttonPlay"));
        QCOMPARE(state(), QString("paused"));
        QTest::qWait(1500);
        QObject* slider = obj("seek_slider");
        slider->setProperty("value", slider->property("value").toDouble() + 20 * 25);
        QTest::qWait(500);
        click(obj("buttonPlay"));
        busyView();
        QCOMPARE(state(), QString("playing"));
        QVERIFY(!waitFor(10000, playing));
        click(tempoUp);
        click(tempoUp);
        QVERIFY2(waitFor(240000, playing), "the song did not end");
        const QVector<float> heard = monitor.stop();
        const QVector<float> played = endCapture(capture);
        QVERIFY2(peer.state() == QProcess::Running, "the peer ended before the song");
        peer.kill();
        peer.waitForFinished(tltest::kLongWaitMs);
        const int peerDropouts = soundserver::silentStretches(peerMonitor.stop(), kRate / 1000 + 1);
        QVERIFY2(played.size() / 2 > 140 * kRate, qPrintable(QString::number(played.size() / 2)));

        const soundserver::Comparison c = soundserver::compare(heard, played);
        QString gaps;
        for (const auto& g : c.gaps)
            gaps += QStringLiteral(" %1 ms at %2 s;").arg(g.second * 1000.0 / kRate, 0, 'f', 1).arg(double(g.first) / kRate, 0, 'f', 3);
        QString jumps;
        for (const auto& g : c.jumps)
            jumps += QStringLiteral(" %1 ms at %2 s;").arg(g.second * 1000.0 / kRate, 0, 'f', 1).arg(double(g.first) / kRate, 0, 'f', 3);
        qInfo().noquote() << "capture" << double(c.captureFrames) / kRate << "s, walked" << double(c.matched) / kRate
                          << "s, silent stretches:" << (gaps.isEmpty() ? QStringLiteral(" none") : gaps)
                          << "lost (+) or repeated (-):" << (jumps.isEmpty() ? QStringLiteral(" none") : jumps);
        QVERIFY2(c.start >= 0, "the capture was not found in the monitor");
        QVERIFY2(c.differsAt < 0,
            qPrintable(QStringLiteral("the monitor differs from the capture at %1 s").arg(double(c.differsAt) / kRate)));
        QCOMPARE(c.matched, c.captureFrames);
        QVERIFY2(c.jumps.isEmpty(), "audio was lost or repeated on its way to the server");
        // The pause (with the seek in it) is the one silent stretch allowed; any other longer
        // than 1 ms is a dropout: at the starts, at live edits, anywhere.
        int pauses = 0;
        QString dropouts;
        for (const auto& g : c.gaps) {
            const double at = double(g.first) / kRate, ms = g.second * 1000.0 / kRate;
            if (g.second >= kRate)
                ++pauses;
            else if (ms > 1.0)
                dropouts += QStringLiteral(" %1 ms at %2 s of the capture;").arg(ms).arg(at);
        }
        QCOMPARE(pauses, 1);
        qInfo("the peer's dropouts: %d", peerDropouts);
        if (peerDropouts > 0 && !dropouts.isEmpty())
            qWarning().noquote() << "the machine starved the sound clients (the peer had" << peerDropouts
                                 << "dropouts); the program's:" << dropouts;
        else
            QVERIFY2(dropouts.isEmpty(), qPrintable(QStringLiteral("dropouts with the peer whole:") + dropouts));
    }

    // The sink goes away while a song plays, and later the whole server: the program neither
    // hangs nor crashes, says once that the device was lost, plays on (the position advances)
    // and is heard again on the server's new sink as soon as there is one.
    void deviceLostAndBack()
    {
        const QString path = song(40.0);
        QVERIFY(!path.isEmpty());
        QVERIFY(m_ctl->openMediaFiles(path, QString()));
        const int device = TL_GetActiveDevice();
        QVERIFY(device > 0);
        click(obj("buttonPlay"));
        QTest::qWait(1500);
        QVERIFY(m_server.unloadSink());
        QVERIFY2(waitFor(tltest::kLongWaitMs, [] { return TL_GetActiveDevice() == 0; }), "the loss was not noticed");
        QVERIFY(waitFor(tltest::kLongWaitMs, [this] { return m_window->findChild<QMessageBox*>("outputDeviceLostBox"); }));
        QVERIFY(m_window->findChild<QMessageBox*>("outputDeviceLostBox")->isVisible());
        const quint32 at = m_ctl->playPosition();
        QVERIFY2(waitFor(tltest::kLongWaitMs, [&] { return m_ctl->playPosition() >= at + 25; }), "the song stopped advancing");
        QCOMPARE(state(), QString("playing"));
        QCOMPARE(m_window->findChildren<QMessageBox*>("outputDeviceLostBox").size(), 1);

        // The sink returns (the server's new default): heard there again.
        soundserver::MonitorRecorder back;
        QVERIFY(m_server.loadSink());
        QVERIFY(back.start(m_dir + QStringLiteral("/back.raw")));
        QVERIFY2(waitFor(tltest::kLongWaitMs, [&] { return TL_GetActiveDevice() == device; }), "not back on the sink");
        QTest::qWait(1000);
        const QVector<float> heard = back.stop();
        float peak = 0;
        for (float v : heard)
            peak = std::max(peak, std::fabs(v));
        QVERIFY2(peak > 0.05f, qPrintable(QString::number(peak)));
        QCOMPARE(TL_GetOutputDeviceLosses(), DWORD(1));

        // The whole server stops: the same once more, one box still.
        m_server.stop();
        QVERIFY2(waitFor(tltest::kLongWaitMs, [] { return TL_GetActiveDevice() == 0; }), "the loss was not noticed");
        const quint32 later = m_ctl->playPosition();
        QVERIFY(waitFor(tltest::kLongWaitMs, [&] { return m_ctl->playPosition() >= later + 25; }));
        QCOMPARE(m_window->findChildren<QMessageBox*>("outputDeviceLostBox").size(), 1);
        QCOMPARE(TL_GetOutputDeviceLosses(), DWORD(2));
        click(obj("buttonPlay"));
        QCOMPARE(state(), QString("paused"));
        QString why;
        QVERIFY2(m_server.start(&why), qPrintable(why));
        m_window->findChild<QMessageBox*>("outputDeviceLostBox")->close();
    }

    // The device chosen in Options is stored by name beside its number, found again by name
    // when the numbers have changed, and the playing song moves to it at once.
    void chosenDeviceKeptByName_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // the device opened; empty: the default (-1)
        QTest::newRow("number moved, name kept") << 99 << "pulse" << "pulse";
        QTest::newRow("name gone: the default, not the number") << 1 << "no such device" << "";
        QTest::newRow("no name stored: the number") << -2 << "" << "default";
    }
    void chosenDeviceKeptByName()
    {
        QFETCH(int, number);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        if (number == -2)
            number = deviceNumber(QStringLiteral("default"));
        QSettings* s = CGlobals::getInstance().settings;
        s->setValue(QStringLiteral("app_output_device"), number);
        if (name.isEmpty())
            s->remove(QStringLiteral("app_output_device_name"));
        else
            s->setValue(QStringLiteral("app_output_device_name"), name);
        QCOMPARE(BassAudioOutput::storedDevice(), expected.isEmpty() ? -1 : deviceNumber(expected));
    }
    void optionsMovesTheSound()
    {
        if (TL_GetActiveDevice() <= 0) {
            QString why;
            QVERIFY(waitFor(tltest::kLongWaitMs, [] { return TL_GetActiveDevice() > 0; }));
        }
        const int pulse = deviceNumber(QStringLiteral("pulse"));
        QVERIFY(pulse > 0);
        QVERIFY(TL_GetActiveDevice() != pulse);
        CDefaultFileLocationsDlg dlg(m_window.get());
        auto* box = dlg.findChild<QComboBox*>(QStringLiteral("pbOutputDevice"));
        QVERIFY(box);
        box->setCurrentIndex(box->findText(QStringLiteral("pulse")));
        auto* ok = dlg.findChild<QPushButton*>(QStringLiteral("pbOk"));
        QVERIFY(ok);
        ok->click();
        QCOMPARE(TL_GetActiveDevice(), pulse);
        QSettings* s = CGlobals::getInstance().settings;
        QCOMPARE(s->value(QStringLiteral("app_output_device")).toInt(), pulse);
        QCOMPARE(s->value(QStringLiteral("app_output_device_name")).toString(), QStringLiteral("pulse"));
        QCOMPARE(BassAudioOutput::storedDevice(), pulse);
    }
};

int main(int argc, char** argv)
{
    tltest::isolateEnvironment();
    QApplication app(argc, argv);
    TestSoundServer tc;
    QString why;
    if (!tc.startServer(&why)) {
        std::printf("SKIP   : %s\n", qPrintable(why));
        return 77; // skipped (the test's SKIP_RETURN_CODE)
    }
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_soundserver.moc"
