// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder on the audio layer's own input, fed by the stand-in that plays a sound file in real
// time (TUNELANCE_RECORD_WAV): a known tone goes in, and the recorded WAV file holds it at its
// pitch, level and length, with the levels reported while it records.
#include "player/caudiorecorder.h"
#include "mediamaker.h"
#include "testenv.h"
#include "waits.h"

#include <QFile>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A 16-bit PCM WAV of a sine of hz at amplitude amp (of full scale) on every channel.
bool writeTone(const QString& path, int rate, int channels, double seconds, double hz, double amp)
{
    const quint32 frames = quint32(seconds * rate);
    const quint32 data = frames * quint32(channels) * 2;
    std::vector<char> file(44 + size_t(data));
    auto put32 = [&](size_t at, quint32 v) {
        v = qToLittleEndian(v);
        std::memcpy(&file[at], &v, 4);
    };
    auto put16 = [&](size_t at, quint16 v) {
        v = qToLittleEndian(v);
        std::memcpy(&file[at], &v, 2);
    };
    std::memcpy(&file[0], "RIFF", 4);
    put32(4, 36 + data);
    std::memcpy(&file[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, quint16(channels));
    put32(24, quint32(rate));
    put32(28, quint32(rate * channels * 2));
    put16(32, quint16(channels * 2));
    put16(34, 16);
    std::memcpy(&file[36], "data", 4);
    put32(40, data);
    for (quint32 i = 0; i < frames; ++i) {
        const auto v = qint16(std::lround(amp * 32767 * std::sin(2 * M_PI * hz * i / rate)));
        for (int c = 0; c < channels; ++c)
            put16(44 + (size_t(i) * size_t(channels) + size_t(c)) * 2, quint16(v));
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(file.data(), qint64(file.size())) == qint64(file.size())
        && f.flush();
}

// Frequency (1 Hz steps) of the strongest component between lo and hi Hz.
double strongestHz(const QVector<double>& x, int rate, double lo, double hi)
{
    double best = -1, bestHz = 0;
    for (double f = lo; f <= hi; f += 1.0) {
        const double coeff = 2 * std::cos(2 * M_PI * f / rate);
        double s1 = 0, s2 = 0;
        for (double v : x) {
            const double s0 = v + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        if (power > best) {
            best = power;
            bestHz = f;
        }
    }
    return bestHz;
}

} // namespace

class TestAudioRecorderInput : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { qunsetenv("TUNELANCE_RECORD_WAV"); }
    void recordsTheToneOfTheStandIn_data();
    void recordsTheToneOfTheStandIn();
    void unreadableStandInFailsCleanly();
};

void TestAudioRecorderInput::recordsTheToneOfTheStandIn_data()
{
    QTest::addColumn<int>("fileRate");
    QTest::addColumn<int>("fileChannels");
    QTest::addColumn<double>("hz");
    QTest::addColumn<double>("amp");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::newRow("stereo 44.1 kHz from a stereo file") << 44100 << 2 << 1000.0 << 0.5 << 2 << 44100;
    QTest::newRow("mono 22.05 kHz from a 48 kHz stereo file") << 48000 << 2 << 440.0 << 0.25 << 1 << 22050;
    QTest::newRow("stereo 48 kHz from a mono file") << 44100 << 1 << 2500.0 << 0.8 << 2 << 48000;
}

void TestAudioRecorderInput::recordsTheToneOfTheStandIn()
{
    QFETCH(int, fileRate);
    QFETCH(int, fileChannels);
    QFETCH(double, hz);
    QFETCH(double, amp);
    QFETCH(int, channels);
    QFETCH(int, rate);
    const double seconds = 1.0;
    const QString dir = tltest::freshDir("standin");
    const QString tone = dir + "/tone.wav";
    QVERIFY(writeTone(tone, fileRate, fileChannels, seconds, hz, amp));
    qputenv("TUNELANCE_RECORD_WAV", QFile::encodeName(tone));

    const QString take = dir + "/take.wav";
    CAudioRecorder rec(take);
    QSignalSpy levels(&rec, &CAudioRecorder::currentRecordLevelDbChanged);
    QVERIFY2(rec.StartRecord(channels, ulong(rate), 0.0), "the stand-in input does not record");
    const HRECORD handle = rec.GetUserData().handle;
    QVERIFY(handle != 0);
    // The stand-in falls silent after its file: the recording has then received all of it.
    QTRY_VERIFY_WITH_TIMEOUT(BASS_ChannelIsActive(handle) == BASS_ACTIVE_STOPPED, tltest::kLongWaitMs);
    QVERIFY(rec.StopRecord());

    const tltest::WavInfo info = tltest::readWav(take);
    QVERIFY(info.valid);
    QVERIFY2(info.sizesMatch(),
        qPrintable(QString("RIFF %1, data %2, file %3").arg(info.riffSize).arg(info.dataSize).arg(info.fileSize)));
    QCOMPARE(info.channels, channels);
    QCOMPARE(info.sampleRate, rate);
    QVERIFY2(std::fabs(info.seconds() - seconds) < 0.005,
        qPrintable(QString("recorded %1 s of a %2 s tone").arg(info.seconds()).arg(seconds)));

    const QVector<int16_t> samples = tltest::readWavSamples(take);
    QCOMPARE(samples.size(), int(info.dataSize / 2));
    // Every channel carries the tone at its level (the converter's first and last frames left out).
    const int skip = rate / 20;
    for (int c = 0; c < channels; ++c) {
        QVector<double> x;
        double peak = 0;
        for (int i = skip * channels + c; i < samples.size() - skip * channels; i += channels) {
            x.append(samples[i] / 32768.0);
            peak = std::max(peak, std::fabs(samples[i] / 32768.0));
        }
        QVERIFY2(std::fabs(peak - amp) < 0.02,
            qPrintable(QString("channel %1 peaks at %2, expected %3").arg(c).arg(peak).arg(amp)));
        QCOMPARE(strongestHz(x, rate, hz - 100, hz + 100), hz);
    }

    // One level report per block, read after the recording has stopped (they come from the
    // layer's recording thread): the loudest is the tone's peak, relative to the level 30.
    QVERIFY(levels.count() > 0);
    float loudestL = -1000, loudestR = -1000;
    for (const QList<QVariant>& args : levels) {
        loudestL = std::max(loudestL, args.at(0).toFloat());
        loudestR = std::max(loudestR, args.at(1).toFloat());
    }
    const double expectDb = 20 * std::log10(amp * 32768 / 30);
    QVERIFY2(std::fabs(loudestL - expectDb) < 0.5,
        qPrintable(QString("left %1 dB, expected %2").arg(loudestL).arg(expectDb)));
    QVERIFY2(std::fabs(loudestR - expectDb) < 0.5,
        qPrintable(QString("right %1 dB, expected %2").arg(loudestR).arg(expectDb)));
}

void TestAudioRecorderInput::unreadableStandInFailsCleanly()
{
    const QString dir = tltest::freshDir("badstandin");
    const QString bogus = dir + "/notsound.wav";
    {
        QFile f(bogus);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.write("no sound in here") > 0);
    }
    qputenv("TUNELANCE_RECORD_WAV", QFile::encodeName(bogus));
    const QString take = dir + "/take.wav";
    CAudioRecorder rec(take);
    QVERIFY(!rec.StartRecord(2, 44100, 0.0));
    QVERIFY(!rec.isRecording());
    QVERIFY2(!QFile::exists(take), "a failed start leaves an empty take behind");
    // The device is released, so a readable stand-in records at once afterwards.
    const QString tone = dir + "/tone.wav";
    QVERIFY(writeTone(tone, 44100, 1, 0.2, 300, 0.5));
    qputenv("TUNELANCE_RECORD_WAV", QFile::encodeName(tone));
    QVERIFY(rec.StartRecord(1, 44100, 0.0));
    QTRY_VERIFY_WITH_TIMEOUT(
        BASS_ChannelIsActive(rec.GetUserData().handle) == BASS_ACTIVE_STOPPED, tltest::kLongWaitMs);
    QVERIFY(rec.StopRecord());
    const tltest::WavInfo info = tltest::readWav(take);
    QVERIFY(info.valid);
    QVERIFY2(std::fabs(info.seconds() - 0.2) < 0.005, qPrintable(QString("recorded %1 s").arg(info.seconds())));
}

TL_QTEST_CORE_MAIN(TestAudioRecorderInput)
#include "tst_audiorecorderinput.moc"
