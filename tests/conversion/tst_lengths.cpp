// SPDX-License-Identifier: GPL-3.0-or-later
// A working pair lasts as long as the longer of its source's streams (the last picture held to
// the end of the sound, the sound padded with silence to the end of the pictures), its pictures
// keep their content and order through the encoding thread, and a converter asked to stop at any
// cancel point stops, removes what it wrote and fails.
#include "conversion/avtompgwav.h"
#include "conversion/cffvideoindexfile.h"
#include "conversion/splitmpeg1.h"
#include "mediamaker.h"
#include "testenv.h"
#include "waits.h"

#include <QFile>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

constexpr int kFps = 25;

// A cancel-point hook that counts the cancel points of the converting thread and asks that
// thread to stop at the one numbered stopAt (none when it is 0).
std::atomic<int> g_cancelPoints {0};
std::atomic<int> g_stopAt {0};
void countingHook(const QString&)
{
    if (++g_cancelPoints == g_stopAt.load())
        QThread::currentThread()->requestInterruption();
}

struct Outcome
{
    bool ok = false;
    QString reason;
    int cancelPoints = 0;
};

// Converts on a thread of its own (a stop request is ignored on the main thread), counting the
// cancel points and stopping at the one numbered stopAt (0: none).
Outcome convertCounting(const QString& source, const QString& wav, const QString& mpg, int stopAt)
{
    Outcome outcome;
    g_cancelPoints = 0;
    g_stopAt = stopAt;
    MediaConverter::setCancelPointHook(&countingHook);
    std::unique_ptr<QThread> thread(QThread::create([&] {
        AvToMpgWav converter;
        outcome.ok = converter.convert(source, wav, mpg);
        outcome.reason = converter.m_errorText;
    }));
    thread->start();
    const bool ended = thread->wait(tltest::kLongWaitMs);
    MediaConverter::setCancelPointHook(&tltest::ConversionGate::hook);
    if (!ended)
        qFatal("the conversion of %s did not end", qPrintable(source));
    outcome.cancelPoints = g_cancelPoints;
    return outcome;
}

} // namespace

class TstLengths : public QObject
{
    Q_OBJECT

    QString m_media;
    QString media(const QString& name) const { return m_media + QLatin1Char('/') + name; }

private slots:
    void initTestCase()
    {
        m_media = tltest::freshDir(QStringLiteral("lengths"));
        MediaConverter::setCancelPointHook(&tltest::ConversionGate::hook);
    }

    void cleanupTestCase() { MediaConverter::setCancelPointHook(nullptr); }

    void longerStreamSetsTheLength_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("videoSeconds");
        QTest::addColumn<double>("audioSeconds");
        QTest::addColumn<int>("lastSourcePicture");
        QTest::newRow("sound 3 s past the last picture") << "short.mp4" << 1.0 << 4.0 << 24;
        // More than a minute: a bound on held pictures must come from the sound, not a fixed gap.
        QTest::newRow("sound 70 s past the last picture") << "long.avi" << 1.0 << 71.0 << 24;
        QTest::newRow("pictures 2 s past the sound") << "quiet.mp4" << 3.0 << 1.0 << 74;
        QTest::newRow("no sound at all") << "mute.mp4" << 2.0 << 0.0 << 49;
    }

    void longerStreamSetsTheLength()
    {
        QFETCH(QString, file);
        QFETCH(double, videoSeconds);
        QFETCH(double, audioSeconds);
        QFETCH(int, lastSourcePicture);
        tltest::AvMediaSpec spec;
        spec.videoSeconds = videoSeconds;
        spec.audioSeconds = audioSeconds;
        spec.fps = kFps;
        QString error;
        QVERIFY2(tltest::writeAvMedia(media(file), spec, &error), qPrintable(error));
        const QString dir = tltest::freshDir(QStringLiteral("pair"));
        const QString wav = dir + QStringLiteral("/h_a.wav");
        const QString mpg = dir + QStringLiteral("/h_v.mpg");
        AvToMpgWav converter;
        QVERIFY2(converter.convert(media(file), wav, mpg), qPrintable(converter.m_errorText));

        const double longer = qMax(videoSeconds, audioSeconds);
        const tltest::IndexInfo index = tltest::readIndex(CffVideoIndexFile::indexPathFor(mpg));
        QVERIFY(index.valid);
        QCOMPARE(QVector<int>({index.rateNum, index.rateDen}), QVector<int>({kFps, 1}));
        const int expectedPictures = int(std::lround(longer * kFps));
        QVERIFY2(qAbs(int(index.frameCount) - expectedPictures) <= 2,
            qPrintable(QStringLiteral("%1 pictures, expected %2").arg(index.frameCount).arg(expectedPictures)));
        QCOMPARE(converter.picturesWritten(), int64_t(index.frameCount));
        const QVector<double> lumas = tltest::pictureLumas(mpg);
        QVERIFY2(qAbs(lumas.size() - int(index.frameCount)) <= 1,
            qPrintable(QStringLiteral("%1 decoded, %2 indexed").arg(lumas.size()).arg(index.frameCount)));

        // The last source picture shows where it belongs and, when the sound goes on, to the end
        // (not black).
        const double held = tltest::pictureLuma(lastSourcePicture);
        QVERIFY(lumas.size() > lastSourcePicture);
        const int heldUntil = audioSeconds > videoSeconds ? lumas.size() - 1 : lastSourcePicture;
        const int step = qMax(1, (heldUntil - lastSourcePicture) / 20);
        for (int i = lastSourcePicture; i <= heldUntil; i = i == heldUntil ? i + 1 : qMin(heldUntil, i + step))
            QVERIFY2(qAbs(lumas[i] - held) < 6,
                qPrintable(QStringLiteral("picture %1: luma %2, expected %3").arg(i).arg(lumas[i]).arg(held)));

        // The sound covers the pictures; past the source's sound it is silence.
        const tltest::WavInfo w = tltest::readWav(wav);
        QVERIFY(w.valid && w.sizesMatch());
        const double pictureSeconds = double(index.frameCount) / kFps;
        QVERIFY2(w.seconds() >= pictureSeconds - 1.0 / kFps && w.seconds() <= pictureSeconds + 1.0 / kFps,
            qPrintable(QStringLiteral("sound %1 s, pictures %2 s").arg(w.seconds()).arg(pictureSeconds)));
        const QVector<int16_t> samples = tltest::readWavSamples(wav);
        const int frameBytes = w.channels;
        const int silentFrom = int((audioSeconds + 0.1) * w.sampleRate) * frameBytes;
        int loudAfter = 0;
        for (int i = silentFrom; i < samples.size(); ++i)
            loudAfter += samples[i] != 0;
        QCOMPARE(loudAfter, 0);
        if (audioSeconds > 0) {
            int peak = 0;
            for (int i = 0; i < int(audioSeconds * 0.5 * w.sampleRate) * frameBytes && i < samples.size(); ++i)
                peak = qMax(peak, qAbs(int(samples[i])));
            QVERIFY2(peak > 3000, qPrintable(QStringLiteral("peak %1").arg(peak))); // the source's tone
        }
    }

    // The converting thread is held at its first cancel point, asked to stop, then let go.
    void stopRequestEndsTheConversion_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("converter");
        QTest::addColumn<bool>("withVideo");
        QTest::newRow("video, general converter") << "stop.mp4"
                                                  << "general" << true;
        QTest::newRow("sound only, general converter") << "stop.mov"
                                                       << "general" << false;
        QTest::newRow("MPEG program, splitter") << "stop.mpg"
                                                << "splitter" << true;
    }

    void stopRequestEndsTheConversion()
    {
        QFETCH(QString, file);
        QFETCH(QString, converter);
        QFETCH(bool, withVideo);
        tltest::AvMediaSpec spec;
        spec.videoSeconds = 2;
        spec.audioSeconds = 2;
        QString error;
        QVERIFY2(tltest::writeAvMedia(media(file), spec, &error), qPrintable(error));
        const QString dir = tltest::freshDir(QStringLiteral("stop"));
        const QString wav = dir + QStringLiteral("/s_a.wav");
        const QString mpg = withVideo ? dir + QStringLiteral("/s_v.mpg") : QString();

        bool ok = true;
        QString reason;
        tltest::ConversionGate& gate = tltest::ConversionGate::instance();
        gate.hold(media(file));
        std::unique_ptr<QThread> thread(QThread::create([&] {
            if (converter == QLatin1String("splitter")) {
                SplitMpeg1 splitter;
                ok = splitter.split(media(file), wav, mpg);
                reason = splitter.m_errorText;
            } else {
                AvToMpgWav general;
                ok = general.convert(media(file), wav, mpg);
                reason = general.m_errorText;
            }
        }));
        thread->start();
        const bool reached = gate.waitUntilReached(tltest::kLongWaitMs);
        if (!reached)
            gate.release();
        QVERIFY(reached);
        // Held mid-way: the working files have been begun.
        QVERIFY(QFile::exists(wav));
        if (withVideo)
            QVERIFY(QFile::exists(mpg));
        thread->requestInterruption();
        gate.release();
        QVERIFY(thread->wait(tltest::kLongWaitMs));
        QVERIFY(!ok);
        QVERIFY2(reason.contains(QLatin1String("cancelled")), qPrintable(reason));
        QVERIFY2(!QFile::exists(wav), qPrintable(wav));
        if (withVideo) {
            QVERIFY(!QFile::exists(mpg));
            QVERIFY(!QFile::exists(CffVideoIndexFile::indexPathFor(mpg)));
        }
    }

    // Pictures are encoded on a thread of their own while the next ones are decoded and
    // converted: each must reach the file as it was, in its place, whatever the source's picture
    // format (converted into a reused buffer, or handed on as the decoder made it).
    void picturesKeepTheirContentAndOrder_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("codec");
        QTest::newRow("4:4:4 pictures, converted") << "p444.mkv" << QStringList {"-c:v", "ffv1", "-pix_fmt", "yuv444p"};
        QTest::newRow("4:2:2 pictures, converted")
            << "p422.avi" << QStringList {"-c:v", "ffvhuff", "-pix_fmt", "yuv422p"};
        QTest::newRow("4:2:0 pictures, handed on") << "p420.avi" << QStringList {"-c:v", "mpeg4", "-q:v", "2"};
    }

    void picturesKeepTheirContentAndOrder()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, codec);
        constexpr int kPictures = 75;
        // Picture n is flat grey with luma pictureLuma(n); the sound lasts as long.
        const QString seconds = QString::number(double(kPictures) / kFps);
        const QString grey = QStringLiteral("color=c=gray:s=160x120:r=%1:d=%2,format=yuv444p,"
                                            "geq=lum='40+mod(N*7\\,180)':cb=128:cr=128")
                                 .arg(kFps)
                                 .arg(seconds);
        QVERIFY2(tltest::runFfmpeg(QStringList {"-f", "lavfi", "-i", grey, "-f", "lavfi", "-i", "sine=d=" + seconds}
                     + codec + QStringList {"-c:a", "pcm_s16le", media(file)}),
            qPrintable(media(file)));
        const QVector<double> source = tltest::pictureLumas(media(file));
        QCOMPARE(source.size(), kPictures);
        for (int i = 0; i < kPictures; ++i)
            QVERIFY2(qAbs(source[i] - tltest::pictureLuma(i)) < 2,
                qPrintable(QStringLiteral("source picture %1: luma %2").arg(i).arg(source[i])));

        const QString dir = tltest::freshDir(QStringLiteral("order"));
        const QString wav = dir + QStringLiteral("/o_a.wav");
        const QString mpg = dir + QStringLiteral("/o_v.mpg");
        AvToMpgWav converter;
        QVERIFY2(converter.convert(media(file), wav, mpg), qPrintable(converter.m_errorText));
        const QVector<double> lumas = tltest::pictureLumas(mpg);
        QVERIFY2(lumas.size() >= kPictures, qPrintable(QStringLiteral("%1 pictures").arg(lumas.size())));
        for (int i = 0; i < kPictures; ++i)
            QVERIFY2(qAbs(lumas[i] - tltest::pictureLuma(i)) < 4,
                qPrintable(QStringLiteral("picture %1: luma %2, expected %3")
                               .arg(i)
                               .arg(lumas[i])
                               .arg(tltest::pictureLuma(i))));
    }

    // A stop request may come at any cancel point: while the packets are read (pictures and
    // sound handed to their threads and not yet written) and while the last picture is held to
    // the end of the sound. The conversion then ends, removes what it wrote and fails.
    void stopAtAnyPoint_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("videoSeconds");
        QTest::addColumn<double>("audioSeconds");
        // Where to stop, as a share of the cancel points of the whole conversion, or, when
        // negative, that many cancel points before its end.
        QTest::addColumn<double>("at");
        QTest::newRow("a tenth into reading") << "anyA.mp4" << 6.0 << 6.0 << 0.1;
        QTest::newRow("half-way through reading") << "anyB.mp4" << 6.0 << 6.0 << 0.5;
        QTest::newRow("at the last packet") << "anyC.mp4" << 6.0 << 6.0 << -1.0;
        QTest::newRow("holding the last picture") << "anyD.mp4" << 1.0 << 30.0 << -20.0;
    }

    void stopAtAnyPoint()
    {
        QFETCH(QString, file);
        QFETCH(double, videoSeconds);
        QFETCH(double, audioSeconds);
        QFETCH(double, at);
        tltest::AvMediaSpec spec;
        spec.videoSeconds = videoSeconds;
        spec.audioSeconds = audioSeconds;
        spec.fps = kFps;
        QString error;
        QVERIFY2(tltest::writeAvMedia(media(file), spec, &error), qPrintable(error));
        const QString dir = tltest::freshDir(QStringLiteral("anystop"));
        const QString wav = dir + QStringLiteral("/a_a.wav");
        const QString mpg = dir + QStringLiteral("/a_v.mpg");

        // The whole conversion first, to learn how many cancel points it has.
        const Outcome whole = convertCounting(media(file), wav, mpg, 0);
        QVERIFY2(whole.ok, qPrintable(whole.reason));
        const int readPoints = int(std::lround(videoSeconds * kFps));
        QVERIFY2(whole.cancelPoints > readPoints,
            qPrintable(QStringLiteral("%1 cancel points for %2 pictures").arg(whole.cancelPoints).arg(readPoints)));
        if (videoSeconds < audioSeconds) {
            // Every held picture is a cancel point of its own: the sound alone reads the same
            // packets and holds none.
            const Outcome sound = convertCounting(media(file), wav, QString(), 0);
            QVERIFY2(sound.ok, qPrintable(sound.reason));
            const int held = int(std::lround((audioSeconds - videoSeconds) * kFps));
            QVERIFY2(whole.cancelPoints - sound.cancelPoints >= held - 2,
                qPrintable(QStringLiteral("%1 cancel points with pictures, %2 without, %3 held pictures")
                               .arg(whole.cancelPoints)
                               .arg(sound.cancelPoints)
                               .arg(held)));
            QVERIFY2(held > -at, "the stop must come while the last picture is held");
        }
        QVERIFY(QFile::remove(wav));
        QVERIFY(QFile::remove(mpg));
        QVERIFY(QFile::remove(CffVideoIndexFile::indexPathFor(mpg)));

        const int stopAt = at > 0 ? qMax(1, int(whole.cancelPoints * at)) : whole.cancelPoints + 1 + int(at);
        const Outcome stopped = convertCounting(media(file), wav, mpg, stopAt);
        QVERIFY2(!stopped.ok,
            qPrintable(QStringLiteral("stopped at cancel point %1 of %2, yet it succeeded")
                           .arg(stopAt)
                           .arg(whole.cancelPoints)));
        QVERIFY2(stopped.reason.contains(QLatin1String("cancelled")), qPrintable(stopped.reason));
        // It stopped at once: no cancel point of the reading or holding came after.
        QCOMPARE(stopped.cancelPoints, stopAt);
        QVERIFY2(!QFile::exists(wav), qPrintable(wav));
        QVERIFY2(!QFile::exists(mpg), qPrintable(mpg));
        QVERIFY(!QFile::exists(CffVideoIndexFile::indexPathFor(mpg)));
    }
};

TL_QTEST_CORE_MAIN(TstLengths)
#include "tst_lengths.moc"
