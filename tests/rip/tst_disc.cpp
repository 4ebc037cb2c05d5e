// SPDX-License-Identifier: GPL-3.0-or-later
// Disc presence, disc kind, track files, video-CD durations and the disc-image tool wrappers.
#include "discimage.h"
#include "testenv.h"

#include "platform/cd/cddiscsource.h"
#include "rip/cdiskinfo.h"
#include "rip/checkdiskinside.h"
#include "rip/daodiskinfo.h"
#include "rip/daoproc.h"
#include "rip/mpegstreamduration.h"

#include <QProcess>
#include <QTimer>
#include <QTime>
#include <QtTest>

// Checks disc detection and the parsing of disc-tool output without a real drive. The tests write
// a small disc image or a folder that looks like a mounted volume, make it the current source
// through CdDiscSource, and then ask the ripping classes what they see. That source is static
// state shared by the whole process, so it has to be set before the class under test is used and
// is reset after each test. Stream durations are read from a clip that ffmpeg makes during the
// run, while the tool parsers are fed fixed text.
class TestDisc : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot after each test function and each data row, failed ones included, so
    // a source set by one case never reaches the next.
    void cleanup() { CdDiscSource::setSource(std::string()); }

    void pollReportsChangesOnly();
    void diskKind_data();
    void diskKind();
    void videoTrackFilesAndDurations();
    void streamDurationOfUnreadableFile();
    void ejectOfAnImageFails();
    void toolOutputParsing();
};

void TestDisc::pollReportsChangesOnly()
{
    const discimage::Disc disc = discimage::write(tltest::freshDir("poll"), "disc", {{100, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    CheckDiskInside poll;
    QSignalSpy reports(&poll, &CheckDiskInside::sigGotInfo);
    // The poll's own timer: "no report" is checked over a counted number of polls, not a time.
    // The spy is connected after the poll's own handler, so a counted tick has been answered.
    auto* timer = poll.findChild<QTimer*>();
    // Checked before the spy is built, because the tick count below depends on the timer being a
    // child object of the poll.
    QVERIFY2(timer, "the poll has no timer");
    QSignalSpy ticks(timer, &QTimer::timeout);
    auto pollsPass = [&ticks](int n) {
        // The target is relative to the ticks already recorded: with 4 seen and n = 3 the loop
        // runs until 7. Each wait spins the event loop, which also lets the poll work, and gives
        // up after 30 seconds without a tick.
        const int until = ticks.size() + n;
        while (ticks.size() < until) {
            if (!ticks.wait(30000))
                return false;
        }
        return true;
    };
    // Flattens the reports into the list of their first arguments, so one comparison checks the
    // values, their order and that no extra report came.
    auto states = [&reports] {
        QList<int> out;
        for (const QList<QVariant>& r : qAsConst(reports))
            out << r.at(0).toInt();
        return out;
    };
    poll.startChecking(20);
    QTRY_COMPARE_WITH_TIMEOUT(states(), QList<int> {1}, 30000);
    QVERIFY2(pollsPass(3), "the poll stopped");
    QCOMPARE(states(), QList<int> {1});
    poll.startChecking(20); // a restart keeps the last state
    QVERIFY2(pollsPass(3), "the poll stopped");
    QCOMPARE(states(), QList<int> {1});
    // The path names no existing file, which the poll must report as -1, once, however many polls
    // follow.
    CdDiscSource::setSource((disc.cuePath + ".gone").toStdString());
    QTRY_COMPARE_WITH_TIMEOUT(states(), (QList<int> {1, -1}), 30000);
    QVERIFY2(pollsPass(3), "the poll stopped");
    QCOMPARE(states(), (QList<int> {1, -1}));
    poll.stopChecking(); // forgets the state: the next start reports again
    poll.startChecking(20);
    // The state is still -1, the same as the last report, so the third entry can only come from
    // the state having been forgotten.
    QTRY_COMPARE_WITH_TIMEOUT(states(), (QList<int> {1, -1, -1}), 30000);
    poll.stopChecking();
}

void TestDisc::diskKind_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("audioDisc");
    QTest::addColumn<int>("kind");
    QTest::newRow("video CD") << "MPEGAV" << false << 3;
    // The folder name is matched by case: "mpegav" gives kind 0, the same as a plain data disc.
    QTest::newRow("lower-case folder") << "mpegav" << false << 0;
    QTest::newRow("audio CD") << "" << true << 2;
    QTest::newRow("data disc") << "" << false << 0;
}

void TestDisc::diskKind()
{
    QFETCH(QString, folder);
    QFETCH(bool, audioDisc);
    QFETCH(int, kind);
    const QString dir = tltest::freshDir("kind");
    QString volume;
    if (!folder.isEmpty()) {
        // The folder goes one level down, so that "volume" acts as the root of the mounted disc
        // and holds nothing else.
        QVERIFY2(QDir(dir).mkpath("volume/" + folder), qPrintable("cannot make " + dir + "/volume/" + folder));
        volume = dir + "/volume";
        CdDiscSource::setSource(volume.toStdString());
    } else {
        // One track of 150 sectors, audio or data by the row's flag. The volume path stays empty
        // here, so the kind has to come from the source.
        const discimage::Disc disc = discimage::write(dir, "disc", {{150, audioDisc, false}});
        CdDiscSource::setSource(disc.cuePath.toStdString());
    }
    CDiskInfo info;
    // Starts at a value no row expects, so a call that leaves it unset fails the comparison.
    CDiskInfo::esDiskType got = -1;
    // The return value answers only whether this is a video CD; an audio CD returns false and
    // still sets the kind to 2.
    QCOMPARE(info.getDiskType(volume, got), kind == 3);
    QCOMPARE(got, kind);
    QList<QFileInfo> files;
    if (kind == 2) {
        QCOMPARE(info.getMedilFiles(&files, 1), true);
        QCOMPARE(files.size(), 1);
        // Track indexes count from 0, so the only track of the disc has index 0.
        QCOMPARE(files.at(0).absoluteFilePath(), CDiskInfo::audioTrackFile(info.getFullMediaPath(), 0));
    } else if (kind == 0) {
        QCOMPARE(info.getMedilFiles(&files, 1), false);
        QCOMPARE(files.size(), 0);
    }
}

void TestDisc::videoTrackFilesAndDurations()
{
    const QString volume = tltest::freshDir("vcd");
    QVERIFY2(QDir(volume).mkpath("MPEGAV"), qPrintable("cannot make " + volume + "/MPEGAV"));
    // Two seconds of MPEG-1 system stream, as a video CD carries.
    QProcess ff;
    // Both generated inputs are endless, so "-t 2" sets the length. "-f mpeg" names the container,
    // since the .DAT suffix does not tell ffmpeg which one to write.
    ff.start("ffmpeg",
        {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=352x240:rate=25", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=44100", "-t", "2", "-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg",
            volume + "/MPEGAV/AVSEQ01.DAT"});
    // Also false when ffmpeg could not be started, in which case errorString says why.
    QVERIFY2(ff.waitForFinished(120000), qPrintable("ffmpeg did not end: " + ff.errorString()));
    QVERIFY2(ff.exitStatus() == QProcess::NormalExit && ff.exitCode() == 0,
        qPrintable(
            QString("ffmpeg exit code %1: %2").arg(ff.exitCode()).arg(QString::fromUtf8(ff.readAllStandardError()))));
    // A lower-case name with content that is no MPEG stream: the file must still be listed, with a
    // duration of zero.
    QFile junk(volume + "/MPEGAV/avseq02.dat");
    QVERIFY2(junk.open(QIODevice::WriteOnly), qPrintable(junk.fileName() + ": " + junk.errorString()));
    junk.write("not an mpeg file");
    junk.close();
    // Must not be listed, which the row count of 2 below confirms.
    QFile other(volume + "/MPEGAV/readme.txt");
    QVERIFY2(other.open(QIODevice::WriteOnly), qPrintable(other.fileName() + ": " + other.errorString()));
    other.close();
    CdDiscSource::setSource(volume.toStdString());
    CDiskInfo info;
    CDiskInfo::esDiskType kind = 0;
    QCOMPARE(info.getDiskType(volume, kind), true);
    QList<QObject*> rows;
    // With true the rows keep the names of their files, the suffix changed to .mpg. With false
    // they are numbered from 1 after the given prefix, or after "Track" if it is empty.
    info.UpdateVCDTrackList(&rows, true, QString());
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0)->property("name").toString(), QString("AVSEQ01.mpg"));
    QCOMPARE(rows.at(0)->property("duration").toString(), QString("00:00:02"));
    QCOMPARE(rows.at(1)->property("name").toString(), QString("avseq02.mpg"));
    QCOMPARE(rows.at(1)->property("duration").toString(), QString("00:00:00"));
    // The caller owns the row objects. The list is cleared as well, since it would otherwise carry
    // dangling pointers into the next call.
    qDeleteAll(rows);
    rows.clear();
    info.UpdateVCDTrackList(&rows, false, "Clip");
    QCOMPARE(rows.at(0)->property("name").toString(), QString("Clip1.mpg"));
    qDeleteAll(rows);
    rows.clear();
    info.UpdateVCDTrackList(&rows, false, QString());
    QCOMPARE(rows.at(1)->property("name").toString(), QString("Track2.mpg"));
    qDeleteAll(rows);
}

void TestDisc::streamDurationOfUnreadableFile()
{
    MpegStreamDuration reader;
    QTime t;
    QCOMPARE(reader.getStreamDuration(tltest::freshDir("none") + "/missing.DAT", &t), false);
    QVERIFY2(reader.m_strError.startsWith("Could not open source file"), qPrintable("error: " + reader.m_strError));
}

void TestDisc::ejectOfAnImageFails()
{
    const discimage::Disc disc = discimage::write(tltest::freshDir("eject"), "disc", {{100, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    CheckDiskInside drive;
    QCOMPARE(drive.openDoor(), false);
}

void TestDisc::toolOutputParsing()
{
    // Only the device path is taken from the line, without the vendor and model after the colon.
    QCOMPARE(DaoDiskInfo::deviceNameIn("Scanning...\n/dev/sr0 : HL-DT-ST, DVDRAM\n\nab\n"), QString("/dev/sr0"));
    QCOMPARE(DaoDiskInfo::deviceNameIn("none\n"), QString());
    DaoProc proc;
    QSignalSpy tracks(&proc, &DaoProc::processingTrack);
    // Two table rows lead to a single processingTrack signal, with 2 as its second argument.
    proc.consumeOutput("Track   Mode    Flags  Start                Length\n"
                       "------------------------------------------------------------\n"
                       " 1    AUDIO   0      00:00:00(     0)     03:12:40( 14440)\n"
                       " 2    AUDIO   0      03:12:40( 14440)     04:01:10( 18085)\n"
                       "PQ sub-channel reading (audio track) is supported, data format is BCD.\n");
    QCOMPARE(tracks.size(), 1);
    QCOMPARE(tracks.at(0).at(1).toInt(), 2);
    QString name;
    QString length;
    // The index counts from 0, so 1 is the second row: name "2" and the time from the Length
    // column, not the Start column. Index 2 is past the end and returns false.
    QCOMPARE(proc.getTrackInfo(1, name, length), true);
    QCOMPARE(name, QString("2"));
    QCOMPARE(length, QString("04:01:10"));
    QCOMPARE(proc.getTrackInfo(2, name, length), false);
    // The tool's output can arrive cut anywhere. The first piece ends in "Track 1" without a line
    // end and must not be reported as track 1; joined with the next piece it reads "Track 12...",
    // which gives one more signal, for track 12.
    proc.consumeOutput("Copying track 1: <->Track 1");
    proc.consumeOutput("2...\n");
    QCOMPARE(tracks.size(), 2);
    QCOMPARE(tracks.at(1).at(0).toInt(), 12);
}

// The moc file has to be included below because the Q_OBJECT class is defined in this .cpp and not
// in a header.
TL_QTEST_CORE_MAIN(TestDisc)
#include "tst_disc.moc"
