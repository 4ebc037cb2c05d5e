// SPDX-License-Identifier: GPL-3.0-or-later
// The recorder's whole run against a stand-in recording device: the WAV header at the start and
// its sizes at the stop, the recorded blocks, level reports, pause and resume, and the device
// released on every failure so that a later start can still succeed.
#include "fakerecordingdevice.h"
#include "player/caudiorecorder.h"
#include "testenv.h"

#include <QFile>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>

#include <cmath>

namespace {
// Reads four bytes from offset `at` whatever the alignment and the host's byte order. The array
// must reach at least to at + 4, which is not checked here.
quint32 le32(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData() + at));
}
quint16 le16(const QByteArray& b, int at)
{
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(b.constData() + at));
}
// A file that cannot be opened gives an empty array, the same as an empty file, so tests compare
// sizes or contents to notice it.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Each test starts a CAudioRecorder on a FakeRecordingDevice, sets or reads the device's side
// through m_state, hands over blocks with deliver() and then examines the WAV file. Everything
// runs on the test's own thread, so a block has been handled by the time deliver() returns and no
// waiting is needed.
class TestAudioRecorderFlow : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and each data row, so failure switches and call
    // counts do not carry over.
    void init() { m_state = FakeRecordingState(); }
    void header_data();
    void header();
    void recordsBlocksAndLevels();
    void secondStartRefused();
    void pauseToggles();
    void failuresReleaseTheDevice();
    void callbackWithoutDataOrRecorder();
    void destroyedWhileRecordingFinishesTheFile();

private:
    // A recorder on the fake device whose state this test holds.
    std::unique_ptr<CAudioRecorder> recorder(const QString& path)
    {
        // The recorder owns the fake device, but the device only refers to m_state. The state
        // therefore outlives the recorder and can still be examined after it is destroyed.
        return std::make_unique<CAudioRecorder>(path, std::make_unique<FakeRecordingDevice>(m_state));
    }
    bool deliver(const QByteArray& block)
    {
        // Usable only after a successful StartRecord(), since proc is null until the fake's
        // start() has stored it. The result is the callback's own answer; the fake does not act on
        // it.
        return m_state.proc(m_state.handle, block.constData(), DWORD(block.size()), m_state.user);
    }

    FakeRecordingState m_state;
};

void TestAudioRecorderFlow::header_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("byteRate");
    QTest::addColumn<int>("blockAlign");
    // The byte rate is rate * channels * 2 and the block alignment channels * 2, for 16-bit
    // samples: 44100 * 2 * 2 = 176400 and 4.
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
    const auto owned = recorder(path);
    CAudioRecorder& rec = *owned;
    QVERIFY(rec.StartRecord(channels, ulong(rate), 123.0));
    QCOMPARE(m_state.startRate, DWORD(rate));
    QCOMPARE(m_state.startChannels, DWORD(channels));
    // The file is read while the recorder still has it open, so the header must already have been
    // flushed to it.
    QByteArray h = readAll(path);
    QCOMPARE(h.size(), 44);
    QCOMPARE(h.left(4), QByteArray("RIFF"));
    QCOMPARE(le32(h, 4), 0u);
    QCOMPARE(h.mid(8, 8), QByteArray("WAVEfmt "));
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
    // Stopping has to release the device as well as finish the file.
    QVERIFY(!m_state.initialised);
    h = readAll(path);
    QCOMPARE(le32(h, 4), 36u);
    QCOMPARE(le32(h, 40), 0u);
}

void TestAudioRecorderFlow::recordsBlocksAndLevels()
{
    const QString path = tltest::freshDir("blocks") + "/Tönchen.wav"; // name given in UTF-8
    const auto owned = recorder(path);
    CAudioRecorder& rec = *owned;
    QSignalSpy levels(&rec, &CAudioRecorder::currentRecordLevelDbChanged);
    QVERIFY(rec.StartRecord(2, 44100, 0));
    QVERIFY(rec.GetUserData().file);
    QCOMPARE(rec.GetUserData().handle, m_state.handle);

    // Different fill bytes and lengths make a lost, repeated or swapped block visible in the final
    // comparison.
    const QByteArray a(4000, '\x11'), b(1000, '\x22');
    // The left level is in the low 16 bits and the right in the high 16. Against the reference of
    // 30 they give 0 dB and 20 dB.
    m_state.level = (300u << 16) | 30u; // left 30, right 300
    QVERIFY(deliver(a));
    m_state.level = 0;
    QVERIFY(deliver(b));
    QCOMPARE(levels.count(), 2);
    QCOMPARE(levels.at(0).at(0).toFloat(), 0.0f);
    QVERIFY(qAbs(levels.at(0).at(1).toFloat() - 20.0f) < 1e-4f);
    // A silent block is still reported, as minus infinity.
    QVERIFY(std::isinf(levels.at(1).at(0).toFloat()));

    QVERIFY(rec.StopRecord());
    QVERIFY(!rec.isRecording());
    QVERIFY(!rec.GetUserData().file);
    const QByteArray wav = readAll(path);
    QCOMPARE(wav.size(), 44 + 5000);
    // The RIFF size counts everything after its own field: 5044 - 8 = 5036.
    QCOMPARE(le32(wav, 4), quint32(wav.size() - 8));
    QCOMPARE(le32(wav, 40), 5000u);
    QCOMPARE(wav.mid(44), a + b);
    QVERIFY(!rec.StopRecord()); // already stopped
}

void TestAudioRecorderFlow::secondStartRefused()
{
    const QString dir = tltest::freshDir("twice");
    const auto owned = recorder(dir + "/one.wav");
    CAudioRecorder& rec = *owned;
    QVERIFY(rec.StartRecord(2, 44100, 0));
    // With the name changed first, a second start that wrongly went ahead would show itself by
    // creating two.wav. The running take must stay with one.wav.
    rec.SetFileName(dir + "/two.wav");
    QVERIFY(!rec.StartRecord(2, 44100, 0));
    QVERIFY(!QFile::exists(dir + "/two.wav"));
    QVERIFY(rec.isRecording());
    QVERIFY(rec.StopRecord());
    QCOMPARE(readAll(dir + "/one.wav").size(), 44);
}

void TestAudioRecorderFlow::pauseToggles()
{
    const auto owned = recorder(tltest::freshDir("pause") + "/p.wav");
    CAudioRecorder& rec = *owned;
    QVERIFY(rec.StartRecord(1, 8000, 0));
    QVERIFY(rec.PauseRecord());
    QCOMPARE(m_state.active, DWORD(BASS_ACTIVE_PAUSED));
    QVERIFY(rec.PauseRecord());
    QCOMPARE(m_state.active, DWORD(BASS_ACTIVE_PLAYING));
    // The fake never stalls by itself, so the test sets that state directly.
    m_state.active = BASS_ACTIVE_STALLED;
    QVERIFY(rec.PauseRecord()); // a stalled recording is resumed
    QCOMPARE(m_state.active, DWORD(BASS_ACTIVE_PLAYING));
    QVERIFY(rec.StopRecord());
}

// A start that fails after the device was opened frees it again: otherwise every later start
// would fail on the still-open device.
void TestAudioRecorderFlow::failuresReleaseTheDevice()
{
    const QString dir = tltest::freshDir("failures");
    // The directory "missing" is never created, so opening the file for writing fails.
    const auto owned = recorder(dir + "/missing/take.wav");
    CAudioRecorder& rec = *owned;
    QVERIFY(!rec.StartRecord(2, 44100, 0)); // file cannot be created
    QVERIFY(!m_state.initialised);
    QVERIFY(!rec.isRecording());

    // On Linux every write to this device fails as if the disk were full, which reaches the
    // failure after a successful open. Systems without it skip this step.
    if (QFile::exists("/dev/full")) {
        rec.SetFileName("/dev/full"); // opens, but the header cannot be written
        QVERIFY(!rec.StartRecord(2, 44100, 0));
        QVERIFY(!m_state.initialised);
        QVERIFY(!rec.GetUserData().file);
    }

    rec.SetFileName(dir + "/take.wav");
    m_state.startFails = true;
    QVERIFY(!rec.StartRecord(2, 44100, 0)); // recording cannot be started
    QVERIFY(!m_state.initialised);
    QVERIFY(!rec.GetUserData().file);

    m_state.startFails = false;
    // The same recorder and device are used throughout. The fake refuses init() while it is still
    // initialised, so this success shows that the failures before it left nothing open.
    QVERIFY(rec.StartRecord(2, 44100, 0));
    QVERIFY(rec.StopRecord());

    m_state.initFails = true;
    const int frees = m_state.freeCalls;
    QVERIFY(!rec.StartRecord(2, 44100, 0));
    QCOMPARE(m_state.freeCalls, frees); // nothing opened, nothing freed

    m_state.initFails = false;
    const int inits = m_state.initCalls;
    QVERIFY(!rec.StartRecord(0, 44100, 0)); // no channels
    QVERIFY(!rec.StartRecord(2, 0, 0));     // no rate
    // An unchanged count shows that bad arguments are turned down before the device is touched.
    QCOMPARE(m_state.initCalls, inits);
}

void TestAudioRecorderFlow::callbackWithoutDataOrRecorder()
{
    const auto owned = recorder("unused.wav");
    CAudioRecorder& rec = *owned;
    const char block[4] = {};
    // The callback is called directly, with no recording running: a null buffer or a null recorder
    // must make it return false instead of being dereferenced.
    QVERIFY(!CAudioRecorder::BASSRecordWriterCallback(1, nullptr, 4, &rec));
    QVERIFY(!CAudioRecorder::BASSRecordWriterCallback(1, block, 4, nullptr));
}

void TestAudioRecorderFlow::destroyedWhileRecordingFinishesTheFile()
{
    const QString path = tltest::freshDir("destroyed") + "/d.wav";
    {
        // The recorder leaves this scope without StopRecord(), so its destructor has to write the
        // sizes and free the device. The 400 bytes delivered give a data size of 400 and a RIFF
        // size of 400 + 36 = 436.
        const auto rec = recorder(path);
        QVERIFY(rec->StartRecord(2, 48000, 0));
        QVERIFY(deliver(QByteArray(400, '\x01')));
    }
    QVERIFY(!m_state.initialised);
    const QByteArray wav = readAll(path);
    QCOMPARE(le32(wav, 40), 400u);
    QCOMPARE(le32(wav, 4), 436u);
}

TL_QTEST_CORE_MAIN(TestAudioRecorderFlow)
#include "tst_audiorecorderflow.moc"
