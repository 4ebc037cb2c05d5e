// SPDX-License-Identifier: GPL-3.0-or-later
// Showing a folder in the file browser: through xdg-open when there is one, whose exit status
// tells whether it worked, else through Qt's own way; every failure says so and names the folder.
// The launchers are small scripts of the test's own, found through PATH.
#include "testenv.h"
#include "waits.h"

#include "app/ui/folderopener.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QtTest>

// Receives the URLs that Qt's own way hands out.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

class TestFolderOpener : public QObject
{
    Q_OBJECT

    QString m_bin;
    QByteArray m_path;

    // The message boxes up now, their texts.
    static QStringList boxes()
    {
        QStringList out;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                out << box->text();
        }
        return out;
    }
    static void closeBoxes()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w))
                box->close();
        }
        QApplication::processEvents();
    }
    // An xdg-open that writes its argument to a file beside it and ends with code.
    void writeLauncher(int code)
    {
        QFile script(m_bin + QStringLiteral("/xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1/opened'\nexit %2\n").arg(m_bin).arg(code).toUtf8());
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

private slots:
    void initTestCase()
    {
        m_bin = tltest::freshDir(QStringLiteral("launchers"));
        m_path = qgetenv("PATH");
        // Only the test's own launchers, and no browser from the environment for Qt to take.
        qputenv("PATH", m_bin.toLocal8Bit());
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
    }
    void cleanupTestCase() { qputenv("PATH", m_path); }
    void cleanup()
    {
        closeBoxes();
        QFile::remove(m_bin + QStringLiteral("/xdg-open"));
        QFile::remove(m_bin + QStringLiteral("/opened"));
    }

    // The launcher's outcome, and what the user is told.
    void launcherOutcome_data()
    {
        QTest::addColumn<int>("launcher"); // -1: none installed, else its exit code
        QTest::addColumn<bool>("told");
        QTest::addColumn<QString>("reason");
        QTest::newRow("xdg-open shows it") << 0 << false << QString();
        QTest::newRow("xdg-open finds no file browser (exit 3)") << 3 << true << QStringLiteral("exit code 3");
        QTest::newRow("xdg-open fails (exit 1)") << 1 << true << QStringLiteral("exit code 1");
        QTest::newRow("no xdg-open, nothing else") << -1 << true << QStringLiteral("xdg-open is not installed");
    }
    void launcherOutcome()
    {
        QFETCH(int, launcher);
        QFETCH(bool, told);
        QFETCH(QString, reason);
        if (launcher >= 0)
            writeLauncher(launcher);
        if (QTest::currentTestFailed())
            return;
        // A folder whose name a URL would mangle.
        const QString folder = tltest::freshDir(QStringLiteral("logs #1 50%"));
        QWidget parent;
        const QPointer<FolderOpener> opener = FolderOpener::open(&parent, folder, QStringLiteral("The log folder"));
        // It goes once the launcher has ended and, on a failure, the user has been told.
        QTRY_VERIFY_WITH_TIMEOUT(opener.isNull(), tltest::kLongWaitMs);
        if (launcher >= 0) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_bin + QStringLiteral("/opened")), tltest::kLongWaitMs);
            QFile opened(m_bin + QStringLiteral("/opened"));
            QVERIFY(opened.open(QIODevice::ReadOnly));
            QCOMPARE(QUrl(QString::fromUtf8(opened.readAll())).toLocalFile(), folder);
        }
        const QString text = boxes().join(QLatin1Char('\n'));
        if (told) {
            QVERIFY2(text.contains(QStringLiteral("The log folder cannot be shown")) && text.contains(folder)
                    && text.contains(reason),
                qPrintable(text));
        } else {
            QVERIFY2(text.isEmpty(), qPrintable(text));
        }
    }

    // Without xdg-open, a URL handler of Qt's (what a desktop's own launcher or the program's
    // tests install) takes the folder, and nobody is told anything.
    void withoutXdgOpenQtsWayIsTaken()
    {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        const QString folder = tltest::freshDir(QStringLiteral("logs"));
        QWidget parent;
        FolderOpener::open(&parent, folder, QStringLiteral("The log folder"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(catcher.urls.size(), 1);
        QCOMPARE(catcher.urls[0].toLocalFile(), folder);
        QApplication::processEvents();
        QVERIFY(boxes().isEmpty());
    }
};

TL_QTEST_GUI_MAIN(TestFolderOpener)
#include "tst_folderopener.moc"
