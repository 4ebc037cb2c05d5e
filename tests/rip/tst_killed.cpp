// SPDX-License-Identifier: GPL-3.0-or-later
// A rip killed (-9) while it writes a track, and the next start: the unfinished track file the rip
// made goes, and nothing else of the user's folder changes. The rip runs in a child process (this
// program started again with "--rip-child"), as the real program's start-up claims its folder.
#include "discimage.h"
#include "testenv.h"
#include "waits.h"

#include "platform/cd/cddiscsource.h"
#include "program/applicationstartup.h"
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

} // namespace

class TestKilled : public QObject
{
    Q_OBJECT

private slots:
    void killedRipLeavesOnlyTheUsersFiles();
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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TUNELANCE_CD_SOURCE", disc.cuePath);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--rip-child", temp, dest, marker});
    QVERIFY(child.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(marker).size() > 0 || child.state() == QProcess::NotRunning, tltest::kLongWaitMs);
    QVERIFY2(child.state() == QProcess::Running, qPrintable(QString("the child ended with %1").arg(child.exitCode())));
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

int main(int argc, char** argv)
{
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
