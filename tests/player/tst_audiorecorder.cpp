// SPDX-License-Identifier: GPL-3.0-or-later
// The audio recorder on this program's audio layer where it finds no input device (no sound card,
// no stand-in input): every start fails cleanly and leaves the file system alone; the operations
// that need no device work.
#include "player/caudiorecorder.h"
#include "testenv.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>

// Checks the parts of CAudioRecorder that can be judged without recording any sound. Each test
// builds its own recorder, and those that look at the disk work in a directory from
// tltest::freshDir(), so no test relies on the files of another. Results are read from return
// values, from GetUserData(), from the file system and, for level reports, from a signal spy.
// QtTest runs levelToDb() once for each row that levelToDb_data() supplies.
class TestAudioRecorder : public QObject
{
    Q_OBJECT
private slots:
    void startWithoutInputDeviceFails();
    void stopAndPauseWithoutRecordingTouchNothing();
    void levelToDb_data();
    void levelToDb();
    void updateSwapsChannels();
    void resetRemovesTheFile();
};

void TestAudioRecorder::startWithoutInputDeviceFails()
{
    qunsetenv("TUNELANCE_RECORD_WAV"); // no stand-in input either
    const QString path = tltest::freshDir("nodevice") + "/take.wav";
    CAudioRecorder rec(path);
    QCOMPARE(rec.GetFileName(), path);
    QVERIFY(!rec.StartRecord(2, 44100, 0.0));
    QVERIFY(!rec.isRecording());
    QVERIFY(!QFile::exists(path));
    QVERIFY(!rec.StartRecord(2, 44100, 0.0)); // a failed start leaves nothing to clean up
    const CAudioRecorder::UserData d = rec.GetUserData();
    QVERIFY(!d.file);
    QCOMPARE(d.handle, HRECORD(0));
}

void TestAudioRecorder::stopAndPauseWithoutRecordingTouchNothing()
{
    const QString path = tltest::freshDir("idle") + "/old.wav";
    {
        // The inner scope closes the file, so its text is on disk before the recorder is given the
        // same path.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier take");
    }
    CAudioRecorder rec(path);
    QVERIFY(!rec.StopRecord());
    QVERIFY(!rec.PauseRecord());
    // Unlike stopping and pausing a recording, the two playback calls report success even though
    // nothing was recorded.
    QVERIFY(rec.PlayRecord());
    QVERIFY(rec.StopPlayingRecord());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("earlier take"));
}

void TestAudioRecorder::levelToDb_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<double>("db");
    // The expected value is 20 * log10(level / 30), so level 30 is 0 dB and a factor of ten is 20
    // dB. Full scale, 32768, comes to about 60.8 dB.
    QTest::newRow("30") << 30 << 0.0;
    QTest::newRow("300") << 300 << 20.0;
    QTest::newRow("3") << 3 << -20.0;
    QTest::newRow("full scale") << 32768 << 20.0 * std::log10(32768.0 / 30.0);
}

void TestAudioRecorder::levelToDb()
{
    QFETCH(int, level);
    QFETCH(double, db);
    QVERIFY(qAbs(double(CAudioRecorder::levelToDb(level)) - db) < 1e-4);
    // Silence has no finite level: 0 must give minus infinity, not an error or some lowest value.
    QVERIFY(std::isinf(CAudioRecorder::levelToDb(0)) && CAudioRecorder::levelToDb(0) < 0);
}

void TestAudioRecorder::updateSwapsChannels()
{
    CAudioRecorder rec("x.wav");
    QSignalSpy spy(&rec, &CAudioRecorder::currentRecordLevelDbChanged);
    rec.Update(-3.0f, -12.0f);
    QCOMPARE(spy.count(), 1);
    // The signal carries the second argument of Update() first, so a caller has to pass the two
    // levels in the opposite order to the one listeners receive.
    QCOMPARE(spy.at(0).at(0).toFloat(), -12.0f);
    QCOMPARE(spy.at(0).at(1).toFloat(), -3.0f);
}

void TestAudioRecorder::resetRemovesTheFile()
{
    const QString dir = tltest::freshDir("reset");
    CAudioRecorder rec(dir + "/a.wav");
    {
        QFile f(dir + "/a.wav");
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    rec.Reset();
    QVERIFY(!QFile::exists(dir + "/a.wav"));
    // The expected message must be announced before the call that logs it. The test also fails if
    // the message does not come, so this proves that the second Reset() found no file.
    QTest::ignoreMessage(QtDebugMsg, "[ CAudioRecorder ] Failed to remove tmp file. Maybe its locked or not exists");
    rec.Reset();
    rec.SetFileName(dir + "/b.wav");
    QCOMPARE(rec.GetFileName(), dir + "/b.wav");
}

TL_QTEST_CORE_MAIN(TestAudioRecorder)
#include "tst_audiorecorder.moc"
