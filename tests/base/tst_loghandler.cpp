// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/cglobals.h"
#include "base/loghandler.h"

#include "testenv.h"
#include "waits.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QThread>

#include <vector>

// The log file: its name, one line per message with the exact prefix, the folder it settles
// on, and whole lines when many threads log at once.
class TestLogHandler : public QObject
{
    Q_OBJECT

private:
    // The settings outlive a single test and cleanup() does not empty them, so a test that depends
    // on "app_logs_folder" sets it or clears the store before it logs.
    static QSettings& store() { return *CGlobals::getInstance().settings; }

    // A new run of logging: the next message fixes a new file.
    static void freshRun()
    {
        enableLoginHandler(false);
        // Switching off alone keeps the path, as offAndOnKeepsTheFile() checks. Without this the
        // next test would go on writing to the previous test's file.
        g_logFilePath.clear();
    }

    static QStringList fileLines(const QString& path)
    {
        QFile f(path);
        // Opened without text mode, so a carriage return would stay in the line and fail the
        // comparisons. A file that cannot be opened gives an empty list, while an empty file gives
        // one empty string.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QString text = QString::fromUtf8(f.readAll());
        // Only one newline goes: "a\nb\n" gives two entries instead of three, and an extra blank
        // line at the end still shows.
        if (text.endsWith(QLatin1Char('\n')))
            text.chop(1);
        return text.split(QLatin1Char('\n'));
    }

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Tunelance")); }
    // Qt Test runs this after every test function, also when a check has ended it early, so the
    // handler never stays on for the next one.
    void cleanup() { freshRun(); }

    void fileName_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("name");
        // 7 March at 09:05:02 becomes 3_7_2025_9_5_2: month before day, no padding.
        QTest::newRow("no leading zeros") << QDateTime(QDate(2025, 3, 7), QTime(9, 5, 2)) << "log_3_7_2025_9_5_2.txt";
        QTest::newRow("two digits") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 10))
                                    << "log_12_31_2026_23_59_10.txt";
        QTest::newRow("midnight") << QDateTime(QDate(2026, 1, 1), QTime(0, 0, 0)) << "log_1_1_2026_0_0_0.txt";
    }
    void fileName()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, name);
        QCOMPARE(logFileName(time), name);
    }

    void linesAndFolder()
    {
        // With no folder stored, the handler must choose the default one and store it, which is
        // checked below.
        store().clear();
        enableLoginHandler(true);
        qDebug("hello");
        qWarning("x");
        qCritical("bad %d", 3);
        // An info message is expected to leave an empty line: the fourth entry of the list below.
        qInfo("info text");
        qDebug("%s", "Grüße ♪");
        enableLoginHandler(false);

        const QString docsLogs = CGlobals::getInstance().getDocumentsPath() + QStringLiteral("/logs");
        QCOMPARE(store().value(QStringLiteral("app_logs_folder")).toString(), docsLogs);
        QCOMPARE(QFileInfo(g_logFilePath).absolutePath(), docsLogs);
        // The anchored pattern rejects padded numbers such as 03 and limits months to 1-12, days
        // to 1-31 and hours to 0-23.
        QVERIFY(QRegularExpression(QStringLiteral("^log_([1-9]|1[0-2])_([1-9]|[12]\\d|3[01])_20\\d\\d_"
                                                  "([0-9]|1\\d|2[0-3])_([0-9]|[1-5]\\d)_([0-9]|[1-5]\\d)\\.txt$"))
                    .match(QFileInfo(g_logFilePath).fileName())
                    .hasMatch());
        QCOMPARE(fileLines(g_logFilePath),
            QStringList({QStringLiteral("Debug: hello"), QStringLiteral("Warning: x"),
                QStringLiteral("Critical: bad 3"), QString(), QStringLiteral("Debug: Grüße ♪")}));
    }

    void offAndOnKeepsTheFile()
    {
        store().setValue(QStringLiteral("app_logs_folder"), tltest::freshDir(QStringLiteral("first")));
        enableLoginHandler(true);
        qDebug("one");
        const QString first = g_logFilePath;
        enableLoginHandler(false);
        // The stored folder changes while logging is off. A handler that read it again when
        // switched on would move to a new file and fail the check of the path.
        store().setValue(QStringLiteral("app_logs_folder"), tltest::freshDir(QStringLiteral("elsewhere")));
        enableLoginHandler(true);
        qDebug("two");
        QCOMPARE(g_logFilePath, first);
        // Both lines must be there, so the second start appends. The handler is still on, so each
        // line must be readable from the file without switching off first.
        QCOMPARE(fileLines(first), QStringList({QStringLiteral("Debug: one"), QStringLiteral("Debug: two")}));
    }

    void storedFolderIsRecreated()
    {
        // Nothing in this test creates the "logs" subfolder itself.
        const QString folder = tltest::freshDir(QStringLiteral("stored")) + QStringLiteral("/logs");
        store().clear();
        store().setValue(QStringLiteral("app_logs_folder"), folder);
        enableLoginHandler(true);
        qWarning("into the stored folder");
        QCOMPARE(QFileInfo(g_logFilePath).absolutePath(), folder);
        QCOMPARE(fileLines(g_logFilePath), QStringList(QStringLiteral("Warning: into the stored folder")));
    }

    void offWritesNothing()
    {
        const QString folder = tltest::freshDir(QStringLiteral("off"));
        store().setValue(QStringLiteral("app_logs_folder"), folder);
        // The handler is not switched off here; the test relies on cleanup() having left it off.
        qDebug("to the default output");
        QVERIFY(g_logFilePath.isEmpty());
        QVERIFY(QDir(folder).entryList(QDir::Files).isEmpty());
    }

    void manyThreadsGiveWholeLines()
    {
        store().setValue(QStringLiteral("app_logs_folder"), tltest::freshDir(QStringLiteral("threads")));
        enableLoginHandler(true);
        const int threads = 8;
        const int perThread = 400;
        std::vector<QThread*> workers;
        for (int t = 0; t < threads; ++t) {
            // t is captured by value, since the loop changes it before the threads run.
            workers.push_back(QThread::create([t] {
                for (int i = 0; i < perThread; ++i)
                    qDebug("thread %d message %d", t, i);
            }));
        }
        for (QThread* w : workers)
            w->start();
        for (QThread* w : workers) {
            // A QThread must not be destroyed while it runs, so each is waited for before its
            // delete.
            QVERIFY(w->wait(tltest::kLongWaitMs));
            delete w;
        }
        enableLoginHandler(false);
        const QStringList lines = fileLines(g_logFilePath);
        // 8 threads with 400 messages make 3200 lines; a lost or split message changes the count.
        QCOMPARE(lines.size(), threads * perThread);
        // One digit is enough for threads 0 to 7; more than ten threads would need a wider
        // pattern. Text of two messages mixed in one line fails the match.
        static const QRegularExpression whole(QStringLiteral("^Debug: thread \\d message \\d+$"));
        for (const QString& l : lines)
            QVERIFY2(whole.match(l).hasMatch(), qPrintable(l));
    }

    void noUsableFolderWritesNothingAtRoot()
    {
        // A home whose Documents cannot exist: no logs folder, no temporary folder.
        tltest::HomeIsAFile home(QStringLiteral("nohome"));
        QVERIFY(home.isSet());
        store().clear();
        enableLoginHandler(true);
        qDebug("nowhere to go");
        // Switched off before the home comes back, so that no later message can fix a file and
        // spoil the check for an empty path.
        enableLoginHandler(false);
        home.restore();
        QVERIFY(g_logFilePath.isEmpty());
        QVERIFY(!store().contains(QStringLiteral("app_logs_folder")));
        // An empty folder name joined with "/" and the file name would point to the root folder.
        QVERIFY(QDir::root().entryList({QStringLiteral("log_*.txt")}, QDir::Files).isEmpty());
    }
};

TL_QTEST_CORE_MAIN(TestLogHandler)
#include "tst_loghandler.moc"
