// The recorder's whole run against a stand-in recording device: the WAV header at the start and
// its sizes at the stop, the recorded blocks, level reports, pause and resume, and the device
// released on every failure so that a later start can still succeed.
#include "fakerecordbass.h"
#include "player/caudiorecorder.h"
#include "testenv.h"

#include <QFile>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <cmath>

namespace {
// The address may be unaligned, which this overload allows. Nothing checks the bounds: the array
// needs at least at + 4 bytes.
quint32 le32(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData() + at));
}
quint16 le16(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(b.constData() + at));
}
// A file that cannot be opened gives an empty array, so it fails the size comparisons.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
// Plays the part of BASS by calling the recorder's callback directly on the test's thread, so its
// effects are complete on return. It needs a successful StartRecord first, since the callback
// pointer is null after a reset. The result is the callback's answer whether to go on recording.
bool deliver(const QByteArray& block)
{
    const fakebass::State& s = fakebass::state();
    return s.proc(s.handle, block.constData(), DWORD(block.size()), s.user);
}
} // namespace

class TestAudioRecorderFlow : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so no failure flag, counter
    // or open device carries over.
    void init() { fakebass::reset(); }
    void header_data();
    void header();
    void recordsBlocksAndLevels();
    void secondStartRefused();
    void pauseToggles();
    void failuresReleaseTheDevice();
    void callbackWithoutDataOrRecorder();
    void destroyedWhileRecordingFinishesTheFile();
};

void TestAudioRecorderFlow::header_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("byteRate");
    QTest::addColumn<int>("blockAlign");
    // With 16-bit samples the block size is channels * 2 and the byte rate is rate * block size: 2
    // * 2 = 4 and 44100 * 4 = 176400.
    QTest::newRow("stereo 44100") << 2 << 44100 << 176400 << 4;
    QTest::newRow("mono 22050") << 1 << 22050 << 44100 << 2;
}

// The header is written at the start with both sizes 0; stopping with no data sets them to 36
// and 0.
void TestAudioRecorderFlow::header()
{
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(int, byteRate);
    QFETCH(int, blockAlign);
    const QString path = tltest::freshDir("header") + "/take.wav";
    CAudioRecorder rec(path);
    QVERIFY(rec.StartRecord(channels, ulong(rate), 123.0));
    QCOMPARE(fakebass::state().startRate, DWORD(rate));
    QCOMPARE(fakebass::state().startChannels, DWORD(channels));
    // The recording is still running here, so the whole header must have reached the file by the
    // time StartRecord returns.
    QByteArray h = readAll(path);
    QCOMPARE(h.size(), 44);
    QCOMPARE(h.left(4), QByteArray("RIFF"));
    QCOMPARE(le32(h, 4), 0u);
    QCOMPARE(h.mid(8, 8), QByteArray("WAVEfmt "));
    // In the WAV format this is the length of the fmt chunk, and the 1 that follows it marks plain
    // PCM.
    QCOMPARE(le32(h, 16), 16u);
    QCOMPARE(le16(h, 20), quint16(1));
    QCOMPARE(int(le16(h, 22)), channels);
    QCOMPARE(int(le32(h, 24)), rate);
    QCOMPARE(int(le32(h, 28)), byteRate);
    QCOMPARE(int(le16(h, 32)), blockAlign);
    QCOMPARE(le16(h, 34), quint16(16));
    QCOMPARE(h.mid(36, 4), QByteArray("data"));
    QCOMPARE(le32(h, 40), 0u);

    QVERIFY(rec.StopRecord());
    QVERIFY(!fakebass::state().initialised);
    h = readAll(path);
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36.
    QCOMPARE(le32(h, 4), 36u);
    QCOMPARE(le32(h, 40), 0u);
}

void TestAudioRecorderFlow::recordsBlocksAndLevels()
{
    const QString path = tltest::freshDir("blocks") + "/Tönchen.wav"; // name given in UTF-8
    CAudioRecorder rec(path);
    QSignalSpy levels(&rec, &CAudioRecorder::currentRecordLevelDbChanged);
    QVERIFY(rec.StartRecord(2, 44100, 0));
    QVERIFY(rec.GetUserData().file);
    QCOMPARE(rec.GetUserData().handle, fakebass::state().handle);

    const QByteArray a(4000, '\x11'), b(1000, '\x22');
    // BASS packs the left level into the low 16 bits and the right one into the high 16. The
    // expected values fit 20 * log10(level / 30): 30 gives 0 dB, 300 gives 20 dB, and the silent
    // second block gives an infinite value.
    fakebass::state().level = (300u << 16) | 30u; // left 30, right 300
    QVERIFY(deliver(a));
    fakebass::state().level = 0;
    QVERIFY(deliver(b));
    QCOMPARE(levels.count(), 2);
    QCOMPARE(levels.at(0).at(0).toFloat(), 0.0f);
    QVERIFY(qAbs(levels.at(0).at(1).toFloat() - 20.0f) < 1e-4f);
    QVERIFY(std::isinf(levels.at(1).at(0).toFloat()));

    QVERIFY(rec.StopRecord());
    QVERIFY(!rec.isRecording());
    QVERIFY(!rec.GetUserData().file);
    const QByteArray wav = readAll(path);
    QCOMPARE(wav.size(), 44 + 5000);
    // 5044 bytes in the file less the first 8 make 5036.
    QCOMPARE(le32(wav, 4), quint32(wav.size() - 8));
    QCOMPARE(le32(wav, 40), 5000u);
    QCOMPARE(wav.mid(44), a + b);
    QVERIFY(!rec.StopRecord()); // already stopped
}

void TestAudioRecorderFlow::secondStartRefused()
{
    const QString dir = tltest::freshDir("twice");
    CAudioRecorder rec(dir + "/one.wav");
    QVERIFY(rec.StartRecord(2, 44100, 0));
    // The new name is set while the first file is being recorded. The refused start must not
    // create the second file, and the stop still has to complete the first, which holds just its
    // 44-byte header.
    rec.SetFileName(dir + "/two.wav");
    QVERIFY(!rec.StartRecord(2, 44100, 0));
    QVERIFY(!QFile::exists(dir + "/two.wav"));
    QVERIFY(rec.isRecording());
    QVERIFY(rec.StopRecord());
    QCOMPARE(readAll(dir + "/one.wav").size(), 44);
}

void TestAudioRecorderFlow::pauseToggles()
{
    CAudioRecorder rec(tltest::freshDir("pause") + "/p.wav");
    QVERIFY(rec.StartRecord(1, 8000, 0));
    QVERIFY(rec.PauseRecord());
    QCOMPARE(fakebass::state().active, DWORD(BASS_ACTIVE_PAUSED));
    QVERIFY(rec.PauseRecord());
    QCOMPARE(fakebass::state().active, DWORD(BASS_ACTIVE_PLAYING));
    // None of the fake calls sets this state, so the test writes it directly.
    fakebass::state().active = BASS_ACTIVE_STALLED;
    QVERIFY(rec.PauseRecord()); // a stalled recording is resumed
    QCOMPARE(fakebass::state().active, DWORD(BASS_ACTIVE_PLAYING));
    QVERIFY(rec.StopRecord());
}

// A start that fails after the device was opened frees it again: otherwise every later start
// would fail on the still-open device.
void TestAudioRecorderFlow::failuresReleaseTheDevice()
{
    const QString dir = tltest::freshDir("failures");
    CAudioRecorder rec(dir + "/missing/take.wav");
    QVERIFY(!rec.StartRecord(2, 44100, 0)); // file cannot be created
    QVERIFY(!fakebass::state().initialised);
    QVERIFY(!rec.isRecording());

    // The same recorder is used throughout, so each failure must also leave it able to start
    // again.
    rec.SetFileName(dir + "/take.wav");
    fakebass::state().startFails = true;
    QVERIFY(!rec.StartRecord(2, 44100, 0)); // recording cannot be started
    QVERIFY(!fakebass::state().initialised);
    QVERIFY(!rec.GetUserData().file);

    fakebass::state().startFails = false;
    QVERIFY(rec.StartRecord(2, 44100, 0));
    QVERIFY(rec.StopRecord());

    fakebass::state().initFails = true;
    // Earlier steps have already freed the device, so the count is compared with its value just
    // before this start.
    const int frees = fakebass::state().freeCalls;
    QVERIFY(!rec.StartRecord(2, 44100, 0));
    QCOMPARE(fakebass::state().freeCalls, frees); // nothing opened, nothing freed

    fakebass::state().initFails = false;
    const int inits = fakebass::state().initCalls;
    QVERIFY(!rec.StartRecord(0, 44100, 0)); // no channels
    QVERIFY(!rec.StartRecord(2, 0, 0));     // no rate
    // An unchanged count shows that bad arguments are refused before the device is touched.
    QCOMPARE(fakebass::state().initCalls, inits);
}

void TestAudioRecorderFlow::callbackWithoutDataOrRecorder()
{
    CAudioRecorder rec("unused.wav");
    const char block[4] = {};
    // A false result tells BASS to stop recording. The first call has a length but no data, the
    // second has data but no recorder to write it.
    QVERIFY(!CAudioRecorder::BASSRecordWriterCallback(1, nullptr, 4, &rec));
    QVERIFY(!CAudioRecorder::BASSRecordWriterCallback(1, block, 4, nullptr));
}

void TestAudioRecorderFlow::destroyedWhileRecordingFinishesTheFile()
{
    const QString path = tltest::freshDir("destroyed") + "/d.wav";
    {
        // The inner scope ends the recorder without a StopRecord, so its destructor has to free
        // the device and fill in both sizes before the file is read: 400 data bytes, and 400 + 36
        // = 436 for the RIFF size.
        CAudioRecorder rec(path);
        QVERIFY(rec.StartRecord(2, 48000, 0));
        QVERIFY(deliver(QByteArray(400, '\x01')));
    }
    QVERIFY(!fakebass::state().initialised);
    const QByteArray wav = readAll(path);
    QCOMPARE(le32(wav, 40), 400u);
    QCOMPARE(le32(wav, 4), 436u);
}

TL_QTEST_CORE_MAIN(TestAudioRecorderFlow)
#include "tst_audiorecorderflow.moc"
