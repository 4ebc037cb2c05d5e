// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI converter: a small MIDI file made by the test renders into a sound working audio file.
#include "conversion/midi2mpg.h"
#include "mediamaker.h"
#include "platform/bass/bass.h"
#include "testenv.h"

#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <cmath>

class TstMidi2Mpg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void rendersTheSong();
    void lastsToTheLastNote_data();
    void lastsToTheLastNote();
    void cancelled();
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

namespace {

// A variable-length MIDI number.
QByteArray vl(quint32 v)
{
    QByteArray b(1, char(v & 0x7f));
    while (v >>= 7)
        b.prepend(char((v & 0x7f) | 0x80));
    return b;
}

// A format-0 file of one track with the given time division.
QByteArray smf(const QByteArray& track, quint16 division)
{
    QByteArray f("MThd\0\0\0\x06\0\0\0\x01", 12);
    f += char(division >> 8);
    f += char(division & 0xff);
    f += QByteArray("MTrk", 4);
    const quint32 n = quint32(track.size());
    f += char(n >> 24);
    f += char(n >> 16);
    f += char(n >> 8);
    f += char(n);
    return f + track;
}

const QByteArray kTempo120 = vl(0) + QByteArray("\xFF\x51\x03\x07\xA1\x20", 6); // 500,000 us a beat
const QByteArray kEnd = vl(0) + QByteArray("\xFF\x2F\x00", 3);
// Middle C from tick 0 for ticks ticks.
QByteArray note(quint32 ticks)
{
    return vl(0) + QByteArray("\x90\x3C\x64", 3) + vl(ticks) + QByteArray("\x80\x3C\x00", 3);
}

} // namespace

// The song lasts from the start to its last note plus the release; events that make no sound
// do not stretch it, however far away they are placed.
void TstMidi2Mpg::lastsToTheLastNote_data()
{
    QTest::addColumn<QByteArray>("midi");
    QTest::addColumn<double>("lastNote");
    // A slow tempo and the end of the track 268,435,455 ticks (almost a day) later.
    const QByteArray tiny = smf(vl(0) + QByteArray("\xFF\x51\x03\xA0\x2B\xE8", 6) + vl(0x0FFFFFFF)
            + QByteArray("\xFF\x2F\x00", 3),
        0x7FFF);
    QTest::newRow("36 bytes, no notes, ends a day later") << tiny << 0.0;
    QByteArray scale = kTempo120;
    for (int k = 0; k < 16; ++k)
        scale += vl(0) + QByteArray("\x90", 1) + char(60 + k) + char(100) + vl(480) + QByteArray("\x80", 1)
            + char(60 + k) + char(0);
    QTest::newRow("sixteen quarter notes") << smf(scale + kEnd, 480) << 8.0;
    const quint32 twentyMinutes = 20 * 60 * 960;
    QTest::newRow("text twenty minutes after the note")
        << smf(kTempo120 + note(960) + vl(twentyMinutes) + QByteArray("\xFF\x01\x04late", 7) + kEnd, 480) << 1.0;
    QTest::newRow("volume change twenty minutes after the note")
        << smf(kTempo120 + note(960) + vl(twentyMinutes) + QByteArray("\xB0\x07\x40", 3) + kEnd, 480) << 1.0;
    QTest::newRow("sustain pedal let go after the note")
        << smf(kTempo120 + vl(0) + QByteArray("\xB0\x40\x7F", 3) + note(960) + vl(2880)
                   + QByteArray("\xB0\x40\x00", 3) + kEnd,
               480)
        << 4.0;
    // 25 frames a second of 40 ticks: 1,000 ticks a second.
    QTest::newRow("SMPTE timing") << smf(note(1500) + kEnd, 0xE728) << 1.5;
}

void TstMidi2Mpg::lastsToTheLastNote()
{
    QFETCH(QByteArray, midi);
    QFETCH(double, lastNote);
    if (lastNote == 0.0)
        QCOMPARE(midi.size(), 36);
    const QString dir = tltest::freshDir("midilength");
    const QString path = dir + "/song.mid";
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(midi) == midi.size());
    f.close();
    QString wav = dir + "/h_a.wav";
    Midi2Mpg conv;
    QVERIFY2(conv.convert(path, wav), qPrintable(conv.m_errorText));
    const tltest::WavInfo w = tltest::readWav(wav);
    QVERIFY(w.valid);
    QVERIFY(w.sizesMatch());
    QCOMPARE(w.channels, 2);
    // 2.0 s: the release that follows the last note.
    QCOMPARE(qint64(w.dataSize) / 4, qint64(std::llround((lastNote + 2.0) * 44100)));
}

// A rendering whose thread is asked to stop ends with a reason and leaves no working audio.
void TstMidi2Mpg::cancelled()
{
    const QString dir = tltest::freshDir("midicancel");
    QVERIFY(tltest::writeMidi(dir + "/song.mid"));
    QString wav = dir + "/h_a.wav";
    bool ok = true;
    QString error;
    QThread* thread = QThread::create([&] {
        QThread::currentThread()->requestInterruption();
        Midi2Mpg conv;
        ok = conv.convert(dir + "/song.mid", wav);
        error = conv.m_errorText;
    });
    thread->start();
    QVERIFY(thread->wait(120000));
    delete thread;
    QVERIFY(!ok);
    QVERIFY2(error.contains("cancelled"), qPrintable(error));
    QVERIFY(!QFile::exists(wav));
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
