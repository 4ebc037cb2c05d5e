// SPDX-License-Identifier: GPL-3.0-or-later
// The player controller's picture and output services: showing a picture, showing the current
// position again after the picture area changed size, and dropping the sound stream. On the
// program's main view, the no-sound device with a manual clock, and a stamped video whose pictures
// carry their own index.
#include "testenv.h"
#include "mainview.h"
#include "playerfixtures.h"
#include "waits.h"

#include "app/ui/quickwidget.h"
#include "platform/bass/bass.h"
#include "player/bassaudiooutput.h"
#include "player/cmediasource.h"
#include "player/ui/playcontroller.h"
#include "player/ui/pressandholdhelper.h"
#include "player/ui/videoframeprovider.h"

#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <QQuickItem>

class TestPlayerController : public QObject
{
    Q_OBJECT
    QString m_dir;
    std::unique_ptr<QuickWidget> m_window;
    PlayController* m_ctl = nullptr;
    QObject* m_root = nullptr;
    VideoFrameProvider* m_provider = nullptr;
    int m_songNo = 0;
    QString m_sound, m_video;

    QObject* obj(const char* name) { return m_root->findChild<QObject*>(QString::fromLatin1(name)); }
    QString state() { return m_root->property("uiPlayingState").toString(); }
    // A click as the view's button makes it: its own handler (Play or Pause), then the player's.
    void clickPlay() { QVERIFY(QMetaObject::invokeMethod(obj("buttonPlay"), "clicked")); }
    // The player deletes the working files of the song it closes: each open gets fresh copies.
    bool openPair(bool withPictures)
    {
        const QString n = QString::number(++m_songNo);
        const QString wav = m_dir + "/song" + n + "_a.wav";
        const QString mpg = m_dir + "/song" + n + "_v.mpg";
        if (!QFile::copy(m_sound, wav))
            return false;
        if (withPictures
            && (!QFile::copy(m_video, mpg)
                || !QFile::copy(QString(m_video).replace("_v.mpg", "_v.idx"), m_dir + "/song" + n + "_v.idx")))
            return false;
        return m_ctl->openMediaFiles(wav, withPictures ? mpg : QString());
    }

private slots:
    void initTestCase()
    {
        m_dir = tltest::freshDir("controller");
        playerfix::startMainView(m_window);
        m_root = m_window->rootObject();
        m_ctl = PlayController::getInstance();
        QVERIFY(TL_NullDeviceSetManualClock(TRUE));
        m_provider = qobject_cast<VideoFrameProvider*>(obj("provider"));
        QVERIFY(m_provider);
        m_sound = m_dir + "/tone_a.wav";
        QVERIFY(playerfix::makeToneWav(m_sound, 44100, 2.4, 440, 660));
        m_video = m_dir + "/stamped_v.mpg";
        QVERIFY(playerfix::makeStampedVideo(m_video, 60));
    }

    void cleanupTestCase()
    {
        m_ctl->shutdown();
        playerfix::stopMainView(m_window);
    }

    // Opening without waiting, while a song plays: the sound stops and the view shows Play, tempo
    // 100 and key 0 at once; while the test holds the engine's worker the window's thread runs its
    // events and nothing reports; once the open is done the view shows the new song at its start
    // and songOpened names it. A Play click (or a tempo click) while the song opens waits for the
    // open and then acts on the new song.
    void anOpenWithoutWaitingShowsTheSongWhenReady_data()
    {
        QTest::addColumn<QString>("meanwhile"); // what the user does while the worker is let go
        QTest::addColumn<QString>("viewState");
        QTest::addColumn<double>("tempo");
        QTest::addColumn<quint32>("songEnd");
        QTest::newRow("nothing") << "" << "paused" << 100.0 << 25u;
        QTest::newRow("play") << "Button_Play" << "playing" << 100.0 << 25u;
        QTest::newRow("tempo +1") << "Button_Tempo_1+" << "paused" << 101.0 << 25u;
    }
    void anOpenWithoutWaitingShowsTheSongWhenReady()
    {
        QFETCH(QString, meanwhile);
        QFETCH(QString, viewState);
        QFETCH(double, tempo);
        QFETCH(quint32, songEnd);
        QVERIFY(openPair(false));
        // Tempo 80 % typed in, as the tempo panel reports it.
        m_root->setProperty("uiTempoValue", 80.0);
        QMetaObject::invokeMethod(
            obj("tempoPannel"), "qmlTempoChanged", Q_ARG(int, 0), Q_ARG(int, PressAndHoldHelper::kClicked));
        QCOMPARE(m_ctl->tempoFactor(), 1.25f);
        clickPlay();
        QVERIFY(m_ctl->isPlaying());
        const QString next = m_dir + QStringLiteral("/next%1_a.wav").arg(++m_songNo);
        QVERIFY(playerfix::makeToneWav(next, 44100, 1.0, 440, 660));

        QSignalSpy opened(m_ctl, &PlayController::songOpened);
        QVERIFY(opened.isValid());
        playerfix::HeldOpen held;
        QVERIFY(m_ctl->beginOpenMediaFiles(next, QString()));
        QVERIFY2(held.waitEntered(1), "the engine's worker never reached the gate");
        QVERIFY2(!held.openedOnEngineThread(), "the pair was read on the window's thread");
        QVERIFY(!m_ctl->isPlaying());
        QCOMPARE(state(), QStringLiteral("paused"));
        QCOMPARE(m_root->property("uiTempoValue").toDouble(), 100.0);
        QCOMPARE(m_root->property("uiPitchValue").toDouble(), 0.0);
        QTimer beat;
        beat.setSingleShot(true);
        QSignalSpy beats(&beat, &QTimer::timeout);
        beat.start(0);
        QVERIFY2(beats.wait(tltest::kLongWaitMs), "the window's thread did not run its events during the open");
        QCOMPARE(opened.count(), 0);

        held.release();
        if (meanwhile == "Button_Play") {
            clickPlay();
            QCOMPARE(opened.count(), 1); // before the click acted
        } else if (!meanwhile.isEmpty()) {
            // The view steps its value, then the panel reports the click.
            QMetaObject::invokeMethod(m_root, "uiElementUsed", Q_ARG(QString, meanwhile), Q_ARG(QVariant, "clicked"));
            QMetaObject::invokeMethod(
                obj("tempoPannel"), "qmlTempoChanged", Q_ARG(int, 1), Q_ARG(int, PressAndHoldHelper::kClicked));
            QCOMPARE(opened.count(), 1);
        } else {
            QVERIFY2(opened.wait(tltest::kLongWaitMs), "no report once the worker was let go");
        }
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.first().at(0).toString(), next);
        QCOMPARE(opened.first().at(1).toBool(), true);
        QCOMPARE(m_ctl->engine()->audioPath(), next);
        QCOMPARE(state(), viewState);
        QCOMPARE(m_ctl->isPlaying(), viewState == QLatin1String("playing"));
        QCOMPARE(m_root->property("uiTempoValue").toDouble(), tempo);
        QVERIFY2(qAbs(100.0 / double(m_ctl->tempoFactor()) - tempo) < 1e-3,
            qPrintable(QString("applied tempo %1 %, expected %2 %").arg(100.0 / m_ctl->tempoFactor()).arg(tempo)));
        QCOMPARE(m_ctl->songLength(), songEnd);
        QCOMPARE(obj("seek_slider")->property("maximumValue").toDouble(), double(m_ctl->songEnd()));
        QCOMPARE(m_root->property("uiPlayDurationR").toDouble(), double(m_ctl->songEnd()) * 40.0);
        if (m_ctl->isPlaying())
            clickPlay();
    }

    void presentFrameShowsOnlyValidPictures()
    {
        playerfix::StampSurface surface;
        m_provider->setVideoSurface(&surface);
        QVERIFY(openPair(true));
        obj("seek_slider")->setProperty("value", 12);
        QTRY_VERIFY_WITH_TIMEOUT(m_ctl->mediaSource()->getVideoFrameFromCache(12).isValid(), tltest::kLongWaitMs);
        surface.stamps.clear();
        m_ctl->presentFrame(nullptr);
        QVideoFrame invalid;
        m_ctl->presentFrame(&invalid);
        QCOMPARE(surface.stamps, QList<int>());
        QVideoFrame picture = m_ctl->mediaSource()->getVideoFrameFromCache(12);
        m_ctl->presentFrame(&picture);
        QCOMPARE(surface.stamps, QList<int> {12});
        m_provider->setVideoSurface(nullptr);
    }

    // After the picture area changed size the current picture is shown again; playback goes on
    // when it ran and stays off when it did not, at the same position.
    void videoSizeChangeShowsTheSamePictureAgain_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::newRow("stopped") << false;
        QTest::newRow("playing") << true;
    }

    void videoSizeChangeShowsTheSamePictureAgain()
    {
        QFETCH(bool, playing);
        playerfix::StampSurface surface;
        m_provider->setVideoSurface(&surface);
        QVERIFY(openPair(true));
        obj("seek_slider")->setProperty("value", 21);
        QTRY_COMPARE_WITH_TIMEOUT(surface.stamps.isEmpty() ? -1 : surface.stamps.last(), 21, tltest::kLongWaitMs);
        if (playing) {
            clickPlay();
            QVERIFY(m_ctl->isPlaying());
        }
        const quint32 position = m_ctl->playPosition();
        QCOMPARE(position, 21u);
        surface.stamps.clear();
        m_ctl->onVideoSizeChanged(true);
        QCOMPARE(m_ctl->isPlaying(), playing);
        QCOMPARE(obj("m_qmlTimer")->property("running").toBool(), playing);
        QCOMPARE(m_ctl->playPosition(), position);
        QTRY_COMPARE_WITH_TIMEOUT(surface.stamps.isEmpty() ? -1 : surface.stamps.last(), 21, tltest::kLongWaitMs);
        if (playing)
            clickPlay();
        QVERIFY(!m_ctl->isPlaying());
        m_provider->setVideoSurface(nullptr);
    }

    // Without its stream the song goes on silently; the next song gets a stream again.
    void closeAudioOutputDropsTheStreamUntilTheNextOpen()
    {
        QVERIFY(openPair(false));
        const quint32 stream = m_ctl->audioOutput()->getBassStream();
        QVERIFY(stream != 0);
        m_ctl->closeAudioOutput();
        QCOMPARE(m_ctl->audioOutput()->getBassStream(), 0u);
        QCOMPARE(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_STOPPED));
        QCOMPARE(BASS_ErrorGetCode(), BASS_ERROR_HANDLE); // freed, not merely stopped
        m_ctl->closeAudioOutput();                        // harmless twice
        clickPlay();
        QVERIFY(TL_NullDeviceAdvanceMs(40));
        m_ctl->onVideoTimerTimeout1(); // a tick without stream feeds nothing and does not fail
        QCOMPARE(m_ctl->audioOutput()->dataAvailable(), 0u);
        clickPlay();
        QVERIFY(openPair(false));
        QVERIFY(m_ctl->audioOutput()->getBassStream() != 0);
    }
};

TL_QTEST_GUI_MAIN(TestPlayerController)
#include "tst_playercontroller.moc"
