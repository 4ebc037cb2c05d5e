// SPDX-License-Identifier: GPL-3.0-or-later
// The playlist window, its list view and the import, with a stand-in main view that holds
// the playlist panel and a stand-in player that counts the panel's button reports.

#include "base/cglobals.h"
#include "app/ui/quickwidget.h"
#include "playlist/ui/playlistdialog.h"
#include "playlist/ui/playlistmodel.h"
#include "playlist/ui/playlistview.h"
#include "playlist/splfile.h"
#include "filesizelimit.h"
#include "importfixtures.h"
#include "playlistfixtures.h"
#include "readonlyfolder.h"
#include "testenv.h"
#include "../player/mainview.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>

#include <csignal>
#include <cstdio>
#include <memory>

using pltest::ModalDialogs;
using pltest::writeFile;

class FakePlayer : public QObject
{
    Q_OBJECT
public:
    QList<int> calls;
public slots:
    void onPlayListBtnChecked(int state) { calls.append(state); }
};

// The list view with its drop handling reachable: offscreen Qt delivers drop events only to the
// target of a running drag, which a test cannot start.
class ProbeView : public PlayListView
{
public:
    using PlayListView::dropEvent;
};

class TestPlayListWindow : public QObject
{
    Q_OBJECT

private:
    QString m_dir;
    FakePlayer m_player;
    std::unique_ptr<QuickWidget> m_main;
    QObject* m_panel = nullptr;
    std::unique_ptr<ModalDialogs> m_unplanned;

    std::unique_ptr<PlayListDialog> newWindow() { return std::make_unique<PlayListDialog>(nullptr, &m_player); }
    static PlayListView* view(PlayListDialog& w) { return w.findChild<PlayListView*>("m_listView"); }
    static QStringList names(PlayListDialog& w) { return pltest::shownNames(view(w)->model()); }
    QString spl(const QString& name, const QStringList& paths)
    {
        const QString path = m_dir + "/" + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        SplFile::write(path, paths);
        return path;
    }
    QObject* panelChild(const char* name) const { return m_panel->findChild<QObject*>(name); }
    // A song file that exists: "<dir>/songs/<n>.mp3".
    QString song(int n) const
    {
        const QString path = m_dir + QString("/songs/%1.mp3").arg(n);
        if (!QFileInfo::exists(path))
            writeFile(path, "x");
        return path;
    }
    static void drop(ProbeView* v, QMimeData* data, const QPoint& pos)
    {
        QDropEvent event(pos, Qt::MoveAction | Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        v->dropEvent(&event);
    }
    // Import fixtures: media files, an iTunes library, a WPL and an SPL source under src/.
    QString m_one, m_two, m_mySong, m_next;
    void makeSources()
    {
        const QString media = m_dir + "/media";
        m_one = media + "/one.mp3";
        m_two = media + "/two.mp3";
        m_mySong = media + "/My Song.mp3";
        m_next = m_dir + "/src/next.mp3";
        for (const QString& f : {m_one, m_two, m_mySong, m_next})
            writeFile(f, "x");
        writeFile(m_dir + "/src/Library.xml",
            pltest::iTunesLibrary({{"1", "file://localhost" + QString(QUrl::toPercentEncoding(m_mySong, "/"))},
                                      {"2", "file://" + m_one}, {"3", QString()}, {"4", "file:///no/such.mp3"}},
                {{"Library", {"1", "2"}}, {"Music", {"2"}}, {"Mine", {"1", "2", "3", "4", "2"}}}));
        writeFile(m_dir + "/src/list.wpl",
            ("<?wpl version=\"1.0\"?><smil><head><title>t</title></head><body><seq>"
             "<media src=\"next.mp3\"/><media src=\"..\\media\\two.mp3\"/><media src=\"\"/>"
             "<media src=\"/no/such.mp3\"/><media src=\""
                + m_one + "\"/></seq></body></smil>")
                .toUtf8());
        SplFile::write(m_dir + "/src/extra.spl", {"/raw/never.mp3", m_one});
        writeFile(m_dir + "/src/noext", "x");
    }
    // The titles of the dialogs the window runs.
    static QString saveQuestion() { return QStringLiteral("Save PlayList"); }
    static QString saveText(const QString& name) { return "Do you want to save changes to: " + name + "?"; }
    static QString importTitle() { return QStringLiteral("Select Source File..."); }

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(qml);
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        // A write past the file-size limit fails as on a full disk instead of ending the test.
        std::signal(SIGXFSZ, SIG_IGN);
        m_dir = tltest::freshDir("playlist");
        playerfix::startMainView(m_main);
        CGlobals::getInstance().settings->setValue("app_pl_folder", m_dir + "/pl");
        QDir().mkpath(m_dir + "/pl");
        m_panel = m_main->rootObject()->findChild<QObject*>("m_palyListPanel");
        QVERIFY2(m_panel, "the main view holds no playlist panel");
        QVERIFY2(panelChild("playListText"), "the panel has no playListText");
        QVERIFY2(panelChild("playListMinimizeBtn"), "the panel has no playListMinimizeBtn");
        QCOMPARE(m_panel->property("visible").toBool(), false);
        makeSources();
    }

    void cleanupTestCase() { playerfix::stopMainView(m_main); }

    void init()
    {
        CGlobals::getInstance().setPlayListPath(QString());
        m_player.calls.clear();
        // Takes every modal dialog a test did not plan for, so none waits for a human.
        m_unplanned.reset(new ModalDialogs);
    }

    void cleanup()
    {
        PL_VERIFY_DIALOGS(*m_unplanned);
        m_unplanned.reset();
    }

    void viewDropsMediaFiles_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("upper-case extension")
            << QList<QUrl> {QUrl::fromLocalFile("/m/Song.MP3")} << QStringList {"/m/Song.MP3"};
        QTest::newRow("dat, folder and web address") << QList<QUrl> {QUrl::fromLocalFile("/m/v.dat"),
            QUrl::fromLocalFile("/m/folder"), QUrl("http://host/a.mp3")}
                                                     << QStringList();
        QTest::newRow("three in order") << QList<QUrl> {QUrl::fromLocalFile("/m/c.wav"),
            QUrl::fromLocalFile("/m/a.zip"), QUrl::fromLocalFile("/m/b.cdg")}
                                        << QStringList {"/m/c.wav", "/m/a.zip", "/m/b.cdg"};
    }
    void viewDropsMediaFiles()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QStringList, expected);
        ProbeView v;
        QSignalSpy dropped(&v, &PlayListView::sigDroppedFile);
        QSignalSpy moved(&v, &PlayListView::sigItemMoved);
        QMimeData data;
        data.setUrls(urls);
        drop(&v, &data, QPoint(5, 5));
        QStringList got;
        for (const QList<QVariant>& args : qAsConst(dropped))
            got << args.at(0).toString();
        QCOMPARE(got, expected);
        // A file drop schedules no move report (a row drop reports 200 ms later).
        QVERIFY2(pltest::runTimersStartedBefore(500), "the event loop did not run the timers");
        QCOMPARE(moved.count(), 0);
    }

    // A row dragged below the last row moves to the end of the model; the move is reported
    // once, 200 ms later, and nothing counts as a dropped file.
    void viewMovesDraggedRow()
    {
        ProbeView v;
        PlayListModel model;
        model.setStringList({"a", "b", "c"});
        v.setModel(&model);
        v.resize(200, 200);
        v.show();
        QVERIFY2(QTest::qWaitForWindowExposed(&v, 30000), "the list view was never exposed");
        QCOMPARE(model.flags(model.index(0, 0)), Qt::ItemFlags(37));
        QCOMPARE(model.flags(QModelIndex()), Qt::ItemFlags(37));
        QSignalSpy dropped(&v, &PlayListView::sigDroppedFile);
        QSignalSpy moved(&v, &PlayListView::sigItemMoved);
        std::unique_ptr<QMimeData> data(model.mimeData({model.index(0, 0)}));
        drop(&v, data.get(), v.visualRect(model.index(2, 0)).center() + QPoint(0, 2));
        QCOMPARE(pltest::shownNames(&model), (QStringList {"b", "c", "a"}));
        QCOMPARE(v.currentIndex().row(), 2);
        QCOMPARE(moved.count(), 0);
        // Every report the drop scheduled has fired once the marker has.
        QVERIFY2(pltest::runTimersStartedBefore(500), "the event loop did not run the timers");
        QCOMPARE(moved.count(), 1);
        QCOMPARE(dropped.count(), 0);
        // Dropped above the first row: to the front.
        data.reset(model.mimeData({model.index(2, 0)}));
        drop(&v, data.get(), v.visualRect(model.index(0, 0)).center() - QPoint(0, 2));
        QCOMPARE(pltest::shownNames(&model), (QStringList {"a", "b", "c"}));
    }

    // The entries follow the model's rows when a row is moved, also when two share a name.
    void reorderFollowsRows()
    {
        const QString path = spl("move.spl", {"/x/a.mp3", "/y/a.mp3", "/z/b.mp3"});
        auto w = newWindow();
        w->selectPlayList(path);
        PlayListView* v = view(*w);
        QVERIFY(v->model()->moveRow(QModelIndex(), 0, QModelIndex(), 3));
        v->onItemMoved();
        QCOMPARE(names(*w), (QStringList {"a.mp3", "b.mp3", "a.mp3"}));
        w->onSaveBtnclicked(false);
        QCOMPARE(SplFile::read(path), (QStringList {"/y/a.mp3", "/z/b.mp3", "/x/a.mp3"}));
        QVERIFY(v->model()->moveRow(QModelIndex(), 2, QModelIndex(), 0));
        ModalDialogs dialogs; // the move marked the list modified
        dialogs.box(saveQuestion(), saveText("move.spl"), QMessageBox::No);
        w->reject();
        PL_VERIFY_DIALOGS(dialogs);
    }

    // The files chosen at once are checked against the list and against the ones chosen
    // before them.
    void addFollowsPairRule_data()
    {
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("mp3 after cdg") << "song.cdg" << QStringList {"song.mp3"} << QStringList {"song.cdg"};
        QTest::newRow("avi after cdg") << "song.cdg" << QStringList {"song.avi"} << QStringList {"song.cdg"};
        QTest::newRow("cdg after mp3") << "song.mp3" << QStringList {"song.cdg"} << QStringList {"song.mp3"};
        QTest::newRow("wav after mp3") << "song.mp3" << QStringList {"song.wav"}
                                       << QStringList {"song.mp3", "song.wav"};
        QTest::newRow("mp3 after CDG") << "song.CDG" << QStringList {"song.mp3"} << QStringList {"song.CDG"};
        QTest::newRow("base differs in case")
            << "song.cdg" << QStringList {"Song.mp3"} << QStringList {"song.cdg", "Song.mp3"};
        QTest::newRow("same path") << "song.mp3" << QStringList {"song.mp3"} << QStringList {"song.mp3"};
        QTest::newRow("cdg and mp3 chosen together")
            << "other.mp3" << QStringList {"song.mp3", "song.cdg"} << QStringList {"other.mp3", "song.mp3"};
        QTest::newRow("listed one among the chosen")
            << "a.mp3" << QStringList {"a.mp3", "b.mp3", "a.wav"} << QStringList {"a.mp3", "b.mp3", "a.wav"};
        QTest::newRow("two chosen against a cdg")
            << "song.cdg" << QStringList {"Song.mp3", "song.wav"} << QStringList {"song.cdg", "Song.mp3"};
    }
    void addFollowsPairRule()
    {
        QFETCH(QString, listed);
        QFETCH(QStringList, added);
        QFETCH(QStringList, shown);
        const QString dir = m_dir + "/pair";
        writeFile(dir + "/" + listed, "x");
        QStringList chosen;
        for (const QString& name : added) {
            writeFile(dir + "/" + name, "x");
            chosen << dir + "/" + name;
        }
        auto w = newWindow();
        w->selectPlayList(spl("pair.spl", {}));
        w->onDroppedFile(dir + "/" + listed);
        ModalDialogs dialogs;
        dialogs.chooseFiles("Open Media File", chosen);
        w->onAddBtnClicked(false);
        PL_VERIFY_DIALOGS(dialogs);
        QCOMPARE(names(*w), shown);
    }

    // A drop skips the pair rule, so the same path can be listed twice; it marks the list
    // modified. Delete needs a current row.
    void dropAndDelete()
    {
        const QString path = spl("drop.spl", {"/m/a.mp3"});
        auto w = newWindow();
        w->selectPlayList(path);
        w->onDeleteBtnClicked(false);
        QCOMPARE(names(*w).size(), 1);
        {
            ModalDialogs none; // nothing was modified: no question
            w->reject();
            PL_VERIFY_DIALOGS(none);
        }
        w->selectPlayList(path);
        w->onDroppedFile("/m/a.mp3");
        w->onDroppedFile(QString());
        QCOMPARE(names(*w), (QStringList {"a.mp3", "a.mp3"}));
        view(*w)->setCurrentIndex(view(*w)->model()->index(0, 0));
        w->onDeleteBtnClicked(false);
        QCOMPARE(names(*w).size(), 1);
        ModalDialogs dialogs;
        dialogs.box(saveQuestion(), saveText("drop.spl"), QMessageBox::Yes);
        w->reject();
        PL_VERIFY_DIALOGS(dialogs);
        QCOMPARE(SplFile::read(path), QStringList {"/m/a.mp3"});
    }

    void continuousPlay()
    {
        auto w = newWindow();
        w->selectPlayList(spl("cont.spl", {}));
        QSignalSpy opened(w.get(), &PlayListDialog::sigOpenMediafile);
        auto* continuous = w->findChild<QPushButton*>("m_pushButtonContinuous");
        auto* random = w->findChild<QPushButton*>("m_pushButtonRandom");
        QCOMPARE(continuous->isChecked(), false);
        QCOMPARE(random->isChecked(), false);
        continuous->click();
        w->onPlayFileFinished(); // empty list: nothing, and the row is back at 0
        QCOMPARE(opened.count(), 0);
        for (int i = 0; i < 3; ++i)
            w->onDroppedFile(song(i));
        QStringList got;
        for (int i = 0; i < 4; ++i) {
            w->onPlayFileFinished();
            got << opened.last().at(0).toString();
        }
        QCOMPARE(got, (QStringList {song(1), song(2), song(0), song(1)}));
        QCOMPARE(view(*w)->currentIndex().row(), 1);
        // A double click sets the row the advance starts from.
        w->onItemDoubleClicked(view(*w)->model()->index(2, 0));
        QCOMPARE(opened.last().at(0).toString(), song(2));
        w->onPlayFileFinished();
        QCOMPARE(opened.last().at(0).toString(), song(0));
        w->onItemDoubleClicked(QModelIndex());
        QCOMPARE(opened.count(), 6);

        random->click();
        QCOMPARE(random->isChecked(), true);
        QCOMPARE(continuous->isChecked(), false);
        continuous->click();
        QCOMPARE(continuous->isChecked(), true);
        QCOMPARE(random->isChecked(), false);
        continuous->click();
        QCOMPARE(continuous->isChecked(), false);
        QCOMPARE(random->isChecked(), false);
        w->onPlayFileFinished(); // no mode: nothing
        QCOMPARE(opened.count(), 6);
    }

    void randomPlay_data()
    {
        QTest::addColumn<int>("entries");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("five") << 5;
    }
    void randomPlay()
    {
        QFETCH(int, entries);
        auto w = newWindow();
        w->selectPlayList(spl("random.spl", {}));
        for (int i = 0; i < entries; ++i)
            w->onDroppedFile(song(i));
        w->findChild<QPushButton*>("m_pushButtonRandom")->click();
        QSignalSpy opened(w.get(), &PlayListDialog::sigOpenMediafile);
        QString previous = song(0);
        for (int i = 0; i < 20; ++i) {
            w->onPlayFileFinished();
            if (entries == 0) {
                QCOMPARE(opened.count(), 0);
                continue;
            }
            const QString now = opened.last().at(0).toString();
            if (entries == 1)
                QCOMPARE(now, song(0));
            else
                QVERIFY2(now != previous, qPrintable("the same entry twice in a row: " + now));
            QCOMPARE(view(*w)->currentIndex().row(), QFileInfo(now).completeBaseName().toInt());
            previous = now;
        }
    }

    void closeAsksToSave_data()
    {
        QTest::addColumn<int>("button");
        QTest::newRow("no") << int(QMessageBox::No);
        QTest::newRow("yes") << int(QMessageBox::Yes);
    }
    void closeAsksToSave()
    {
        QFETCH(int, button);
        const QString path = spl("close.spl", {"/m/a.mp3"});
        auto w = newWindow();
        w->selectPlayList(path);
        QCOMPARE(m_panel->property("visible").toBool(), true);
        w->onDroppedFile("/m/b.mp3");
        ModalDialogs dialogs;
        dialogs.box(saveQuestion(), saveText("close.spl"), QMessageBox::StandardButton(button));
        w->reject();
        PL_VERIFY_DIALOGS(dialogs);
        QCOMPARE(SplFile::read(path),
            button == QMessageBox::Yes ? (QStringList {"/m/a.mp3", "/m/b.mp3"}) : QStringList {"/m/a.mp3"});
        QCOMPARE(CGlobals::getInstance().playListPath(), QString());
        QCOMPARE(m_panel->property("visible").toBool(), false);
    }

    void loadingTheOpenPathKeepsEntries()
    {
        const QString path = spl("same.spl", {"/m/a.mp3"});
        auto w = newWindow();
        w->selectPlayList(path);
        w->onDroppedFile("/m/b.mp3");
        SplFile::write(path, {"/m/c.mp3"});
        {
            ModalDialogs none; // the open path again: nothing to ask, nothing reloaded
            w->selectPlayList(path);
            PL_VERIFY_DIALOGS(none);
        }
        QCOMPARE(names(*w), (QStringList {"a.mp3", "b.mp3"}));
        // Another path offers to save the modified entries first; a file that cannot be read
        // leaves the entries shown.
        ModalDialogs dialogs;
        dialogs.box(saveQuestion(), saveText("same.spl"), QMessageBox::No)
            .box("Error", "The playlist " + m_dir + "/no such.spl cannot be read: No such file or directory.",
                QMessageBox::Ok);
        w->selectPlayList(m_dir + "/no such.spl");
        PL_VERIFY_DIALOGS(dialogs);
        QCOMPARE(names(*w), (QStringList {"a.mp3", "b.mp3"}));
        QCOMPARE(SplFile::read(path), QStringList {"/m/c.mp3"});
        QCOMPARE(CGlobals::getInstance().playListPath(), QString());
    }

    // A playlist is read on a worker. While the worker is held the GUI thread goes on, the window
    // keeps showing the list it showed, and a progress window says how far the read is. Released,
    // the new list shows; cancelled (the progress window's button, Escape, closing the playlist
    // window) the window shows what it showed; a newer open supersedes the held read.
    void openReadsOnAWorker_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("released") << "release";
        QTest::newRow("cancel button") << "button";
        QTest::newRow("escape") << "escape";
        QTest::newRow("window closed") << "close";
        QTest::newRow("newer open") << "newer";
    }
    void openReadsOnAWorker()
    {
        QFETCH(QString, how);
        QStringList large;
        for (int i = 0; i < 3000; ++i)
            large << QString("/big/%1.mp3").arg(i);
        const QString shownPath = spl("shown.spl", {"/m/a.mp3", "/m/b.mp3"});
        const QString largePath = spl("large.spl", large);
        const QString newerPath = spl("newer.spl", {"/m/n.mp3"});
        auto w = newWindow();
        w->selectPlayList(shownPath);

        bool guiRanWhileHeld = false;
        QStringList namesWhileHeld;
        QString titleWhileHeld;
        QString progressText;
        bool progressShown = false;
        std::unique_ptr<pltest::FileJobGate> gate;
        gate.reset(new pltest::FileJobGate(PlayListFileJob::Stage::Reading, 1024, this, [&]() {
            guiRanWhileHeld = gate->holding();
            namesWhileHeld = names(*w);
            titleWhileHeld = w->windowTitle();
            pltest::whenProgressShows(
                this,
                [&](QWidget* progress) {
                    progressShown = progress != nullptr;
                    auto* text = progress ? progress->findChild<QLabel*>("playListProgressText") : nullptr;
                    if (text)
                        progressText = text->text();
                    auto* cancel = progress ? progress->findChild<QPushButton*>("playListProgressCancel") : nullptr;
                    if (how == "release" || !progress) {
                        gate->release();
                    } else if (how == "button" && cancel) {
                        cancel->click();
                    } else if (how == "escape") {
                        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                        QApplication::sendEvent(progress, &escape);
                    } else if (how == "close") {
                        w->reject();
                    } else if (how == "newer") {
                        w->selectPlayList(newerPath);
                    }
                },
                60000, "playListProgress");
        }));
        w->selectPlayList(largePath);
        const bool stillHeld = gate->holding();
        gate.reset();

        QVERIFY2(guiRanWhileHeld, "the GUI thread processed nothing while the read was held");
        QCOMPARE(namesWhileHeld, (QStringList {"a.mp3", "b.mp3"}));
        QCOMPARE(titleWhileHeld, QString("PlayList: shown.spl"));
        QVERIFY2(progressShown, "the progress window was never shown");
        QCOMPARE(progressText, QString("Reading the playlist: 1024 entries"));
        QVERIFY2(!pltest::visibleProgress("playListProgress"), "the progress window is still shown");
        if (how == "release") {
            QVERIFY2(!stillHeld, "the read ended while its worker was held");
            const QStringList shown = names(*w);
            QCOMPARE(shown.size(), 3000);
            QCOMPARE(shown.first(), QString("0.mp3"));
            QCOMPARE(shown.last(), QString("2999.mp3"));
            QCOMPARE(w->windowTitle(), QString("PlayList: large.spl"));
            QCOMPARE(CGlobals::getInstance().playListPath(), largePath);
            return;
        }
        // Stopped: selectPlayList returned without waiting for the held worker.
        QVERIFY2(stillHeld, "selectPlayList waited for the held worker");
        if (how == "newer") {
            QCOMPARE(names(*w), QStringList {"n.mp3"});
            QCOMPARE(w->windowTitle(), QString("PlayList: newer.spl"));
            QCOMPARE(CGlobals::getInstance().playListPath(), newerPath);
            return;
        }
        QCOMPARE(names(*w), (QStringList {"a.mp3", "b.mp3"}));
        QCOMPARE(w->windowTitle(), QString("PlayList: shown.spl"));
        // Closing the window forgets its playlist as a close does; a cancel keeps it open.
        QCOMPARE(CGlobals::getInstance().playListPath(), how == "close" ? QString() : shownPath);
        QCOMPARE(w->currentPlayListPath(), how == "close" ? QString() : shownPath);
    }

    // A save is written on a worker. Held just before the file is replaced, the GUI thread goes
    // on and a progress window shows; cancelled there, the file stays byte for byte as it was
    // and the entries stay unsaved; released, the file holds the entries.
    void saveWritesOnAWorker_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("released") << false;
        QTest::newRow("cancelled") << true;
    }
    void saveWritesOnAWorker()
    {
        QFETCH(bool, cancel);
        QStringList large;
        for (int i = 0; i < 3000; ++i)
            large << QString("/big/%1.mp3").arg(i);
        const QString path = spl("save.spl", large);
        // Byte for byte: a layout the program would not write itself.
        QByteArray before = pltest::readFile(path);
        before.replace("<head/>", "<head>\n</head>");
        writeFile(path, before);
        auto w = newWindow();
        w->selectPlayList(path);
        w->onDroppedFile("/m/added.mp3");

        bool guiRanWhileHeld = false;
        QString progressText;
        std::unique_ptr<pltest::FileJobGate> gate;
        gate.reset(new pltest::FileJobGate(PlayListFileJob::Stage::Writing, 3001, this, [&]() {
            guiRanWhileHeld = gate->holding();
            pltest::whenProgressShows(
                this,
                [&](QWidget* progress) {
                    auto* text = progress ? progress->findChild<QLabel*>("playListProgressText") : nullptr;
                    if (text)
                        progressText = text->text();
                    auto* button = progress ? progress->findChild<QPushButton*>("playListProgressCancel") : nullptr;
                    if (cancel && button)
                        button->click();
                    else
                        gate->release();
                },
                60000, "playListProgress");
        }));
        w->onSaveBtnclicked(false);
        const bool stillHeld = gate->holding();
        gate.reset();
        QVERIFY2(guiRanWhileHeld, "the GUI thread processed nothing while the save was held");
        QCOMPARE(progressText, QString("Saving the playlist: 3001 entries"));
        QCOMPARE(stillHeld, cancel);
        QVERIFY2(PlayListFileJob::waitForWorkers(60000), "a worker is still running");
        if (cancel) {
            QVERIFY2(pltest::readFile(path) == before, "a cancelled save changed the file");
            QCOMPARE(names(*w).size(), 3001);
            ModalDialogs dialogs; // still unsaved: asked
            dialogs.box(saveQuestion(), saveText("save.spl"), QMessageBox::No);
            w->reject();
            PL_VERIFY_DIALOGS(dialogs);
            QVERIFY2(pltest::readFile(path) == before, "the file changed after No");
        } else {
            QCOMPARE(SplFile::read(path), large + QStringList {"/m/added.mp3"});
            ModalDialogs none; // saved: nothing to ask
            w->reject();
            PL_VERIFY_DIALOGS(none);
        }
    }

    // Loads show the panel with the playlist's name and check its button without telling the
    // player; one connection remains, so the user's clicks reach the player once each.
    void panelFollowsLoadsAndClose()
    {
        auto w = newWindow();
        w->selectPlayList(spl("party.spl", {}));
        QObject* text = panelChild("playListText");
        QObject* button = panelChild("playListMinimizeBtn");
        QCOMPARE(m_panel->property("visible").toBool(), true);
        QCOMPARE(text->property("text").toString(), QString("PlayList: party.spl"));
        QCOMPARE(button->property("checked").toBool(), true);
        w->selectPlayList(spl("second.spl", {}));
        QCOMPARE(text->property("text").toString(), QString("PlayList: second.spl"));
        QCOMPARE(w->windowTitle(), QString("PlayList: second.spl"));
        QCOMPARE(m_player.calls, QList<int>());
        button->setProperty("checked", false);
        button->setProperty("checked", true);
        QCOMPARE(m_player.calls, (QList<int> {0, 1}));

        w->reject();
        QCOMPARE(m_panel->property("visible").toBool(), false);
        w->selectPlayList(spl("party.spl", {}));
        QCOMPARE(m_panel->property("visible").toBool(), true);
        QCOMPARE(text->property("text").toString(), QString("PlayList: party.spl"));

        // Minimising unchecks the button without a report and hides the window.
        w->show();
        QVERIFY2(QTest::qWaitForWindowExposed(w.get(), 30000), "the playlist window was never exposed");
        m_player.calls.clear();
        w->setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY2_WITH_TIMEOUT(!w->isVisible(), "still visible after minimising", 30000);
        QCOMPARE(button->property("checked").toBool(), false);
        QCOMPARE(m_player.calls, QList<int>());
        QCOMPARE(CGlobals::getInstance().playListPath(), m_dir + "/party.spl");
    }

    void isMediaSelected()
    {
        auto w = newWindow();
        w->selectPlayList(spl("sel.spl", {"/m/a.mp3", "/m/b.mp3"}));
        CGlobals::getInstance().setSourceFilePath("/m/b.mp3");
        QCOMPARE(w->isMediaSelected(), false);
        view(*w)->setCurrentIndex(view(*w)->model()->index(1, 0));
        QCOMPARE(w->isMediaSelected(), true);
        CGlobals::getInstance().setSourceFilePath("/m/a.mp3");
        QCOMPARE(w->isMediaSelected(), false);
    }

    void saveAsReloadsFromTheNewFile()
    {
        const QString path = spl("orig.spl", {"/m/a.mp3"});
        const QString chosen = m_dir + "/saved as.spl";
        auto w = newWindow();
        w->selectPlayList(path);
        w->onDroppedFile("/m/b.mp3");
        ModalDialogs dialogs;
        dialogs.chooseFile("Save PlayList as", chosen);
        w->onSaveAsButtonClicked(false);
        PL_VERIFY_DIALOGS(dialogs);
        QCOMPARE(SplFile::read(chosen), (QStringList {"/m/a.mp3", "/m/b.mp3"}));
        QCOMPARE(SplFile::read(path), QStringList {"/m/a.mp3"});
        QCOMPARE(w->windowTitle(), QString("PlayList: saved as.spl"));
        QCOMPARE(CGlobals::getInstance().playListPath(), chosen);
        ModalDialogs none; // saved: nothing to ask
        w->reject();
        PL_VERIFY_DIALOGS(none);
    }

    // A failed save reports the path and keeps the entries unsaved.
    void saveFailureKeepsEntries()
    {
        const QString path = spl("gone/x.spl", {"/m/a.mp3"});
        auto w = newWindow();
        w->selectPlayList(path);
        w->onDroppedFile("/m/b.mp3");
        QVERIFY2(QDir(m_dir + "/gone").removeRecursively(), qPrintable("cannot remove " + m_dir + "/gone"));
        {
            ModalDialogs dialogs;
            dialogs.box("Error",
                "Cannot open file: " + path + " for writing\n\nThe folder " + m_dir
                    + "/gone does not exist. The file was left as it was.",
                QMessageBox::Ok);
            w->onSaveBtnclicked(false);
            PL_VERIFY_DIALOGS(dialogs);
        }
        QCOMPARE(names(*w), (QStringList {"a.mp3", "b.mp3"}));
        ModalDialogs dialogs; // still modified: asked again
        dialogs.box(saveQuestion(), saveText("x.spl"), QMessageBox::No);
        w->reject();
        PL_VERIFY_DIALOGS(dialogs);
    }

    void createNewPlayList_data()
    {
        QTest::addColumn<QString>("name"); // as typed in the file dialog
        QTest::addColumn<QString>("file"); // the playlist file that results
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("cancelled") << ""
                                   << "" << false << int(QMessageBox::No) << true << QByteArray();
        QTest::newRow("new file") << "new.spl"
                                  << "new.spl" << false << int(QMessageBox::No) << true << QByteArray();
        QTest::newRow("keep existing") << "old.spl"
                                       << "old.spl" << true << int(QMessageBox::No) << false << QByteArray("old");
        QTest::newRow("overwrite existing") << "old.spl"
                                            << "old.spl" << true << int(QMessageBox::Yes) << true << QByteArray();
        // Without an extension the list would be invisible to Open, Delete and Import.
        QTest::newRow("no extension") << "mine"
                                      << "mine.spl" << false << int(QMessageBox::No) << true << QByteArray();
        QTest::newRow("ending in a dot") << "mine."
                                         << "mine.spl" << false << int(QMessageBox::No) << true << QByteArray();
        QTest::newRow("no extension, keep existing")
            << "old"
            << "old.spl" << true << int(QMessageBox::No) << false << QByteArray("old");
        QTest::newRow("other extension kept") << "mine.list"
                                              << "mine.list" << false << int(QMessageBox::No) << true << QByteArray();
    }
    void createNewPlayList()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QFETCH(bool, exists);
        QFETCH(int, button);
        QFETCH(bool, result);
        QFETCH(QByteArray, content);
        const QString typed = m_dir + "/create/" + name;
        const QString target = m_dir + "/create/" + file;
        QDir(m_dir + "/create").removeRecursively();
        QDir().mkpath(m_dir + "/create");
        if (exists)
            writeFile(target, "old");
        ModalDialogs dialogs;
        if (name.isEmpty())
            dialogs.cancelFile("Create Play List");
        else
            dialogs.chooseFile("Create Play List", typed);
        if (exists)
            dialogs.box("Overwrite existing", "This file already exists. Do you want to overwrite?",
                QMessageBox::StandardButton(button));
        QString path;
        const bool created = PlayListDialog::createNewPlayList(path);
        PL_VERIFY_DIALOGS(dialogs);
        QCOMPARE(created, result);
        QCOMPARE(path, name.isEmpty() ? QString() : target);
        if (!name.isEmpty()) {
            QCOMPARE(pltest::readFile(target), content);
            // Nothing else was made: no file under the name as typed.
            QCOMPARE(QDir(m_dir + "/create").entryList(QDir::Files | QDir::Hidden), QStringList {file});
        }
    }

    // Save as gives a name without extension ".spl", asking before it replaces such a file; the
    // window goes on with the file that was written.
    void saveAsAddsExtension_data()
    {
        QTest::addColumn<QString>("name"); // as typed
        QTest::addColumn<QString>("file"); // what is written
        QTest::addColumn<bool>("exists");  // file is there before, holding one entry
        QTest::addColumn<int>("button");   // the answer to the overwrite question
        QTest::newRow("no extension") << "mine"
                                      << "mine.spl" << false << int(QMessageBox::NoButton);
        QTest::newRow("with extension") << "mine.spl"
                                        << "mine.spl" << false << int(QMessageBox::NoButton);
        QTest::newRow("replace existing") << "kept"
                                          << "kept.spl" << true << int(QMessageBox::Yes);
        QTest::newRow("keep existing") << "kept"
                                       << "kept.spl" << true << int(QMessageBox::No);
    }
    void saveAsAddsExtension()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QFETCH(bool, exists);
        QFETCH(int, button);
        QDir(m_dir + "/saveas").removeRecursively();
        const QString path = spl("saveas/orig.spl", {"/m/a.mp3"});
        const QString typed = m_dir + "/saveas/" + name;
        const QString target = m_dir + "/saveas/" + file;
        if (exists)
            SplFile::write(target, {"/m/theirs.mp3"});
        auto w = newWindow();
        w->selectPlayList(path);
        w->onDroppedFile("/m/b.mp3");
        {
            ModalDialogs dialogs;
            dialogs.chooseFile("Save PlayList as", typed);
            if (exists)
                dialogs.box("Overwrite existing", "This file already exists. Do you want to overwrite?",
                    QMessageBox::StandardButton(button));
            w->onSaveAsButtonClicked(false);
            PL_VERIFY_DIALOGS(dialogs);
        }
        const bool saved = !exists || button == QMessageBox::Yes;
        QCOMPARE(SplFile::read(target), saved ? (QStringList {"/m/a.mp3", "/m/b.mp3"}) : QStringList {"/m/theirs.mp3"});
        QCOMPARE(SplFile::read(path), QStringList {"/m/a.mp3"});
        QStringList files {"orig.spl", file};
        files.sort();
        QCOMPARE(QDir(m_dir + "/saveas").entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
        QCOMPARE(w->windowTitle(), QString("PlayList: ") + (saved ? file : QString("orig.spl")));
        QCOMPARE(CGlobals::getInstance().playListPath(), saved ? target : path);
        ModalDialogs dialogs; // unsaved entries are still offered for saving
        if (!saved)
            dialogs.box(saveQuestion(), saveText("orig.spl"), QMessageBox::No);
        w->reject();
        PL_VERIFY_DIALOGS(dialogs);
    }

    // No playlist open: the entries go to the first free temp<n>.spl. iTunes and WPL entries
    // must exist (as written or beside the source) and are taken once; SPL entries as written.
    void importIntoNewTempPlayList()
    {
        const QString folder = m_dir + "/pl";
        writeFile(folder + "/temp0.spl", "");
        writeFile(folder + "/temp1.spl", "");
        auto w = newWindow();
        ModalDialogs dialogs;
        const QString src = m_dir + "/src/";
        // A file the import does not read is named; the others are imported.
        dialogs.chooseFiles(importTitle(), {src + "Library.xml", src + "list.wpl", src + "extra.spl", src + "noext"})
            .box("Error",
                src + "noext has no extension that tells what kind of playlist it is.\nThe import reads iTunes "
                      "libraries (.xml) and text lists (.itl), Windows Media playlists (.wpl) and Tunelance playlists "
                      "(.spl).",
                QMessageBox::Ok);
        const QString result = w->importPlayList(nullptr);
        PL_VERIFY_DIALOGS(dialogs);
        QCOMPARE(result, folder + "/temp2.spl");
        QCOMPARE(SplFile::read(result), (QStringList {m_mySong, m_one, m_next, m_two, "/raw/never.mp3", m_one}));
        QCOMPARE(CGlobals::getInstance().playListPath(), result);
        QCOMPARE(panelChild("playListText")->property("text").toString(), QString("PlayList: temp2.spl"));
    }

    // A playlist larger than any is refused with the reason and the playlist shown stays; an
    // import from one is refused, naming it, and leaves the open playlist's file as it was.
    void oversizedPlaylistIsRefused()
    {
        const QString open = spl("shown.spl", {"/m/a.mp3"});
        const QString huge = m_dir + "/huge.spl";
        writeFile(huge,
            "<?xml version=\"1.0\"?>\n<spl><head/><body><media src=\"/m/" + QByteArray(16 << 20, 'a')
                + ".mp3\"/></body></spl>\n");
        const QString why = "it holds a single entry or run of text longer than 4 MB; no playlist is that large";
        auto w = newWindow();
        w->selectPlayList(open);
        QCOMPARE(names(*w), QStringList {"a.mp3"});
        {
            ModalDialogs dialogs;
            dialogs.box("Error", "The playlist " + huge + " cannot be read: " + why + ".", QMessageBox::Ok);
            w->selectPlayList(huge);
            PL_VERIFY_DIALOGS(dialogs);
        }
        QCOMPARE(names(*w), QStringList {"a.mp3"});
        QCOMPARE(CGlobals::getInstance().playListPath(), open);
        const QByteArray before = pltest::readFile(open);
        ModalDialogs dialogs;
        dialogs.chooseFile(importTitle(), huge)
            .box("Error",
                "The playlist " + huge + " cannot be imported: " + why + ".\n\nNothing was imported; " + open
                    + " was left as it was.",
                QMessageBox::Ok);
        w->importPlayList(nullptr);
        PL_VERIFY_DIALOGS(dialogs);
        QCOMPARE(pltest::readFile(open), before);
        QCOMPARE(names(*w), QStringList {"a.mp3"});
        QFile::remove(huge);
    }

    // An entry whose name the system's encoding cannot decode (an iTunes location of Latin-1
    // bytes under a UTF-8 locale) names no file, though the file is there: the import takes the
    // others and says which was left out and in which folder.
    void importNamesUndecodableEntries()
    {
        const QString folder = m_dir + "/latin";
        QDir().mkpath(folder);
        const QByteArray raw = QFile::encodeName(folder) + "/caf\xe9.mp3";
        std::FILE* file = std::fopen(raw.constData(), "wb");
        QVERIFY(file && std::fputs("x", file) >= 0 && std::fclose(file) == 0);
        const QString library = folder + "/Library.xml";
        writeFile(library,
            pltest::iTunesLibrary({{"1", "file://" + folder + "/caf%E9.mp3"}, {"2", "file://" + m_one}},
                {{"Mine", {"1", "2"}}}));
        const QString shown = QFile::decodeName(raw);
        auto w = newWindow();
        ModalDialogs dialogs;
        dialogs.chooseFile(importTitle(), library)
            .box("Import PlayList",
                "The file " + shown + " cannot be opened: its name, in the folder " + folder
                    + ", is not valid in the system's character encoding (UTF-8), so the program cannot name it. "
                      "Rename the file, or start Tunelance in a locale of that encoding.",
                QMessageBox::Ok);
        const QString result = w->importPlayList(nullptr);
        PL_VERIFY_DIALOGS(dialogs);
        QCOMPARE(SplFile::read(result), QStringList {m_one});
    }

    // Importing into the open playlist first offers to save the player window's unsaved
    // entries, which would otherwise be lost when the player reloads the file.
    void importIntoOpenPlayListKeepsUnsavedEntries()
    {
        const QString path = spl("open.spl", {"/m/saved.mp3"});
        auto player = newWindow();
        player->selectPlayList(path);
        player->onDroppedFile("/m/unsaved.mp3");
        auto temporary = newWindow();
        ModalDialogs dialogs;
        dialogs.chooseFile(importTitle(), m_dir + "/src/list.wpl")
            .box(saveQuestion(), saveText("open.spl"), QMessageBox::Yes);
        const QString result = temporary->importPlayList(nullptr);
        PL_VERIFY_DIALOGS(dialogs);
        QCOMPARE(result, path);
        QCOMPARE(SplFile::read(path), (QStringList {"/m/saved.mp3", "/m/unsaved.mp3", m_next, m_two, m_one}));
    }

    // Without a configured playlist folder the new playlist goes to the default one under the
    // documents folder, never to the file-system root.
    void importWithoutPlayListFolder()
    {
        QSettings* settings = CGlobals::getInstance().settings;
        settings->remove("app_pl_folder");
        auto w = newWindow();
        ModalDialogs dialogs;
        dialogs.chooseFile(importTitle(), m_dir + "/src/list.wpl");
        const QString result = w->importPlayList(nullptr);
        settings->setValue("app_pl_folder", m_dir + "/pl");
        PL_VERIFY_DIALOGS(dialogs);
        QCOMPARE(result, CGlobals::getInstance().getDocumentsPath() + "/playlist/temp0.spl");
        QCOMPARE(SplFile::read(result), (QStringList {m_next, m_two, m_one}));
    }

    void importCancelledOrNoFreeName()
    {
        const QString folder = m_dir + "/pl";
        const int before = QDir(folder).entryList(QDir::Files).size();
        auto w = newWindow();
        {
            ModalDialogs dialogs;
            dialogs.cancelFile(importTitle());
            const QString result = w->importPlayList(nullptr);
            PL_VERIFY_DIALOGS(dialogs);
            QCOMPARE(result, QString());
        }
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), before);

        for (int i = 0; i < 1000; ++i) {
            if (!QFileInfo::exists(folder + QString("/temp%1.spl").arg(i)))
                writeFile(folder + QString("/temp%1.spl").arg(i), "keep");
        }
        // The entries read have nowhere to go: the user is told why.
        ModalDialogs dialogs;
        dialogs.chooseFile(importTitle(), m_dir + "/src/list.wpl")
            .box("Error",
                "The imported playlist could not be created: the playlist folder " + folder
                    + " already holds temp0.spl to temp999.spl.",
                QMessageBox::Ok);
        const QString result = w->importPlayList(nullptr);
        PL_VERIFY_DIALOGS(dialogs);
        QCOMPARE(result, QString());
        QCOMPARE(pltest::readFile(folder + "/temp999.spl"), QByteArray("keep"));
    }

    // A save that cannot be written (a full disk, a read-only folder) says why and leaves the
    // playlist file exactly as it was; the entries stay in the window, unsaved.
    void failedSaveKeepsTheFile_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<QString>("reason");
        QTest::newRow("full disk") << true << "File too large";
        QTest::newRow("read-only folder")
            << false << (::geteuid() == 0 ? "Operation not permitted" : "Permission denied");
    }
    void failedSaveKeepsTheFile()
    {
        QFETCH(bool, fullDisk);
        QFETCH(QString, reason);
        const QString folder = m_dir + "/full";
        QDir(folder).removeRecursively();
        const QString path = spl("full/kept.spl", {song(0), song(1)});
        const QByteArray before = pltest::readFile(path);
        auto w = newWindow();
        w->selectPlayList(path);
        w->onDroppedFile(m_dir + "/songs/" + QString(300, QChar('n')) + ".mp3");
        QString text;
        {
            std::unique_ptr<tltest::FileSizeLimit> full;
            std::unique_ptr<tltest::ReadOnlyFolder> readOnly;
            if (fullDisk)
                full.reset(new tltest::FileSizeLimit(rlim_t(before.size() + 100)));
            else
                readOnly.reset(new tltest::ReadOnlyFolder(folder));
            if ((full && !full->isSet()) || (readOnly && !readOnly->isSet()))
                QSKIP("the failure cannot be made here");
            // The box is read, then answered, once it shows inside the save.
            auto* poll = new QTimer(this);
            poll->setInterval(0);
            QElapsedTimer limit;
            limit.start();
            connect(poll, &QTimer::timeout, this, [&text, poll, &limit]() {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box && limit.elapsed() < 60000)
                    return;
                poll->stop();
                poll->deleteLater();
                if (box) {
                    text = box->text();
                    box->accept();
                }
            });
            poll->start();
            m_unplanned.reset();
            w->onSaveBtnclicked(false);
        }
        m_unplanned.reset(new ModalDialogs);
        QVERIFY2(text.contains(path) && text.contains(reason) && text.contains("left as it was"), qPrintable(text));
        QCOMPARE(pltest::readFile(path), before);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {"kept.spl"});
        QCOMPARE(names(*w).size(), 3);
        ModalDialogs dialogs; // still unsaved
        dialogs.box(saveQuestion(), saveText("kept.spl"), QMessageBox::No);
        w->reject();
        PL_VERIFY_DIALOGS(dialogs);
    }

    // An import takes each existing path once, in the order first met, however large it is.
    void importRefusesDuplicatesKeepsOrder_data()
    {
        QTest::addColumn<QList<int>>("offered"); // song numbers; -1 a missing file
        QTest::addColumn<QList<int>>("taken");
        QTest::newRow("none") << QList<int> {} << QList<int> {};
        QTest::newRow("each once") << QList<int> {2, 0, 1} << QList<int> {2, 0, 1};
        QTest::newRow("repeats") << QList<int> {1, 1, 0, 1, 0, 2} << QList<int> {1, 0, 2};
        QTest::newRow("missing skipped") << QList<int> {-1, 3, -1, 3} << QList<int> {3};
    }
    void importRefusesDuplicatesKeepsOrder()
    {
        QFETCH(QList<int>, offered);
        QFETCH(QList<int>, taken);
        auto w = newWindow();
        for (int n : offered)
            w->addFile(n < 0 ? m_dir + "/songs/missing.mp3" : song(n));
        QStringList got;
        for (const PlayListItem& item : w->importItems())
            got << item.path;
        QStringList expected;
        for (int n : taken)
            expected << song(n);
        QCOMPARE(got, expected);
    }

    // Entries an SPL source put in the import count as taken for the entries that follow.
    void importDuplicatesAcrossSources()
    {
        const QString source = spl("src/dups.spl", {song(4), song(5)});
        auto w = newWindow();
        w->analysisTLPlaylist(source);
        w->addFile(song(5));
        w->addFile(song(6));
        w->addFile(song(4));
        QStringList got;
        for (const PlayListItem& item : w->importItems())
            got << item.path;
        QCOMPARE(got, (QStringList {song(4), song(5), song(6)}));
    }

    // An entry whose file cannot be opened is not handed to the player: the box says why, in
    // the words every way of opening a song uses.
    void entryThatCannotBeOpened_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected"); // the message, with %1 for the path
        QTest::newRow("missing") << "missing"
                                 << "The file %1 does not exist. It may have been moved, renamed or deleted.";
        QTest::newRow("folder") << "folder"
                                << "%1 is a folder, not a media file.";
        QTest::newRow("empty") << "empty"
                               << "The file %1 is empty.";
    }
    void entryThatCannotBeOpened()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        const QString path = m_dir + "/bad/" + kind + ".mp3";
        QDir(m_dir + "/bad").removeRecursively();
        if (kind == "folder")
            QVERIFY(QDir().mkpath(path));
        else if (kind == "empty")
            writeFile(path, QByteArray());
        auto w = newWindow();
        w->selectPlayList(spl("bad.spl", {song(0), path}));
        QSignalSpy opened(w.get(), &PlayListDialog::sigOpenMediafile);
        {
            ModalDialogs dialogs;
            dialogs.box("Cannot open media file", expected.arg(path), QMessageBox::Ok);
            w->onItemDoubleClicked(view(*w)->model()->index(1, 0));
            PL_VERIFY_DIALOGS(dialogs);
        }
        QCOMPARE(opened.count(), 0);
        // Continuous play reaches it from the first entry: the same message.
        w->findChild<QPushButton*>("m_pushButtonContinuous")->click();
        w->onItemDoubleClicked(view(*w)->model()->index(0, 0));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), song(0));
        {
            ModalDialogs dialogs;
            dialogs.box("Cannot open media file", expected.arg(path), QMessageBox::Ok);
            w->onPlayFileFinished();
            PL_VERIFY_DIALOGS(dialogs);
        }
        QCOMPARE(opened.count(), 1);
    }

    // Entries written relative (by hand, or by another program) name files beside the playlist,
    // not in the folder the program was started from.
    void relativeEntriesAreBesideThePlayList()
    {
        const QString first = song(0);
        const QString list = spl("lists/relative.spl", {"../songs/0.mp3", "./1.mp3"});
        QFile::remove(m_dir + "/lists/1.mp3");
        QVERIFY(QFile::copy(song(1), m_dir + "/lists/1.mp3"));
        QVERIFY(!QFileInfo::exists("../songs/0.mp3") && !QFileInfo::exists("1.mp3"));
        auto w = newWindow();
        w->selectPlayList(list);
        QSignalSpy opened(w.get(), &PlayListDialog::sigOpenMediafile);
        w->onItemDoubleClicked(view(*w)->model()->index(0, 0));
        w->onItemDoubleClicked(view(*w)->model()->index(1, 0));
        QCOMPARE(opened.count(), 2);
        QCOMPARE(opened.at(0).at(0).toString(), first);
        QCOMPARE(opened.at(1).at(0).toString(), m_dir + "/lists/1.mp3");
        // The playlist keeps its entries as they were written.
        QCOMPARE(SplFile::read(list), QStringList({"../songs/0.mp3", "./1.mp3"}));
    }
};

TL_QTEST_GUI_MAIN(TestPlayListWindow)
#include "test_playlistwindow.moc"
