// SPDX-License-Identifier: GPL-3.0-or-later
// A rip killed (-9) at its worst moments, and the next start. Killed while it writes a track: the
// unfinished track file the rip made goes, and nothing else of the user's folder changes. Killed
// between putting a CD+G track's two files in place: the pair is whole after the start, both new,
// or, when the new .mp3 cannot take its name, the earlier pair as it was.
// The rip runs in a child process (this program started again with "--rip-child" or
// "--cdg-rip-child"), as the real program's start-up claims its folder.
#include "discimage.h"
#include "testenv.h"
#include "waits.h"

#include "platform/cd/cddiscsource.h"
#include "program/applicationstartup.h"
#include "rip/cdgrip.h"
#include "rip/cdiskinfo.h"
#include "rip/ripaudiocd.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Every file below root with its bytes.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(path.mid(root.size()), readAll(path));
    }
    return out;
}

// The child: claims the temporary folder as the program's start does, then rips track 1 into
// the destination from the disc image named in TUNELANCE_CD_SOURCE. Its first disc read writes
// the marker and then waits for ever, with the track's unfinished file made and listed.
int ripChild(const QString& tempFolder, const QString& dest, const QString& marker)
{
    const auto claim = ApplicationStartup::claimTempFolder(tempFolder);
    if (!claim)
        return 2;
    CdDiscSource::setReadHook([marker](int32_t, long) {
        QFile m(marker);
        if (m.open(QIODevice::WriteOnly))
            m.write(QByteArray::number(qint64(::getpid())));
        m.close();
        for (;;)
            ::pause();
        return false;
    });
    RipAudioCd ripper;
    QList<QFileInfo> files {QFileInfo(CDiskInfo::audioTrackFile("/disc", 0))};
    ripper.processSyncron("0", &files, "/disc", dest, {"Track 1"}, false);
    return 3; // never reached while the read is held
}

QString s_marker;

void holdHere()
{
    QFile m(s_marker);
    if (m.open(QIODevice::WriteOnly))
        m.write(QByteArray::number(qint64(::getpid())));
    m.close();
    for (;;)
        ::pause();
}

// The child for a CD+G disc: rips track 1 into the destination over an earlier pair, and waits
// for ever at a seam of putting the pair in place: once the track's .cdg has its name, before the
// .mp3 takes its own ("--cdg-rip-child"), or once the .mp3 could not take its name, before the
// earlier .cdg is put back ("--cdg-put-back-child").
int cdgRipChild(const QString& tempFolder, const QString& dest, const QString& marker, bool atPutBack)
{
    const auto claim = ApplicationStartup::claimTempFolder(tempFolder);
    if (!claim)
        return 2;
    s_marker = marker;
    if (atPutBack)
        CDGRip::setPutBackHook(&holdHere);
    else
        CDGRip::setPlacementHook(&holdHere);
    auto* ripper = new CDGRip("toc", dest);
    QObject::connect(ripper, &CDGRip::sigFinished, [] { QCoreApplication::exit(3); });
    QObject::connect(ripper, &CDGRip::sigError, [](const QString& why) {
        qWarning().noquote() << why;
        QCoreApplication::exit(4);
    });
    QList<QFileInfo> files {QFileInfo(CDiskInfo::audioTrackFile("/disc", 0))};
    ripper->process("0", &files, "/disc", {"Track 1"}, true);
    return QCoreApplication::exec(); // never ends while the rip is held
}

// Starts this program again as the child that mode names, on the disc image, and waits until the
// child holds at its worst moment.
void startHeld(QProcess* child, const char* mode, const QString& cue, const QString& temp, const QString& dest,
    const QString& marker)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TUNELANCE_CD_SOURCE", cue);
    child->setProcessEnvironment(env);
    child->setProcessChannelMode(QProcess::ForwardedChannels);
    child->start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode), temp, dest, marker});
    QVERIFY(child->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(marker).size() > 0 || child->state() == QProcess::NotRunning, tltest::kLongWaitMs);
    QVERIFY2(child->state() == QProcess::Running, qPrintable(QString("the child ended with %1").arg(child->exitCode())));
}

} // namespace

class TestKilled : public QObject
{
    Q_OBJECT

private slots:
    void killedRipLeavesOnlyTheUsersFiles();
    void killedBetweenAPairsFilesFinishesThePair_data();
    void killedBetweenAPairsFilesFinishesThePair();
    void journalFinishesOnlyAPartIntoItsOwnName_data();
    void journalFinishesOnlyAPartIntoItsOwnName();
};

void TestKilled::killedRipLeavesOnlyTheUsersFiles()
{
    const discimage::Disc disc = discimage::write(tltest::freshDir("disc"), "disc", {{300, true, false}});
    const QString temp = tltest::freshDir("temp");
    const QString dest = tltest::freshDir("music");
    // The user's folder: an earlier rip of the track, a file of their own under the name the new
    // rip's unfinished file would take first, and something else.
    QVERIFY(writeFile(dest + "/Track 1.wav", "an earlier rip"));
    QVERIFY(writeFile(dest + "/Copy1 of Track 1.wav.part", "the user's own file"));
    QVERIFY(writeFile(dest + "/notes.txt", "notes"));
    const QMap<QString, QByteArray> before = snapshot(dest);
    const QString marker = tltest::freshDir("marker") + "/held";

    QProcess child;
    startHeld(&child, "--rip-child", disc.cuePath, temp, dest, marker);
    if (QTest::currentTestFailed())
        return;
    // The worst moment: the track's unfinished file is there, the read under way.
    const QString part = dest + "/Copy1 of Track 1.wav.1.part";
    QVERIFY2(QFileInfo(part).isFile(), qPrintable(QDir(dest).entryList(QDir::Files | QDir::Hidden).join(", ")));
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(tltest::kLongWaitMs));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY(QFileInfo::exists(part));

    // The next start.
    const auto claim = ApplicationStartup::claimTempFolder(temp);
    QVERIFY(claim);
    QCOMPARE(snapshot(dest), before);
    QCOMPARE(QDir(temp).entryList({".rips-*"}, QDir::Files | QDir::Hidden), QStringList());
}

void TestKilled::killedBetweenAPairsFilesFinishesThePair_data()
{
    QTest::addColumn<QString>("mode");     // the child, and so the seam it is held at
    QTest::addColumn<bool>("mp3Blocked"); // the .mp3's name is a folder of the user's: it cannot take it
    QTest::newRow("the .cdg has its name") << "--cdg-rip-child" << false;
    QTest::newRow("the .cdg has its name, the .mp3 cannot follow") << "--cdg-rip-child" << true;
    QTest::newRow("the .mp3 could not take its name") << "--cdg-put-back-child" << true;
}

void TestKilled::killedBetweenAPairsFilesFinishesThePair()
{
    QFETCH(QString, mode);
    QFETCH(bool, mp3Blocked);
    const discimage::Disc disc = discimage::write(tltest::freshDir("disc"), "disc", {{300, true, true}});
    const QString temp = tltest::freshDir("temp");
    const QString dest = tltest::freshDir("karaoke");
    // An earlier rip of the track, which the new one replaces; or an earlier .cdg beside a folder
    // of the user's under the .mp3's name.
    if (mp3Blocked)
        QVERIFY(QDir(dest).mkpath("Track 1.mp3") && writeFile(dest + "/Track 1.mp3/inside", "the user's file"));
    else
        QVERIFY(writeFile(dest + "/Track 1.mp3", "the earlier mp3"));
    QVERIFY(writeFile(dest + "/Track 1.cdg", "the earlier cdg"));
    const QMap<QString, QByteArray> before = snapshot(dest);
    const QString marker = tltest::freshDir("marker") + "/held";

    QProcess child;
    startHeld(&child, mode.toLatin1().constData(), disc.cuePath, temp, dest, marker);
    if (QTest::currentTestFailed())
        return;
    // The worst moment: the new .cdg has its name, the earlier .mp3 (or the folder) still has its own.
    const QByteArray cdg = readAll(dest + "/Track 1.cdg");
    QCOMPARE(cdg.size(), 300 * 96);
    if (mp3Blocked)
        QCOMPARE(readAll(dest + "/Track 1.mp3/inside"), QByteArray("the user's file"));
    else
        QCOMPARE(readAll(dest + "/Track 1.mp3"), QByteArray("the earlier mp3"));
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(tltest::kLongWaitMs));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // The next start: the pair is whole and nothing of the rip is left over.
    const auto claim = ApplicationStartup::claimTempFolder(temp);
    QVERIFY(claim);
    QCOMPARE(QDir(temp).entryList({".rips-*"}, QDir::Files | QDir::Hidden), QStringList());
    if (mp3Blocked) {
        // The new .mp3 cannot join the new .cdg: the earlier pair, byte for byte.
        QCOMPARE(readAll(dest + "/Track 1.cdg"), QByteArray("the earlier cdg"));
        QCOMPARE(snapshot(dest), before);
        return;
    }
    QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList {"Track 1.cdg", "Track 1.mp3"}));
    QCOMPARE(readAll(dest + "/Track 1.cdg"), cdg);
    const QByteArray mp3 = readAll(dest + "/Track 1.mp3");
    QVERIFY2(mp3.size() > 1000 && (mp3.startsWith("ID3") || uchar(mp3.at(0)) == 0xFF),
        qPrintable(QString("Track 1.mp3 is not the new rip's: %1 bytes, \"%2\"").arg(mp3.size()).arg(QString::fromLatin1(mp3.left(20)))));
}

// A journal the next start reads may have been written by anyone who can write the temporary
// folder: a line to finish a file renames only a rip's temporary file, as a regular file, into
// its own name in its own folder, and only once the file it waits for is gone; the second name
// of an earlier file it lists goes back only into its own name beside it, only when the file
// cannot take its name, and is never removed while it is the only copy.
void TestKilled::journalFinishesOnlyAPartIntoItsOwnName_data()
{
    QTest::addColumn<QString>("part");       // relative to the folder
    QTest::addColumn<QString>("target");     // "@" stands for another folder
    QTest::addColumn<QString>("kept");       // the earlier file's second name; empty: an older build's line
    QTest::addColumn<QString>("keptTarget"); // the earlier file's name
    QTest::addColumn<QString>("state");      // "after": the file part waits for is there; "link": part is a
                                             // link; "kept link": kept is a link; "kept gone": it went back
    QTest::addColumn<QStringList>("blocked"); // names that are folders of the user's: nothing takes them
    QTest::addColumn<bool>("listed");        // the journal lists part and kept as leftovers, as a rip's does
    QTest::addColumn<QString>("outcome");    // "finished", "put back", "spared" (kept cannot go back), "none"
    const QStringList none;
    const QStringList mp3 {"Song.mp3"};
    QTest::newRow("its own name, the other file gone")
        << "Song.mp3.part" << "Song.mp3" << "" << "" << "" << none << false << "finished";
    QTest::newRow("numbered temporary name")
        << "Song.mp3.2.part" << "Song.mp3" << "" << "" << "" << none << false << "finished";
    QTest::newRow("the other file still there")
        << "Song.mp3.part" << "Song.mp3" << "" << "" << "after" << none << false << "none";
    QTest::newRow("another name") << "Song.mp3.part" << "notes.txt" << "" << "" << "" << none << false << "none";
    QTest::newRow("another folder") << "Song.mp3.part" << "@/Song.mp3" << "" << "" << "" << none << false << "none";
    QTest::newRow("not a temporary name") << "Song.mp3.bak" << "Song.mp3" << "" << "" << "" << none << false << "none";
    QTest::newRow("a link") << "Song.mp3.part" << "Song.mp3" << "" << "" << "link" << none << false << "none";
    QTest::newRow("a way round through \"..\"")
        << "sub/../Song.mp3.part" << "Song.mp3" << "" << "" << "" << none << false << "none";
    QTest::newRow("an older build's line, the part cannot take its name")
        << "Song.mp3.part" << "Song.mp3" << "" << "" << "" << mp3 << true << "none";
    // A rip killed while the earlier .cdg has a second name.
    QTest::newRow("earlier file kept, the part takes its name")
        << "Song.mp3.part" << "Song.mp3" << "Song.cdg.1.part" << "Song.cdg" << "" << none << true << "finished";
    QTest::newRow("the part cannot take its name: the earlier file goes back")
        << "Song.mp3.part" << "Song.mp3" << "Song.cdg.1.part" << "Song.cdg" << "" << mp3 << true << "put back";
    QTest::newRow("the earlier file went back before the kill")
        << "Song.mp3.part" << "Song.mp3" << "Song.cdg.1.part" << "Song.cdg" << "kept gone" << none << true << "none";
    QTest::newRow("the earlier file cannot go back either")
        << "Song.mp3.part" << "Song.mp3" << "Song.cdg.1.part" << "Song.cdg" << ""
        << QStringList {"Song.mp3", "Song.cdg"} << true << "spared";
    QTest::newRow("kept under no temporary name")
        << "Song.mp3.part" << "Song.mp3" << "Song.cdg.bak" << "Song.cdg" << "" << mp3 << false << "none";
    QTest::newRow("kept going back into another name")
        << "Song.mp3.part" << "Song.mp3" << "Song.cdg.part" << "notes.txt" << "" << mp3 << false << "none";
    QTest::newRow("kept in another folder")
        << "Song.mp3.part" << "Song.mp3" << "@/Song.cdg.part" << "@/Song.cdg" << "" << mp3 << false << "none";
    QTest::newRow("kept going back into another folder")
        << "Song.mp3.part" << "Song.mp3" << "Song.cdg.part" << "@/Song.cdg" << "" << mp3 << false << "none";
    QTest::newRow("kept a link")
        << "Song.mp3.part" << "Song.mp3" << "Song.cdg.part" << "Song.cdg" << "kept link" << mp3 << false << "none";
}

void TestKilled::journalFinishesOnlyAPartIntoItsOwnName()
{
    QFETCH(QString, part);
    QFETCH(QString, target);
    QFETCH(QString, kept);
    QFETCH(QString, keptTarget);
    QFETCH(QString, state);
    QFETCH(QStringList, blocked);
    QFETCH(bool, listed);
    QFETCH(QString, outcome);
    const QString temp = tltest::freshDir("temp");
    const QString dir = tltest::freshDir("music");
    const QString other = tltest::freshDir("elsewhere");
    const auto path = [&](const QString& name) { return name.startsWith('@') ? other + name.mid(1) : dir + "/" + name; };
    QVERIFY(QDir(dir).mkpath("sub"));
    // The user's song and, as a rip killed after the .cdg took its name leaves it, the new .cdg.
    for (const QString& name : {QString("Song.mp3"), QString("Song.cdg")}) {
        if (blocked.contains(name))
            QVERIFY(QDir(dir).mkpath(name) && writeFile(dir + "/" + name + "/inside", "the user's folder"));
        else
            QVERIFY(writeFile(dir + "/" + name, name.endsWith("mp3") ? "the user's song" : "the new graphics"));
    }
    QVERIFY(writeFile(dir + "/notes.txt", "the user's notes"));
    QVERIFY(writeFile(other + "/Song.mp3", "another song"));
    QVERIFY(writeFile(other + "/secret", "a file the link points to"));
    if (state == "link")
        QVERIFY(QFile::link(other + "/secret", path(part)));
    else
        QVERIFY(writeFile(path(part), "the new song"));
    if (state == "kept link")
        QVERIFY(QFile::link(other + "/secret", path(kept)));
    else if (!kept.isEmpty() && state != "kept gone")
        QVERIFY(writeFile(path(kept), "the earlier graphics"));
    if (state == "after")
        QVERIFY(writeFile(dir + "/Song.cdg.part", "the new graphics"));
    QByteArray finish = "finish\t" + QFile::encodeName(path(part)) + "\t" + QFile::encodeName(path(target)) + "\t"
        + QFile::encodeName(dir + "/Song.cdg.part");
    if (!kept.isEmpty())
        finish += "\t" + QFile::encodeName(path(kept)) + "\t" + QFile::encodeName(path(keptTarget));
    QByteArray journal;
    if (listed) {
        journal += QFile::encodeName(path(part)) + "\n" + QFile::encodeName(dir + "/Song.cdg.part") + "\n";
        if (!kept.isEmpty())
            journal += QFile::encodeName(path(kept)) + "\n";
    }
    QVERIFY(writeFile(temp + "/.rips-1.list", journal + finish + "\n"));
    const QMap<QString, QByteArray> before = snapshot(dir);
    const QMap<QString, QByteArray> elsewhere = snapshot(other);

    const auto claim = ApplicationStartup::claimTempFolder(temp);
    QVERIFY(claim);
    QMap<QString, QByteArray> expected = before;
    if (outcome == "finished")
        expected.insert("/Song.mp3", expected.take("/" + part));
    if (outcome == "put back")
        expected.insert("/Song.cdg", expected.take("/" + kept));
    if (listed) {
        // What did not take a name is a leftover, but for the only copy of the earlier file.
        expected.remove("/" + part);
        if (outcome != "spared")
            expected.remove("/" + kept);
    }
    QCOMPARE(snapshot(dir), expected);
    QCOMPARE(snapshot(other), elsewhere);
    QCOMPARE(QDir(temp).entryList({".rips-*"}, QDir::Files | QDir::Hidden), QStringList());
}

int main(int argc, char** argv)
{
    const bool atPutBack = argc == 5 && qstrcmp(argv[1], "--cdg-put-back-child") == 0;
    if (atPutBack || (argc == 5 && qstrcmp(argv[1], "--cdg-rip-child") == 0)) {
        QCoreApplication app(argc, argv);
        return cdgRipChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
            QString::fromLocal8Bit(argv[4]), atPutBack);
    }
    if (argc == 5 && qstrcmp(argv[1], "--rip-child") == 0) {
        QCoreApplication app(argc, argv);
        return ripChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
            QString::fromLocal8Bit(argv[4]));
    }
    tltest::isolateEnvironment();
    QCoreApplication app(argc, argv);
    TestKilled tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_killed.moc"
