// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI converter: a small MIDI file made by the test renders into a sound working audio file.
#include "conversion/midi2mpg.h"
#include "mediamaker.h"
#include "platform/bass/bass.h"
#include "testenv.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>

class TstMidi2Mpg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void rendersTheSong();
    void failures_data();
    void failures();
};

void TstMidi2Mpg::initTestCase()
{
    // The playback engine opens the audio layer in the application; here the no-sound device.
    QVERIFY(BASS_Init(0, 44100, 0, nullptr, nullptr));
}

void TstMidi2Mpg::cleanupTestCase()
{
    BASS_Free();
}

void TstMidi2Mpg::rendersTheSong()
{
    const QString dir = tltest::freshDir("midi");
    QVERIFY(tltest::writeMidi(dir + "/song.mid"));
    QString wav = dir + "/h_a.wav";
    Midi2Mpg conv;
    QSignalSpy details(&conv, &Midi2Mpg::sigDetailsReady);
    QSignalSpy progress(&conv, &Midi2Mpg::sigPercentDone);
    QVERIFY2(conv.convert(dir + "/song.mid", wav), qPrintable(conv.m_errorText));
    QCOMPARE(wav, dir + "/h_a.wav");
    QCOMPARE(details.count(), 1);
    QCOMPARE(details.first().at(0).toString(), QStringLiteral(" Audio 1378.1Kbps 16Bits 44100Hz Stereo"));
    QVERIFY(progress.count() >= 1);
    QCOMPARE(progress.last().at(0).toFloat(), 1.0f);

    const tltest::WavInfo w = tltest::readWav(wav);
    QVERIFY(w.valid);
    QVERIFY(w.sizesMatch());
    QCOMPARE(w.channels, 2);
    QCOMPARE(w.sampleRate, 44100);
    QVERIFY2(w.seconds() >= 8.0 && w.seconds() < 20.0, qPrintable(QString::number(w.seconds())));
    const QVector<int16_t> s = tltest::readWavSamples(wav);
    double sum = 0;
    for (int16_t v : s)
        sum += double(v) * v;
    QVERIFY(std::sqrt(sum / s.size()) / 32768.0 > 0.001); // notes, not silence
    QVERIFY(!QFile::exists(dir + "/h_v.mpg"));
}

void TstMidi2Mpg::failures_data()
{
    QTest::addColumn<bool>("badMidi");
    QTest::addColumn<QString>("errorStart");
    QTest::newRow("not a MIDI file") << true << "Can't open file: \"";
    QTest::newRow("WAV folder missing") << false << "Cannot open ";
}

void TstMidi2Mpg::failures()
{
    QFETCH(bool, badMidi);
    QFETCH(QString, errorStart);
    const QString dir = tltest::freshDir("midifail");
    QString midi = dir + "/song.mid";
    if (badMidi) {
        QFile f(midi);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is not a MIDI file");
    } else {
        QVERIFY(tltest::writeMidi(midi));
    }
    QString wav = badMidi ? dir + "/h_a.wav" : dir + "/missing/h_a.wav";
    Midi2Mpg conv;
    QVERIFY(!conv.convert(midi, wav));
    QVERIFY2(conv.m_errorText.startsWith(errorStart), qPrintable(conv.m_errorText));
    QVERIFY(!QFile::exists(wav));
}

TL_QTEST_CORE_MAIN(TstMidi2Mpg)
#include "tst_midi2mpg.moc"
