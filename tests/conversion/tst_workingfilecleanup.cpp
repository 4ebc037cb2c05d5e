// SPDX-License-Identifier: GPL-3.0-or-later
// Working files of instances that did not end by a quit: SIGTERM and SIGINT end the program as a
// quit does, and working files that no running instance owns are removed at the next start,
// while those a running instance may own and every other file stay.
#include "program/applicationstartup.h"
#include "testenv.h"
#include "waits.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <csignal>
#include <cstdio>

namespace {

bool touch(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}

const QString kHash = QStringLiteral("0123456789abcdef0123456789abcdef");

// Files an instance leaves in the temporary folder: the working pairs of a conversion and of an
// export, and files that are no working files at all.
const QStringList kWorkingFiles = {kHash + "_v.mpg", kHash + "_v.idx", kHash + "_a.wav", kHash + "_av.mpg",
    kHash + "_tv.mpg", kHash + "_tv.idx", kHash + "_ta.wav"};
// The folder a karaoke zip is extracted into, with the pair inside.
const QString kZipFolder = kHash + "_z";
const QStringList kOtherFiles = {"recent.lst", "tunelance.log", "song_a.wav", kHash + ".wav", "notes.txt"};

// Runs this test program as a second instance that claims folder and waits; returns once it
// has made its claim.
bool startInstance(QProcess& process, const QString& folder)
{
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments({"--instance", folder});
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    if (!process.waitForStarted(tltest::kLongWaitMs))
        return false;
    QByteArray out;
    while (!out.contains("claimed\n")) {
        if (!process.waitForReadyRead(tltest::kLongWaitMs))
            return false;
        out += process.readAllStandardOutput();
    }
    return true;
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class TestWorkingFileCleanup : public QObject
{
    Q_OBJECT

    QString prepared(const QString& name)
    {
        const QString folder = tltest::freshDir(name);
        for (const QString& f : kWorkingFiles + kOtherFiles)
            if (!touch(folder + "/" + f))
                return QString();
        if (!QDir(folder).mkdir(kZipFolder) || !touch(folder + "/" + kZipFolder + "/song.mp3"))
            return QString();
        return folder;
    }

private slots:
    void workingFileNames()
    {
        for (const QString& f : kWorkingFiles + QStringList {kZipFolder})
            QVERIFY2(ApplicationStartup::isWorkingFileName(f), qPrintable(f));
        for (const QString& f : kOtherFiles + QStringList {kHash.toUpper() + "_a.wav", kHash + "_a.wav.part"})
            QVERIFY2(!ApplicationStartup::isWorkingFileName(f), qPrintable(f));
    }

    void filesOfAnEndedInstanceGo()
    {
        const QString folder = prepared("ended");
        QVERIFY(!folder.isEmpty());
        // An instance killed without a chance to clean up leaves its claim behind.
        QProcess killed;
        QVERIFY(startInstance(killed, folder));
        const qint64 killedPid = killed.processId();
        killed.kill();
        QVERIFY(killed.waitForFinished(tltest::kLongWaitMs));
        QVERIFY2(filesIn(folder).contains(".instance-" + QString::number(killedPid) + ".lock"),
            qPrintable(filesIn(folder).join(' ')));

        auto claim = ApplicationStartup::claimTempFolder(folder);
        QVERIFY(claim);
        const QString ownClaim = ".instance-" + QString::number(QCoreApplication::applicationPid()) + ".lock";
        QStringList expected = kOtherFiles + QStringList {ownClaim};
        expected.sort();
        QCOMPARE(filesIn(folder), expected);
        QVERIFY(!QFileInfo::exists(folder + "/" + kZipFolder));
        // The claim goes with the instance that made it.
        claim.reset();
        QStringList others = kOtherFiles;
        others.sort();
        QCOMPARE(filesIn(folder), others);
    }

    void filesARunningInstanceMayOwnStay()
    {
        const QString folder = prepared("running");
        QVERIFY(!folder.isEmpty());
        QProcess running;
        QVERIFY(startInstance(running, folder));
        const auto stop = qScopeGuard([&running] {
            running.kill();
            running.waitForFinished(tltest::kLongWaitMs);
        });
        const QStringList before = filesIn(folder);
        auto claim = ApplicationStartup::claimTempFolder(folder);
        QVERIFY(claim);
        QStringList expected
            = before + QStringList {".instance-" + QString::number(QCoreApplication::applicationPid()) + ".lock"};
        expected.sort();
        QCOMPARE(filesIn(folder), expected);
    }

    void terminationSignalsEndTheProgramAsAQuitDoes_data()
    {
        QTest::addColumn<bool>("interrupt");
        QTest::newRow("SIGTERM") << false;
        QTest::newRow("SIGINT") << true;
    }

    void terminationSignalsEndTheProgramAsAQuitDoes()
    {
        QFETCH(bool, interrupt);
        const QString folder = tltest::freshDir(interrupt ? "sigint" : "sigterm");
        QProcess instance;
        QVERIFY(startInstance(instance, folder));
        QCOMPARE(filesIn(folder), QStringList {".instance-" + QString::number(instance.processId()) + ".lock"});
        if (interrupt)
            ::kill(pid_t(instance.processId()), SIGINT);
        else
            instance.terminate(); // SIGTERM
        QVERIFY(instance.waitForFinished(tltest::kLongWaitMs));
        // It left its event loop and ended normally: the quit handling ran and the claim is gone.
        QCOMPARE(instance.exitStatus(), QProcess::NormalExit);
        QCOMPARE(instance.exitCode(), 0);
        QVERIFY2(instance.readAllStandardOutput().contains("quit handled\n"), "the quit handling did not run");
        QVERIFY2(filesIn(folder).isEmpty(), qPrintable(filesIn(folder).join(' ')));
    }
};

// "--instance <folder>": a stand-in for a running program that claims folder, reports it, and
// runs until it is told to quit.
static int runInstance(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto claim = ApplicationStartup::claimTempFolder(QString::fromLocal8Bit(argv[2]));
    if (!claim)
        return 2;
    ApplicationStartup::quitOnTerminationSignals();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
        std::fputs("quit handled\n", stdout);
        std::fflush(stdout);
    });
    std::fputs("claimed\n", stdout);
    std::fflush(stdout);
    return app.exec();
}

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--instance") == 0)
        return runInstance(argc, argv);
    tltest::isolateEnvironment();
    QCoreApplication app(argc, argv);
    TestWorkingFileCleanup tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_workingfilecleanup.moc"
