// SPDX-License-Identifier: GPL-3.0-or-later
// A rip killed (-9) at its worst moments, and the next start. Killed while it writes a track: the
// unfinished track file the rip made goes, and nothing else of the user's folder changes. Killed
// between putting a CD+G track's two files in place: the pair is whole (both new) after the start.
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
// for ever once the track's .cdg has its name, before the .mp3 takes its own.
int cdgRipChild(const QString& tempFolder, const QString& dest, const QString& marker)
{
    const auto claim = ApplicationStartup::claimTempFolder(tempFolder);
    if (!claim)
        return 2;
    s_marker = marker;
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

void TestKilled::killedBetweenAPairsFilesFinishesThePair()
{
    const discimage::Disc disc = discimage::write(tltest::freshDir("disc"), "disc", {{300, true, true}});
    const QString temp = tltest::freshDir("temp");
    const QString dest = tltest::freshDir("karaoke");
    // An earlier rip of the track, which the new one replaces.
    QVERIFY(writeFile(dest + "/Track 1.mp3", "the earlier mp3"));
    QVERIFY(writeFile(dest + "/Track 1.cdg", "the earlier cdg"));
    const QString marker = tltest::freshDir("marker") + "/held";

    QProcess child;
    startHeld(&child, "--cdg-rip-child", disc.cuePath, temp, dest, marker);
    if (QTest::currentTestFailed())
        return;
    // The worst moment: the new .cdg has its name, the earlier .mp3 still has its own.
    const QByteArray cdg = readAll(dest + "/Track 1.cdg");
    QCOMPARE(cdg.size(), 300 * 96);
    QCOMPARE(readAll(dest + "/Track 1.mp3"), QByteArray("the earlier mp3"));
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(tltest::kLongWaitMs));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // The next start: the pair is the new rip's, whole, and nothing of the rip is left over.
    const auto claim = ApplicationStartup::claimTempFolder(temp);
    QVERIFY(claim);
    QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList {"Track 1.cdg", "Track 1.mp3"}));
    QCOMPARE(readAll(dest + "/Track 1.cdg"), cdg);
    const QByteArray mp3 = readAll(dest + "/Track 1.mp3");
    QVERIFY2(mp3.size() > 1000 && (mp3.startsWith("ID3") || uchar(mp3.at(0)) == 0xFF),
        qPrintable(QString("Track 1.mp3 is not the new rip's: %1 bytes, \"%2\"").arg(mp3.size()).arg(QString::fromLatin1(mp3.left(20)))));
    QCOMPARE(QDir(temp).entryList({".rips-*"}, QDir::Files | QDir::Hidden), QStringList());
}

// A journal the next start reads may have been written by anyone who can write the temporary
// folder: a line to finish a file renames only a rip's temporary file, as a regular file, into
// its own name in its own folder, and only once the file it waits for is gone.
void TestKilled::journalFinishesOnlyAPartIntoItsOwnName_data()
{
    QTest::addColumn<QString>("part");   // relative to the folder
    QTest::addColumn<QString>("target"); // "@" stands for another folder
    QTest::addColumn<bool>("afterExists");
    QTest::addColumn<bool>("partIsLink");
    QTest::addColumn<bool>("finished");
    QTest::newRow("its own name, the other file gone") << "Song.mp3.part" << "Song.mp3" << false << false << true;
    QTest::newRow("numbered temporary name") << "Song.mp3.2.part" << "Song.mp3" << false << false << true;
    QTest::newRow("the other file still there") << "Song.mp3.part" << "Song.mp3" << true << false << false;
    QTest::newRow("another name") << "Song.mp3.part" << "notes.txt" << false << false << false;
    QTest::newRow("another folder") << "Song.mp3.part" << "@/Song.mp3" << false << false << false;
    QTest::newRow("not a temporary name") << "Song.mp3.bak" << "Song.mp3" << false << false << false;
    QTest::newRow("a link") << "Song.mp3.part" << "Song.mp3" << false << true << false;
}

void TestKilled::journalFinishesOnlyAPartIntoItsOwnName()
{
    QFETCH(QString, part);
    QFETCH(QString, target);
    QFETCH(bool, afterExists);
    QFETCH(bool, partIsLink);
    QFETCH(bool, finished);
    const QString temp = tltest::freshDir("temp");
    const QString dir = tltest::freshDir("music");
    const QString other = tltest::freshDir("elsewhere");
    QVERIFY(writeFile(dir + "/Song.mp3", "the user's song"));
    QVERIFY(writeFile(dir + "/notes.txt", "the user's notes"));
    QVERIFY(writeFile(other + "/Song.mp3", "another song"));
    QVERIFY(writeFile(other + "/secret", "a file the link points to"));
    if (partIsLink)
        QVERIFY(QFile::link(other + "/secret", dir + "/" + part));
    else
        QVERIFY(writeFile(dir + "/" + part, "the new song"));
    if (afterExists)
        QVERIFY(writeFile(dir + "/Song.cdg.part", "the new graphics"));
    const QString targetPath = target.startsWith('@') ? other + target.mid(1) : dir + "/" + target;
    QVERIFY(writeFile(temp + "/.rips-1.list",
        "finish\t" + QFile::encodeName(dir + "/" + part) + "\t" + QFile::encodeName(targetPath) + "\t"
            + QFile::encodeName(dir + "/Song.cdg.part") + "\n"));
    const QMap<QString, QByteArray> before = snapshot(dir);
    const QMap<QString, QByteArray> elsewhere = snapshot(other);

    const auto claim = ApplicationStartup::claimTempFolder(temp);
    QVERIFY(claim);
    QMap<QString, QByteArray> expected = before;
    if (finished)
        expected.insert("/Song.mp3", expected.take("/" + part));
    QCOMPARE(snapshot(dir), expected);
    QCOMPARE(snapshot(other), elsewhere);
    QCOMPARE(QDir(temp).entryList({".rips-*"}, QDir::Files | QDir::Hidden), QStringList());
}

int main(int argc, char** argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--cdg-rip-child") == 0) {
        QCoreApplication app(argc, argv);
        return cdgRipChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
            QString::fromLocal8Bit(argv[4]));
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
