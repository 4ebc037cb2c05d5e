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
#include <QTime>
#include <QtTest>

class TestDisc : public QObject
{
    Q_OBJECT

private slots:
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
    poll.startChecking(20);
    QTRY_COMPARE(reports.size(), 1);
    QCOMPARE(reports.at(0).at(0).toInt(), 1);
    QTest::qWait(100);
    QCOMPARE(reports.size(), 1);
    poll.startChecking(20); // a restart keeps the last state
    QTest::qWait(100);
    QCOMPARE(reports.size(), 1);
    CdDiscSource::setSource((disc.cuePath + ".gone").toStdString());
    QTRY_COMPARE(reports.size(), 2);
    QCOMPARE(reports.at(1).at(0).toInt(), -1);
    QTest::qWait(100);
    QCOMPARE(reports.size(), 2);
    poll.stopChecking(); // forgets the state: the next start reports again
    poll.startChecking(20);
    QTRY_COMPARE(reports.size(), 3);
    QCOMPARE(reports.at(2).at(0).toInt(), -1);
    poll.stopChecking();
}

void TestDisc::diskKind_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("audioDisc");
    QTest::addColumn<int>("kind");
    QTest::newRow("video CD") << "MPEGAV" << false << 3;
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
        QVERIFY(QDir(dir).mkpath("volume/" + folder));
        volume = dir + "/volume";
        CdDiscSource::setSource(volume.toStdString());
    } else {
        const discimage::Disc disc = discimage::write(dir, "disc", {{150, audioDisc, false}});
        CdDiscSource::setSource(disc.cuePath.toStdString());
    }
    CDiskInfo info;
    CDiskInfo::esDiskType got = -1;
    QCOMPARE(info.getDiskType(volume, got), kind == 3);
    QCOMPARE(got, kind);
    QList<QFileInfo> files;
    if (kind == 2) {
        QVERIFY(info.getMedilFiles(&files, 1));
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.at(0).absoluteFilePath(), CDiskInfo::audioTrackFile(info.getFullMediaPath(), 0));
    } else if (kind == 0) {
        QVERIFY(!info.getMedilFiles(&files, 1));
        QVERIFY(files.isEmpty());
    }
}

void TestDisc::videoTrackFilesAndDurations()
{
    const QString volume = tltest::freshDir("vcd");
    QVERIFY(QDir(volume).mkpath("MPEGAV"));
    // Two seconds of MPEG-1 system stream, as a video CD carries.
    QProcess ff;
    ff.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=352x240:rate=25", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=44100", "-t", "2", "-c:v", "mpeg1video", "-c:a", "mp2",
                        "-f", "mpeg", volume + "/MPEGAV/AVSEQ01.DAT"});
    QVERIFY(ff.waitForFinished(60000));
    QCOMPARE(ff.exitCode(), 0);
    QFile junk(volume + "/MPEGAV/avseq02.dat");
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not an mpeg file");
    junk.close();
    QFile other(volume + "/MPEGAV/readme.txt");
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    CdDiscSource::setSource(volume.toStdString());
    CDiskInfo info;
    CDiskInfo::esDiskType kind = 0;
    QVERIFY(info.getDiskType(volume, kind));
    QList<QObject*> rows;
    info.UpdateVCDTrackList(&rows, true, QString());
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0)->property("name").toString(), QString("AVSEQ01.mpg"));
    QCOMPARE(rows.at(0)->property("duration").toString(), QString("00:00:02"));
    QCOMPARE(rows.at(1)->property("name").toString(), QString("avseq02.mpg"));
    QCOMPARE(rows.at(1)->property("duration").toString(), QString("00:00:00"));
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
    QVERIFY(!reader.getStreamDuration(tltest::freshDir("none") + "/missing.DAT", &t));
    QVERIFY(reader.m_strError.startsWith("Could not open source file"));
}

void TestDisc::ejectOfAnImageFails()
{
    const discimage::Disc disc = discimage::write(tltest::freshDir("eject"), "disc", {{100, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    CheckDiskInside drive;
    QVERIFY(!drive.openDoor());
}

void TestDisc::toolOutputParsing()
{
    QCOMPARE(DaoDiskInfo::deviceNameIn("Scanning...\n/dev/sr0 : HL-DT-ST, DVDRAM\n\nab\n"), QString("/dev/sr0"));
    QVERIFY(DaoDiskInfo::deviceNameIn("none\n").isEmpty());
    DaoProc proc;
    QSignalSpy tracks(&proc, &DaoProc::processingTrack);
    proc.consumeOutput("Track   Mode    Flags  Start                Length\n"
                       "------------------------------------------------------------\n"
                       " 1    AUDIO   0      00:00:00(     0)     03:12:40( 14440)\n"
                       " 2    AUDIO   0      03:12:40( 14440)     04:01:10( 18085)\n"
                       "PQ sub-channel reading (audio track) is supported, data format is BCD.\n");
    QCOMPARE(tracks.size(), 1);
    QCOMPARE(tracks.at(0).at(1).toInt(), 2);
    QString name;
    QString length;
    QVERIFY(proc.getTrackInfo(1, name, length));
    QCOMPARE(name, QString("2"));
    QCOMPARE(length, QString("04:01:10"));
    QVERIFY(!proc.getTrackInfo(2, name, length));
    proc.consumeOutput("Copying track 1: <->Track 1");
    proc.consumeOutput("2...\n");
    QCOMPARE(tracks.size(), 2);
    QCOMPARE(tracks.at(1).at(0).toInt(), 12);
}

TL_QTEST_CORE_MAIN(TestDisc)
#include "tst_disc.moc"
