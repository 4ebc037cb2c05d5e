// SPDX-License-Identifier: GPL-3.0-or-later
// The length of a karaoke pair's working files: the song lasts as long as its longer stream, so
// the video holds its last picture to the end of longer music and the audio is padded with
// silence under longer graphics. Also the CD+G inputs refused before any work, and cancelling.
#include "conversion/cdgpairconverter.h"
#include "conversion/cffvideoindexfile.h"
#include "conversion/decodemp3cdg.h"
#include "conversion/decodewmacdg.h"
#include "mediamaker.h"
#include "roadmedia.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

// 44,100 Hz at 30 pictures a second: 1,470 sample frames a picture.
constexpr int64_t kFramesPerPicture = 44100 / 30;

// Runs work on a thread that has been asked to stop before it starts.
void runInterrupted(const std::function<void()>& work)
{
    QThread* thread = QThread::create([&work] {
        QThread::currentThread()->requestInterruption();
        work();
    });
    thread->start();
    QVERIFY(thread->wait(120000));
    delete thread;
}

// The mean absolute difference of two pictures of the same size, per byte.
double meanAbsDiff(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size() || a.isEmpty())
        return 1e9;
    double sum = 0;
    for (int i = 0; i < a.size(); ++i)
        sum += std::abs(int(uchar(a[i])) - int(uchar(b[i])));
    return sum / a.size();
}

// Whether a picture shows anything but one colour.
bool hasDrawing(const QByteArray& rgb)
{
    int lo = 255, hi = 0;
    for (char c : rgb) {
        lo = std::min(lo, int(uchar(c)));
        hi = std::max(hi, int(uchar(c)));
    }
    return hi - lo > 100;
}

} // namespace

class TestCdgLength : public QObject
{
    Q_OBJECT

private slots:
    void evenLengths_data()
    {
        QTest::addColumn<QString>("music");
        QTest::addColumn<double>("graphicsSeconds");
        QTest::addColumn<double>("musicSeconds");
        QTest::newRow("MP3 longer than the graphics") << "mp3" << 7.0 << 8.05;
        QTest::newRow("MP3 shorter than the graphics") << "mp3" << 8.0 << 6.0;
        // (WMA+G videos end with the last picture drawn rather than the end of the graphics.)
        QTest::newRow("WMA longer than the graphics") << "wma" << 3.0 << 5.0;
    }

    void evenLengths()
    {
        QFETCH(QString, music);
        QFETCH(double, graphicsSeconds);
        QFETCH(double, musicSeconds);
        const QString dir = tltest::freshDir(QStringLiteral("cdglength"));
        const QString cdg = dir + "/song.cdg", song = dir + "/song." + music;
        QVERIFY(roadmedia::makeCdg(cdg, graphicsSeconds));
        if (music == "mp3")
            QVERIFY(roadmedia::makeMp3(song, musicSeconds));
        else
            QVERIFY(roadmedia::ffmpeg({"-f", "lavfi", "-i",
                QStringLiteral("sine=frequency=440:duration=%1").arg(musicSeconds), "-ac", "2", "-ar", "44100",
                "-c:a", "wmav2", song}));
        const QString mpg = dir + "/h_v.mpg", wav = dir + "/h_a.wav";
        bool ok;
        QString error;
        float lastProgress = -1;
        int detailsCount = 0;
        if (music == "mp3") {
            DecodeMp3Cdg c;
            QSignalSpy progress(&c, &DecodeMp3Cdg::sigPercentDone);
            QSignalSpy details(&c, &DecodeMp3Cdg::sigDetailsReady);
            ok = c.cdgtompeg1(cdg, mpg) && c.mp3towav(song, wav);
            error = c.m_errorText;
            lastProgress = progress.isEmpty() ? -1 : progress.last().at(0).toFloat();
            detailsCount = details.count();
        } else {
            DecodeWmaCdg c;
            QSignalSpy progress(&c, &DecodeWmaCdg::sigPercentDone);
            QSignalSpy details(&c, &DecodeWmaCdg::sigDetailsReady);
            ok = c.cdgtompeg1(cdg, mpg) && c.wmatowav(song, wav);
            error = c.m_errorText;
            lastProgress = progress.isEmpty() ? -1 : progress.last().at(0).toFloat();
            detailsCount = details.count();
        }
        QVERIFY2(ok, qPrintable(error));
        // Each step reports its details once, and the progress ends full, even when the
        // graphics were made again.
        QCOMPARE(detailsCount, 2);
        QCOMPARE(lastProgress, 1.0f);

        const tltest::IndexInfo index = tltest::readIndex(CffVideoIndexFile::indexPathFor(mpg));
        QVERIFY(index.valid);
        const int64_t pictures = index.frameCount;
        QCOMPARE(int64_t(index.records.size()), pictures);
        const tltest::WavInfo w = tltest::readWav(wav);
        QVERIFY(w.valid && w.sizesMatch());
        QCOMPARE(w.sampleRate, 44100);
        const int64_t frames = int64_t(w.dataSize) / (2 * w.channels);
        // The video ends with the picture that shows the last sample, whichever stream was
        // longer: neither the music nor the graphics are cut.
        QCOMPARE(pictures, (frames + kFramesPerPicture - 1) / kFramesPerPicture);
        const double longer = std::max(graphicsSeconds, musicSeconds);
        const double seconds = double(frames) / 44100.0;
        QVERIFY2(seconds >= longer - 0.05 && seconds < longer + 0.2,
            qPrintable(QStringLiteral("%1 s of audio for a song of %2 s").arg(seconds).arg(longer)));
        if (graphicsSeconds > musicSeconds) {
            // Padded with silence to the end of the last picture.
            QCOMPARE(frames, pictures * kFramesPerPicture);
            const QVector<int16_t> s = tltest::readWavSamples(wav);
            const int64_t silentFrom = int64_t((musicSeconds + 0.1) * 44100) * w.channels;
            for (int64_t i = silentFrom; i < s.size(); ++i)
                QVERIFY2(s[int(i)] == 0, qPrintable(QStringLiteral("sample %1 is %2").arg(i).arg(s[int(i)])));
        }
        // The last picture is held, not blank: it is the text the graphics drew.
        int width = 0, height = 0;
        const QByteArray last = tltest::pictureRgb(mpg, int(pictures) - 1, &width, &height);
        const QByteArray drawn = tltest::pictureRgb(mpg, int(graphicsSeconds * 30) - 10, &width, &height);
        QVERIFY(!last.isEmpty() && !drawn.isEmpty());
        QVERIFY(hasDrawing(drawn));
        QVERIFY2(meanAbsDiff(last, drawn) < 3.0, qPrintable(QString::number(meanAbsDiff(last, drawn))));
    }

    // Files that cannot be CD+G graphics of a song are refused before anything is written.
    void refusedUpFront()
    {
        const QString dir = tltest::freshDir(QStringLiteral("cdghuge"));
        const QString cdg = dir + "/song.cdg";
        {
            QFile f(cdg); // sparse: never read
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(CdgPairConverter::kMaxCdgBytes + 24));
        }
        DecodeMp3Cdg c;
        QVERIFY(!c.cdgtompeg1(cdg, dir + "/h_v.mpg"));
        QVERIFY2(c.m_errorText.contains("more than a day") && c.m_errorText.contains(cdg), qPrintable(c.m_errorText));
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList {"song.cdg"});
    }

    // A step whose thread is asked to stop ends with a reason and removes what it wrote.
    void cancelled_data()
    {
        QTest::addColumn<bool>("graphics");
        QTest::newRow("graphics") << true;
        QTest::newRow("music") << false;
    }

    void cancelled()
    {
        QFETCH(bool, graphics);
        const QString dir = tltest::freshDir(QStringLiteral("cdgcancel"));
        QVERIFY(roadmedia::makeCdg(dir + "/song.cdg", 5.0));
        QVERIFY(roadmedia::makeMp3(dir + "/song.mp3", 5.0));
        bool ok = true;
        QString error;
        runInterrupted([&] {
            DecodeMp3Cdg c;
            ok = graphics ? c.cdgtompeg1(dir + "/song.cdg", dir + "/h_v.mpg")
                          : c.mp3towav(dir + "/song.mp3", dir + "/h_a.wav");
            error = c.m_errorText;
        });
        QVERIFY(!ok);
        QVERIFY2(error.contains("cancelled"), qPrintable(error));
        QCOMPARE(QDir(dir).entryList(QDir::Files), (QStringList {"song.cdg", "song.mp3"}));
    }
};

TL_QTEST_CORE_MAIN(TestCdgLength)
#include "tst_cdglength.moc"
