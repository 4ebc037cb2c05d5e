// SPDX-License-Identifier: GPL-3.0-or-later
// The raw MP3/WMA file writer: float PCM pushed in any chunk size comes out as a complete stream.
#include "testenv.h"
#include "waits.h"

#include "export/caudiofilewriter.h"
#include "export/cnormalaudioframes.h"

#include <QFile>
#include <QProcess>

#include <cmath>
#include <vector>

namespace {

// Samples are interleaved: the integer division i / channels gives every channel of one sample
// frame the same value. The frame count is truncated before it is multiplied by the channels, so
// the buffer never ends inside a frame; 2 s of stereo at 44100 Hz gives 88200 frames, 176400
// floats.
std::vector<float> tone(int rate, int channels, double seconds)
{
    std::vector<float> pcm(size_t(rate * seconds) * size_t(channels));
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = float(0.3 * std::sin(2.0 * M_PI * 440.0 * double(i / size_t(channels)) / rate));
    return pcm;
}

// Runs ffprobe, which prints the codec name and then the duration as bare lines. With fewer than
// two lines it returns -1 and leaves *codec untouched, so the caller's codec comparison fails on
// its empty string.
double probeSeconds(const QString& path, QString* codec)
{
    QProcess p;
    p.start("ffprobe",
        {"-v", "error", "-f", "mp3", "-show_entries", "stream=codec_name:format=duration", "-of", "default=nw=1:nk=1",
            path});
    p.waitForFinished(tltest::kLongWaitMs);
    const QStringList lines = QString::fromLatin1(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (lines.size() < 2)
        return -1;
    *codec = lines[0];
    return lines[1].toDouble();
}

} // namespace

class TestAudioEncoders : public QObject
{
    Q_OBJECT

private slots:
    void mp3Stream_data()
    {
        QTest::addColumn<int>("channels");
        // 100 is less than one 1152-sample encoder frame, so data must carry over between pushes;
        // 88200 is the whole 2 s at once; 1152 matches a frame exactly.
        QTest::addColumn<int>("chunkFrames"); // sample frames per push
        QTest::newRow("stereo small pushes") << 2 << 100;
        QTest::newRow("stereo one big push") << 2 << 88200;
        QTest::newRow("mono frame pushes") << 1 << 1152;
    }

    void mp3Stream()
    {
        QFETCH(int, channels);
        QFETCH(int, chunkFrames);
        const QString path = tltest::freshDir("mp3") + "/out.mp3";
        CAudioFileWriter writer;
        QVERIFY(writer.openEncoder(path, "MP3", 128000, 44100, channels));
        // In bytes at two per sample, 4608 for stereo, although the pushed floats take four each.
        QCOMPARE(writer.frameSize(), channels * 1152 * 2);
        const std::vector<float> pcm = tone(44100, channels, 2.0);
        const int total = int(pcm.size() * sizeof(float));
        const int chunk = chunkFrames * channels * 4;
        for (int offset = 0; offset < total; offset += chunk)
            QVERIFY(writer.encodePcmData(
                reinterpret_cast<const char*>(pcm.data()) + offset, std::min(chunk, total - offset)));
        writer.closeEncoder();
        QString codec;
        // 88200 = 76 * 1152 + 648, so the last 648 sample frames do not fill an encoder frame. The
        // tolerance of 0.06 s is a little over two frames of 26 ms.
        const double seconds = probeSeconds(path, &codec);
        QCOMPARE(codec, QString("mp3"));
        // Every whole encoder frame pushed is in the stream: 76 frames of 1152 for 2 s.
        QVERIFY2(qAbs(seconds - 76 * 1152 / 44100.0) < 0.06, qPrintable(QString::number(seconds)));
    }

    void wmaAndFailures()
    {
        const QString dir = tltest::freshDir("wma");
        CAudioFileWriter writer;
        QVERIFY(writer.openEncoder(dir + "/out.wma", "WMA", 128000, 44100, 2));
        const std::vector<float> pcm = tone(44100, 2, 0.5);
        QVERIFY(writer.encodePcmData(reinterpret_cast<const char*>(pcm.data()), int(pcm.size() * 4)));
        writer.closeEncoder();
        QVERIFY(QFile(dir + "/out.wma").size() > 1000);
        // Another name keeps the previous encoder; a folder that does not exist fails cleanly.
        QVERIFY(!writer.openEncoder(dir + "/missing/out.wma", "other", 128000, 44100, 2));
        QCOMPARE(writer.frameSize(), 0);
        // 64 bytes are eight whole stereo frames, so the refusal comes from the failed open and
        // not from empty input.
        QVERIFY(!writer.encodePcmData(reinterpret_cast<const char*>(pcm.data()), 64));
    }
};

TL_QTEST_CORE_MAIN(TestAudioEncoders)
#include "tst_audioencoders.moc"
