// SPDX-License-Identifier: GPL-3.0-or-later
// A working pair lasts as long as the longer of its source's streams (the last picture held to
// the end of the sound, the sound padded with silence to the end of the pictures), and a
// converter asked to stop at a cancel point stops, removes what it wrote and fails.
#include "conversion/avtompgwav.h"
#include "conversion/cffvideoindexfile.h"
#include "conversion/splitmpeg1.h"
#include "mediamaker.h"
#include "testenv.h"
#include "waits.h"

#include <QFile>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

constexpr int kFps = 25;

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
        QTest::newRow("video, general converter") << "stop.mp4" << "general" << true;
        QTest::newRow("sound only, general converter") << "stop.mov" << "general" << false;
        QTest::newRow("MPEG program, splitter") << "stop.mpg" << "splitter" << true;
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
};

TL_QTEST_CORE_MAIN(TstLengths)
#include "tst_lengths.moc"
