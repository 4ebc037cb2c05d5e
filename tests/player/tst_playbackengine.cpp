// SPDX-License-Identifier: GPL-3.0-or-later
// The playback engine on its own: no view, no widgets, no QML, its own tick timer. It plays a
// song on the no-sound device, reports the moving position by signal, holds it while paused and
// goes back to the start on stop. Opening a song without waiting reads it on a worker thread: a
// test holds that worker at the engine's gate while the engine's thread goes on with its events.
#include "testenv.h"
#include "playerfixtures.h"

#include "base/cglobals.h"
#include "kts/kts.h"
#include "platform/bass/bass.h"
#include "player/bassaudiooutput.h"
#include "player/caudiosourcefile.h"
#include "player/cmediasource.h"
#include "player/playbackengine.h"
#include "player/waveformdata.h"

#include <QFile>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTimer>

#include <cmath>
#include <functional>

#include <sched.h>


class TestPlaybackEngine : public QObject
{
    Q_OBJECT
    QString m_dir;
    QString m_tone;
    int m_copies = 0;

    // A working copy of a tone of `seconds` (the engine deletes the files of the song it closes).
    QString song(double seconds)
    {
        const QString tone = m_dir + QStringLiteral("/tone_%1.wav").arg(seconds);
        if (!QFile::exists(tone) && !playerfix::makeToneWav(tone, 44100, seconds, 440, 660))
            return QString();
        const QString copy = m_dir + QStringLiteral("/song_%1.wav").arg(++m_copies);
        return QFile::copy(tone, copy) ? copy : QString();
    }

private slots:
    void initTestCase()
    {
        m_dir = tltest::freshDir("playbackengine");
        m_tone = m_dir + "/tone_a.wav";
        QVERIFY(playerfix::makeToneWav(m_tone, 44100, 2.0, 440, 660));
    }

    // The pair is read and the time-stretcher made on the worker: the engine's thread returns from
    // beginOpen and goes on with its events while the test holds the worker, there is no song
    // meanwhile, and the report comes only once the worker is let go, with the song ready to play.
    void anOpenDoesNotHoldTheEnginesThread()
    {
        PlaybackEngine engine;
        playerfix::HeldOpen held;
        QSignalSpy opened(&engine, &PlaybackEngine::opened);
        QVERIFY(opened.isValid());
        const QString path = song(2.0);
        QVERIFY(!path.isEmpty());
        QVERIFY(engine.beginOpen(path, QString()));
        QVERIFY2(held.waitEntered(1), "the worker never reached the gate");
        QCOMPARE(held.entered(), QStringList {path});
        QVERIFY2(!held.openedOnEngineThread(), "the pair was read on the engine's own thread");

        // Held: the engine's thread runs its event loop (a timer set now fires) and hears nothing.
        QVERIFY(engine.isOpening());
        QVERIFY2(!engine.mediaSource(), "the source is handed out while the worker owns it");
        QTimer beat;
        beat.setSingleShot(true);
        QSignalSpy beats(&beat, &QTimer::timeout);
        beat.start(0);
        QVERIFY2(beats.wait(30000), "the engine's thread did not run its events while the open was held");
        QCOMPARE(opened.count(), 0);
        QVERIFY(engine.isOpening());

        held.release();
        QVERIFY2(opened.wait(30000), "no report after the worker was let go");
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.first().at(0).toBool(), true);
        QVERIFY(!engine.isOpening());
        QVERIFY(engine.mediaSource());
        QCOMPARE(engine.audioPath(), path);
        QCOMPARE(engine.songEnd(), 50u);
        QCOMPARE(engine.playPosition(), 0u);
        QCOMPARE(engine.tempoFactor(), 1.0f);
        engine.play();
        QVERIFY2(engine.isPlaying(), "the opened song does not play");
        engine.shutdown();
        QVERIFY2(!QFile::exists(path), qPrintable(path));
    }

    // Opens that come while one is under way: only the latest song is opened and reported, and
    // the pairs no one will play are deleted. A waiting open is superseded by a later one; a
    // synchronous open supersedes the one under way, which then reports nothing.
    void aLaterOpenSupersedesOneUnderWay_data()
    {
        QTest::addColumn<QList<double>>("seconds"); // the songs opened in turn, the first held
        QTest::addColumn<bool>("lastWaits");        // the last one by openMediaFiles
        QTest::addColumn<quint32>("songEnd");
        QTest::newRow("a second open") << QList<double> {2.0, 1.0} << false << 25u;
        QTest::newRow("a third replaces the waiting second") << QList<double> {2.0, 1.0, 3.0} << false << 75u;
        QTest::newRow("a synchronous open") << QList<double> {2.0, 1.0} << true << 25u;
    }
    void aLaterOpenSupersedesOneUnderWay()
    {
        QFETCH(QList<double>, seconds);
        QFETCH(bool, lastWaits);
        QFETCH(quint32, songEnd);
        PlaybackEngine engine;
        playerfix::HeldOpen held;
        QSignalSpy opened(&engine, &PlaybackEngine::opened);
        QStringList paths;
        for (double s : seconds) {
            paths << song(s);
            QVERIFY(!paths.last().isEmpty());
        }
        QVERIFY(engine.beginOpen(paths.first(), QString()));
        QVERIFY2(held.waitEntered(1), "the worker never reached the gate");
        if (lastWaits) {
            // The held worker is let go, but its report cannot arrive before the open below.
            held.release();
            QVERIFY(engine.openMediaFiles(paths.last(), QString()));
            QVERIFY(!engine.isOpening());
        } else {
            for (int i = 1; i < paths.size(); ++i)
                QVERIFY(engine.beginOpen(paths.at(i), QString()));
            QCOMPARE(opened.count(), 0);
            held.release();
            QVERIFY2(opened.wait(30000), "no report after the worker was let go");
        }
        QCoreApplication::processEvents();
        QCOMPARE(opened.count(), lastWaits ? 0 : 1);
        if (!lastWaits)
            QCOMPARE(opened.first().at(0).toBool(), true);
        QCOMPARE(engine.audioPath(), paths.last());
        QCOMPARE(engine.songEnd(), songEnd);
        for (int i = 0; i < paths.size() - 1; ++i)
            QVERIFY2(!QFile::exists(paths.at(i)), qPrintable("superseded and left: " + paths.at(i)));
        QVERIFY2(QFile::exists(paths.last()), qPrintable("the open song's file went: " + paths.last()));
        // Only the first and the last were read: a superseded waiting pair never is.
        const QStringList read = held.entered();
        QCOMPARE(read.first(), paths.first());
        QVERIFY2(!read.contains(paths.at(1)) || paths.size() == 2,
            qPrintable("a superseded waiting pair was read: " + read.join(' ')));
        engine.shutdown();
    }

    // Whatever needs the song while it opens completes the open first: the report comes before
    // the call returns, and the call acts on the new song as if the open had waited.
    void aCallDuringAnOpenActsOnTheNewSong_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<quint32>("songEnd");
        QTest::addColumn<quint32>("position");
        QTest::addColumn<float>("tempoFactor");
        QTest::addColumn<float>("key");
        QTest::addColumn<bool>("playing");
        QTest::newRow("tempo 80 %") << 0 << 62u << 0u << 1.25f << 0.0f << false;
        QTest::newRow("key +3") << 1 << 50u << 0u << 1.0f << 3.0f << false;
        QTest::newRow("seek") << 2 << 50u << 25u << 1.0f << 0.0f << false;
        QTest::newRow("play") << 3 << 50u << 0u << 1.0f << 0.0f << true;
    }
    void aCallDuringAnOpenActsOnTheNewSong()
    {
        QFETCH(int, call);
        QFETCH(quint32, songEnd);
        QFETCH(quint32, position);
        QFETCH(float, tempoFactor);
        QFETCH(float, key);
        QFETCH(bool, playing);
        PlaybackEngine engine;
        QSignalSpy opened(&engine, &PlaybackEngine::opened);
        const QString path = song(2.0);
        QVERIFY(!path.isEmpty());
        QVERIFY(engine.beginOpen(path, QString()));
        const std::function<void()> calls[] = {
            [&] { engine.setTempo(80.0f); },
            [&] { engine.setKey(3.0f); },
            [&] { engine.seekTo(25); },
            [&] { engine.play(); },
        };
        calls[call]();
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.first().at(0).toBool(), true);
        QVERIFY(!engine.isOpening());
        QCOMPARE(engine.songEnd(), songEnd);
        QCOMPARE(engine.playPosition(), position);
        QCOMPARE(engine.tempoFactor(), tempoFactor);
        QCOMPARE(engine.key(), key);
        QCOMPARE(engine.isPlaying(), playing);
        // The worker's own report, still queued, is not a second one.
        QCoreApplication::processEvents();
        QCOMPARE(opened.count(), 1);
        engine.shutdown();
    }

    // An open that fails reports so and leaves no song; one ended by shutdown reports nothing and
    // its pair goes.
    void anOpenThatFailsOrIsEndedByShutdown()
    {
        {
            PlaybackEngine engine;
            QSignalSpy opened(&engine, &PlaybackEngine::opened);
            QVERIFY(engine.beginOpen(m_dir + "/missing.wav", QString()));
            QVERIFY2(opened.wait(30000), "no report of the failed open");
            QCOMPARE(opened.count(), 1);
            QCOMPARE(opened.first().at(0).toBool(), false);
            QCOMPARE(engine.songEnd(), 0u);
            QVERIFY(!engine.isOpening());
            QVERIFY(engine.mediaSource());
            QCOMPARE(engine.mediaSource()->mode(), -1);
            engine.shutdown();
        }
        {
            PlaybackEngine engine;
            playerfix::HeldOpen held;
            QSignalSpy opened(&engine, &PlaybackEngine::opened);
            const QString path = song(2.0);
            QVERIFY(!path.isEmpty());
            QVERIFY(engine.beginOpen(path, QString()));
            QVERIFY2(held.waitEntered(1), "the worker never reached the gate");
            held.release();
            engine.shutdown();
            QCoreApplication::processEvents();
            QCOMPARE(opened.count(), 0);
            QVERIFY2(!QFile::exists(path), qPrintable("the pair of the ended open is left: " + path));
        }
    }

    void playsPausesAndStopsWithoutAView()
    {
        PlaybackEngine engine;
        QVERIFY(engine.selfClocked());
        // The engine deletes the working files of the song it closes: give it a copy.
        const QString song = m_dir + "/song_a.wav";
        QVERIFY(QFile::copy(m_tone, song));
        QVERIFY(engine.openMediaFiles(song, QString()));
        QCOMPARE(engine.songEnd(), 50u); // 2 s at 25 positions a second
        QCOMPARE(engine.frameRate(), 25.0f);
        QCOMPARE(engine.playPosition(), 0u);
        QVERIFY(!engine.isPlaying());

        // The device's own clock runs in real time: wait for the tick to report progress.
        QSignalSpy moved(&engine, &PlaybackEngine::positionChanged);
        QVERIFY(moved.isValid());
        engine.play();
        QVERIFY(engine.isPlaying());
        while (engine.playPosition() < 3)
            QVERIFY2(moved.wait(20000),
                qPrintable(
                    QString("position stuck at %1 after %2 reports").arg(engine.playPosition()).arg(moved.count())));
        QVERIFY(moved.count() > 0);
        QCOMPARE(moved.last().at(0).value<quint32>(), engine.playPosition());
        QVERIFY2(engine.audioOutput()->playedSampleFrame() > 0, "nothing was heard");

        // Paused, the sound fades out within 10 ms and the heard position then holds however
        // much time the device lets pass.
        QVERIFY(TL_NullDeviceSetManualClock(TRUE));
        const quint64 atPause = engine.audioOutput()->playedSampleFrame();
        engine.pause();
        QVERIFY(!engine.isPlaying());
        const quint32 position = engine.playPosition();
        const int reports = moved.count();
        QVERIFY(TL_NullDeviceAdvanceMs(20));
        const quint64 heard = engine.audioOutput()->playedSampleFrame();
        QVERIFY2(heard >= atPause && heard - atPause <= 441, qPrintable(QString::number(heard - atPause)));
        QVERIFY(TL_NullDeviceAdvanceMs(500));
        QCoreApplication::processEvents();
        const PlaybackEngine::TickResult tick = engine.tick();
        QVERIFY2(!tick.ran, "the tick ran while paused");
        QCOMPARE(engine.audioOutput()->playedSampleFrame(), heard);
        QCOMPARE(engine.playPosition(), position);
        QCOMPARE(moved.count(), reports);

        // Stop goes back to the start.
        engine.stop();
        QVERIFY(!engine.isPlaying());
        QCOMPARE(engine.playPosition(), 0u);

        // Shutting down stops the workers and deletes the working file.
        engine.shutdown();
        QVERIFY(!engine.mediaSource());
        QVERIFY2(!QFile::exists(song), qPrintable(song));
    }

    // Started twice in a row (a song replaced at once): only the current job reports, once, and
    // its envelopes are there when it does; the replaced one is gone without a word.
    void onlyTheCurrentWaveformJobReports()
    {
        PlaybackEngine engine;
        QSignalSpy ready(&engine, &PlaybackEngine::waveFormsReady);
        engine.startWaveForm(m_tone);
        engine.startWaveForm(m_tone);
        WaveFormData* job = engine.waveFormJob();
        QVERIFY(job);
        QVERIFY(job->isStarted());
        QSignalSpy finished(job, &WaveFormData::finished);
        QVERIFY(finished.wait(60000));
        // The engine hears the job on the same thread: its report is counted by now.
        QCOMPARE(ready.count(), 1);
        // 88200 frames in blocks of 88200 / 1600 = 55: 1603 whole blocks and a partial one.
        QCOMPARE(job->leftValues().size(), 1604);
        QCoreApplication::processEvents();
        QCOMPARE(ready.count(), 1);
        engine.dropWaveForm();
        QVERIFY(!engine.waveFormJob());
        engine.shutdown();
    }

    // The job's thread hands its result to the owner's thread while that one may already be
    // running the report. With both on one core, the owner woken by the post usually runs the
    // report before the job's thread is back from posting it. Every job reports once, with its
    // envelopes; under the thread sanitizer, nothing the job's thread frees after posting is
    // touched by the report.
    void waveformJobsHandOverTheirResults()
    {
        const QString shortTone = m_dir + "/short_tone.wav";
        QVERIFY(playerfix::makeToneWav(shortTone, 44100, 0.05, 440, 660));
        cpu_set_t all;
        QCOMPARE(sched_getaffinity(0, sizeof all, &all), 0);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(std::max(0, sched_getcpu()), &one);
        QCOMPARE(sched_setaffinity(0, sizeof one, &one), 0); // this thread and those it starts
        const auto restore = qScopeGuard([&all] { sched_setaffinity(0, sizeof all, &all); });
        for (int i = 0; i < 200; ++i) {
            WaveFormData job(shortTone);
            QSignalSpy ready(&job, &WaveFormData::sigWaveFormsReady);
            QSignalSpy finished(&job, &WaveFormData::finished);
            job.start();
            QVERIFY(finished.wait(60000));
            QCOMPARE(ready.count(), 1);
            // 2205 frames, fewer than 2 x 1600: one value a frame.
            QCOMPARE(job.leftValues().size(), 2205);
            QCOMPARE(job.rightValues().size(), 2205);
            QVERIFY(job.maxValue() > 0);
        }
    }

    // The layout and the formant are the engine's own settings: what else the process-wide copies
    // say (another engine, or code that writes them) reaches neither the stretcher of the open
    // song, nor one re-made for the other layout, nor the next song's. The copies still follow
    // the engine's edits.
    void theStretchSettingsAreTheEnginesOwn()
    {
        CGlobals& globals = CGlobals::getInstance();
        const double third = std::pow(2.0, -3.0 / 12);
        auto formantOf = [](PlaybackEngine& e) {
            return double(KtsGetProperty(kKtsPropertyFormantFactor, e.mediaSource()->audioSource()->ktsHandle()));
        };
        PlaybackEngine engine;
        QVERIFY(engine.openMediaFiles(song(1.0), QString()));
        engine.setFP(true);
        engine.setKey(3.0f);
        QCOMPARE(globals.fpEnabled, true);
        QVERIFY(qAbs(g_dFormantValue - third) < 1e-9);
        QVERIFY(qAbs(formantOf(engine) - third) < 1e-6);

        // Another engine in the same process with its own settings: FP off, a key edit.
        {
            PlaybackEngine other;
            QVERIFY(other.openMediaFiles(song(1.0), QString()));
            other.setFP(false);
            other.setKey(5.0f);
            QCOMPARE(formantOf(other), 1.0);
            other.shutdown();
        }
        QCOMPARE(globals.fpEnabled, false);
        g_dFormantValue = 1.7;
        globals.ehqEnabled = false;
        QVERIFY(engine.fp());
        QCOMPARE(engine.formantFactor(), PlaybackEngine::CalculateFormantValue(3.0));

        engine.setEhq(true);
        QCOMPARE(globals.ehqEnabled, true);
        QVERIFY(engine.mediaSource()->audioSource()->stretchSettings().ehq);
        QVERIFY2(qAbs(formantOf(engine) - third) < 1e-6, "the re-made stretcher lost the engine's formant");

        globals.ehqEnabled = false;
        QVERIFY(engine.openMediaFiles(song(1.0), QString()));
        const TimeStretchSettings next = engine.mediaSource()->audioSource()->stretchSettings();
        QVERIFY2(next.ehq, "the next song's stretcher was not made in the engine's layout");
        QVERIFY(next.formantPreserved);
        QCOMPARE(next.formantFactor, 1.0);
        QCOMPARE(g_dFormantValue, 1.0);
        QCOMPARE(formantOf(engine), 1.0);
        engine.setEhq(false);
        engine.setFP(false);
        engine.shutdown();
    }
};

TL_QTEST_CORE_MAIN(TestPlaybackEngine)
#include "tst_playbackengine.moc"
