// SPDX-License-Identifier: GPL-3.0-or-later
// The playback engine on its own: no view, no widgets, no QML, its own tick timer. It plays a
// song on the no-sound device, reports the moving position by signal, holds it while paused and
// goes back to the start on stop.
#include "testenv.h"
#include "playerfixtures.h"

#include "platform/bass/bass.h"
#include "player/bassaudiooutput.h"
#include "player/playbackengine.h"
#include "player/waveformdata.h"

#include <QFile>
#include <QSignalSpy>

class TestPlaybackEngine : public QObject
{
    Q_OBJECT
    QString m_dir;
    QString m_tone;

private slots:
    void initTestCase()
    {
        m_dir = tltest::freshDir("playbackengine");
        m_tone = m_dir + "/tone_a.wav";
        QVERIFY(playerfix::makeToneWav(m_tone, 44100, 2.0, 440, 660));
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

        // Paused, the heard position holds however much time the device lets pass.
        engine.pause();
        QVERIFY(!engine.isPlaying());
        QVERIFY(TL_NullDeviceSetManualClock(TRUE));
        const quint32 position = engine.playPosition();
        const quint64 heard = engine.audioOutput()->playedSampleFrame();
        const int reports = moved.count();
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
};

TL_QTEST_CORE_MAIN(TestPlaybackEngine)
#include "tst_playbackengine.moc"
