// SPDX-License-Identifier: GPL-3.0-or-later
// The player controller's picture and output services: showing a picture, showing the current
// position again after the picture area changed size, and dropping the sound stream. On the
// player test view, the no-sound device with a manual clock, and a stamped video whose pictures
// carry their own index.
#include "testenv.h"
#include "playerfixtures.h"
#include "waits.h"

#include "app/ui/quickwidget.h"
#include "platform/bass/bass.h"
#include "player/bassaudiooutput.h"
#include "player/cmediasource.h"
#include "player/ui/playcontroller.h"
#include "player/ui/videoframeprovider.h"
#include "player/ui/waveformrectangle.h"

#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>

class TestPlayerController : public QObject
{
    Q_OBJECT
    QString m_dir;
    QuickWidget* m_window = nullptr;
    PlayController* m_ctl = nullptr;
    QObject* m_root = nullptr;
    VideoFrameProvider* m_provider = nullptr;
    int m_songNo = 0;
    QString m_sound, m_video;

    QObject* obj(const char* name) { return m_root->findChild<QObject*>(QString::fromLatin1(name)); }
    QString state() { return m_root->property("uiPlayingState").toString(); }
    void clickPlay()
    {
        QMetaObject::invokeMethod(m_root, "uiElementUsed",
            Q_ARG(QString, state() == "playing" ? "Button_Pause" : "Button_Play"), Q_ARG(QVariant, "clicked"));
        QMetaObject::invokeMethod(obj("buttonPlay"), "clicked");
    }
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
        qmlRegisterType<VideoFrameProvider>("VideoGL", 1, 0, "VideoFrameProvider");
        qmlRegisterType<WaveFormRectangle>("WFRectangle", 1, 0, "WaveFormRectangle");
        m_window = new QuickWidget();
        m_window->setSource(QUrl::fromLocalFile(QFINDTESTDATA("playerroot.qml")));
        QVERIFY2(m_window->rootObject(),
            qPrintable(m_window->errors().isEmpty() ? QString() : m_window->errors().first().toString()));
        setMainWindow(m_window);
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

    void cleanupTestCase() { m_ctl->shutdown(); }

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
