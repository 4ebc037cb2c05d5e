// SPDX-License-Identifier: GPL-3.0-or-later
// Quitting the application during a playlist import: the import returns at once, with its
// worker still held, and the playlist file stays byte for byte as it was. Once quitting, a
// playlist read returns at once without changing the window, while a save the user asked for
// is still written. A program of its own: once the application has been told to quit, no
// event loop of this process runs again.

#include "base/cglobals.h"
#include "playlist/playlistimport.h"
#include "playlist/splfile.h"
#include "playlist/ui/playlistdialog.h"
#include "importfixtures.h"
#include "playlistfixtures.h"
#include "testenv.h"

#include <QSettings>
#include <QTimer>

#include <memory>

using pltest::ImportGate;
using pltest::ModalDialogs;
using Stage = PlayListImportJob::Stage;

class TestPlayListImportQuit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }

    // Held while resolving: the quit cancels the import and nothing replaces the file.
    void quitDuringImport()
    {
        const QString dir = tltest::freshDir("playlistimportquit");
        QStringList entries;
        for (int n = 0; n < 300; ++n) {
            entries << pltest::songPath(dir + "/media", n);
            pltest::writeFile(entries.last(), "x");
        }
        const QString wpl = dir + "/list.wpl";
        pltest::writeFile(wpl, pltest::wplList(entries));
        const QString open = dir + "/open.spl";
        QVERIFY(SplFile::write(open, {entries.at(7)}));
        const QByteArray before = pltest::readFile(open);
        CGlobals::getInstance().settings->setValue("app_pl_folder", dir);
        CGlobals::getInstance().setPlayListPath(open);

        PlayListDialog w;
        bool guiRanWhileHeld = false;
        std::unique_ptr<ImportGate> gate(new ImportGate(Stage::Resolving, 100, this, [&]() {
            guiRanWhileHeld = gate->holding();
            QCoreApplication::quit();
        }));
        ModalDialogs dialogs;
        dialogs.chooseFile("Select Source File...", wpl);
        const QString result = w.importPlayList(nullptr);
        const bool stillHeld = gate->holding();
        PL_VERIFY_DIALOGS(dialogs);
        QCOMPARE(result, QString());
        QVERIFY2(gate->reached(), "the worker never reached the point it is held at");
        QVERIFY2(guiRanWhileHeld, "the GUI thread processed nothing while the worker was held");
        QVERIFY2(stillHeld, "the import waited for its worker before returning");
        QCOMPARE(PlayListImportJob::runningWorkers(), 1);
        gate->release();
        QVERIFY2(PlayListImportJob::waitForWorkers(60000), "the cancelled worker did not end");
        QCOMPARE(pltest::readFile(open), before);
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList({"list.wpl", "open.spl"}));
    }

    // After the quit, a save the user asked for is still written; a read returns at once and
    // the window keeps its playlist.
    void quitKeepsTheSave()
    {
        // The application's loop runs once more and ends, which leaves the quit of the test
        // before behind, so this window reads its playlist as it does while the program runs.
        QTimer::singleShot(0, qApp, []() { QCoreApplication::exit(0); });
        QCoreApplication::exec();

        const QString dir = tltest::freshDir("playlistquitsave");
        QStringList entries;
        for (int n = 0; n < 3000; ++n)
            entries << QString("/big/%1.mp3").arg(n);
        const QString path = dir + "/kept.spl";
        const QString other = dir + "/other.spl";
        QVERIFY(SplFile::write(path, entries));
        QVERIFY(SplFile::write(other, {"/m/other.mp3"}));
        PlayListDialog w;
        w.selectPlayList(path);
        QCOMPARE(w.currentPlayListPath(), path);
        w.onDroppedFile("/m/added.mp3");

        QCoreApplication::quit();
        w.onSaveBtnclicked(false);
        QCOMPARE(SplFile::read(path), entries + QStringList {"/m/added.mp3"});
        w.selectPlayList(other);
        QCOMPARE(w.currentPlayListPath(), path);
        QCOMPARE(CGlobals::getInstance().playListPath(), path);
        QVERIFY2(PlayListFileJob::waitForWorkers(60000), "a worker is still running");
    }
};

TL_QTEST_GUI_MAIN(TestPlayListImportQuit)
#include "test_playlistimportquit.moc"
