// SPDX-License-Identifier: GPL-3.0-or-later
// The player's menu actions: web pages and the log folder in the system's browsers, logging
// on and off, and the playlist commands with the player's own playlist window; on the program's
// main view.
#include "base/cglobals.h"
#include "app/ui/quickwidget.h"
#include "platform/bass/bass.h"
#include "player/ui/playcontroller.h"
#include "base/loghandler.h"
#include "playlist/ui/playlistdialog.h"
#include "playlist/splfile.h"
#include "mainview.h"
#include "playerfixtures.h"
#include "playlistfixtures.h"
#include "testenv.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

using pltest::ModalDialogs;

// Removes a file when a message box is shown, before any answer to the box: the file vanishes
// between the choice in the file dialog and the answer to the question.
class RemoveWhenBoxShown : public QObject
{
public:
    explicit RemoveWhenBoxShown(const QString& path)
        : m_path(path)
    {
        qApp->installEventFilter(this);
    }
    ~RemoveWhenBoxShown() override { qApp->removeEventFilter(this); }
    bool removed = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !removed && qobject_cast<QMessageBox*>(watched))
            removed = QFile::remove(m_path);
        return QObject::eventFilter(watched, event);
    }

private:
    QString m_path;
};

// Receives the URLs that the player hands to the system's browsers.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

class TestPlayerMenu : public QObject
{
    Q_OBJECT
    std::unique_ptr<QuickWidget> m_window;
    QObject* m_root = nullptr;
    PlayController* m_ctl = nullptr;
    UrlCatcher m_urls;
    QString m_dir;

    void ui(const char* element)
    {
        QMetaObject::invokeMethod(m_root, "uiElementUsed", Q_ARG(QString, element), Q_ARG(QVariant, "clicked"));
    }
    PlayListDialog* playlistWindow() { return m_window->findChild<PlayListDialog*>(); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void webPages();
    void logFolder();
    void loggingFollowsTheMenu();
    void openCancelledCreatesNoWindow();
    void openShowsThePlaylist();
    void importIntoTheOpenPlaylist();
    void createNewPlaylist();
    void createFailureIsReported();
    void deletePlaylist();
    void deleteFailureIsReported();
    void panelButtonShowsAndHides();
    void songEndAdvancesThePlaylist();
    void unknownNamesIgnored();
};

void TestPlayerMenu::initTestCase()
{
    m_dir = tltest::freshDir("menu");
    playerfix::startMainView(m_window);
    m_root = m_window->rootObject();
    m_ctl = PlayController::getInstance();
    QDesktopServices::setUrlHandler("https", &m_urls, "open");
    QDesktopServices::setUrlHandler("http", &m_urls, "open");
    QDesktopServices::setUrlHandler("file", &m_urls, "open");
}

void TestPlayerMenu::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("file");
    m_ctl->shutdown();
    playerfix::stopMainView(m_window);
}

void TestPlayerMenu::webPages()
{
    m_urls.urls.clear();
    ui("Menu_help_desk");
    ui("Menu_training_videos");
    ui("Menu_user_guide");
    QCOMPARE(m_urls.urls.size(), 3);
    const QString host = m_urls.urls[0].host();
    QVERIFY(!host.isEmpty());
    QCOMPARE(m_urls.urls[1].host(), host);
    QCOMPARE(m_urls.urls[1].path(), QString("/video_tutorials_version_1/"));
    QCOMPARE(m_urls.urls[2].path(), QString("/user-guide/"));
}

void TestPlayerMenu::logFolder()
{
    QSettings* s = CGlobals::getInstance().settings;
    s->remove("app_logs_folder");
    m_urls.urls.clear();
    ui("Menu_show_log");
    s->setValue("app_logs_folder", m_dir + "/logs");
    ui("Menu_show_log");
    s->remove("app_logs_folder");
    QCOMPARE(m_urls.urls.size(), 2);
    QCOMPARE(m_urls.urls[0], QUrl::fromLocalFile(CGlobals::getInstance().getTempAppPath()));
    QCOMPARE(m_urls.urls[1], QUrl::fromLocalFile(m_dir + "/logs"));
}

// The menu bar is looked up when the item is used: without it nothing happens; with it the
// setting follows the check mark of its logging item.
void TestPlayerMenu::loggingFollowsTheMenu()
{
    QSettings* s = CGlobals::getInstance().settings;
    QObject* menu = m_root->findChild<QObject*>("rowTopMenu");
    QVERIFY(menu);
    auto* item = menu->property("mi_login").value<QObject*>();
    QVERIFY2(item, "the menu bar has no logging item");
    QVERIFY(item->setProperty("checked", false));

    // The view's menu bar out of reach for the lookup.
    menu->setObjectName("rowTopMenuAway");
    s->remove("app_logs");
    ui("Menu_log_on_off");
    menu->setObjectName("rowTopMenu");
    QVERIFY(!s->contains("app_logs"));

    ui("Menu_log_on_off"); // absent key: written even for "off"
    QCOMPARE(s->value("app_logs").toBool(), false);
    QVERIFY(s->contains("app_logs"));
    item->setProperty("checked", true);
    ui("Menu_log_on_off");
    QCOMPARE(s->value("app_logs").toBool(), true);
    item->setProperty("checked", false);
    ui("Menu_log_on_off");
    QCOMPARE(s->value("app_logs").toBool(), false);
    enableLoginHandler(false);
}

void TestPlayerMenu::openCancelledCreatesNoWindow()
{
    ModalDialogs dialogs;
    dialogs.cancelFile("Open Play List");
    ui("Menu_open_play_list");
    PL_VERIFY_DIALOGS(dialogs);
    QVERIFY(!playlistWindow());
    m_ctl->onPlayListBtnChecked(1); // without a window the panel's button does nothing
    QVERIFY(!playlistWindow());
}

// The chosen playlist is loaded into the window, which is shown; an entry chosen in it travels
// on as a dropped file.
void TestPlayerMenu::openShowsThePlaylist()
{
    const QString song = m_dir + "/a.wav";
    pltest::writeFile(song, "x");
    const QString path = m_dir + "/one.spl";
    QVERIFY(SplFile::write(path, {song}));
    {
        ModalDialogs dialogs;
        dialogs.chooseFile("Open Play List", path);
        ui("Menu_edit_play_list");
        PL_VERIFY_DIALOGS(dialogs);
    }
    PlayListDialog* w = playlistWindow();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QCOMPARE(CGlobals::getInstance().playListPath(), path);
    QSignalSpy dropped(m_ctl, &PlayController::sigDroppedFile);
    emit w->sigOpenMediafile(song);
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(dropped.at(0).at(0).toString(), song);
}

// The import appends to the playlist open in the window, which then loads the file again; a
// cancelled import changes nothing.
void TestPlayerMenu::importIntoTheOpenPlaylist()
{
    const QString open = CGlobals::getInstance().playListPath();
    const QStringList before = SplFile::read(open);
    const QString song = m_dir + "/b.wav";
    pltest::writeFile(song, "y");
    const QString other = m_dir + "/other.spl";
    QVERIFY(SplFile::write(other, {song}));
    {
        ModalDialogs dialogs;
        dialogs.cancelFile("Select Source File...");
        ui("Menu_import_play_list");
        PL_VERIFY_DIALOGS(dialogs);
    }
    QCOMPARE(SplFile::read(open), before);
    {
        ModalDialogs dialogs;
        dialogs.chooseFile("Select Source File...", other);
        ui("Menu_import_play_list");
        PL_VERIFY_DIALOGS(dialogs);
    }
    QCOMPARE(SplFile::read(open), before + QStringList {song});
    QCOMPARE(CGlobals::getInstance().playListPath(), open);
    QVERIFY(playlistWindow()->isVisible());
    QCOMPARE(m_window->findChildren<PlayListDialog*>().size(), 1); // the importer's own is gone
}

void TestPlayerMenu::createNewPlaylist()
{
    const QString path = m_dir + "/new.spl";
    ModalDialogs dialogs; // a new file: no question, no error
    dialogs.chooseFile("Create Play List", path);
    ui("Menu_create_play_list");
    PL_VERIFY_DIALOGS(dialogs);
    QVERIFY(QFile::exists(path));
    QVERIFY(playlistWindow() && playlistWindow()->isVisible());
    QCOMPARE(CGlobals::getInstance().playListPath(), path);
}

// Declining to overwrite an existing file is a failure the player reports.
void TestPlayerMenu::createFailureIsReported()
{
    const QString path = m_dir + "/keep.spl";
    QVERIFY(SplFile::write(path, {"/x/keep.wav"}));
    ModalDialogs dialogs;
    dialogs.chooseFile("Create Play List", path)
        .box("Overwrite existing", "This file already exists. Do you want to overwrite?", QMessageBox::No)
        .box("Error", "Cannot create file for writing", QMessageBox::Ok);
    ui("Menu_create_play_list");
    PL_VERIFY_DIALOGS(dialogs);
    QCOMPARE(SplFile::read(path), QStringList {"/x/keep.wav"});
}

void TestPlayerMenu::deletePlaylist()
{
    const QString path = m_dir + "/gone.spl";
    QVERIFY(SplFile::write(path, {}));
    const QString question = QString("Are you sure you want to delete %1 ?").arg(path);
    {
        ModalDialogs dialogs;
        dialogs.chooseFile("Open Play List", path).box("Delete PlayList", question, QMessageBox::No);
        ui("Menu_delete_play_list");
        PL_VERIFY_DIALOGS(dialogs);
    }
    QVERIFY(QFile::exists(path));
    {
        ModalDialogs dialogs;
        dialogs.chooseFile("Open Play List", path).box("Delete PlayList", question, QMessageBox::Yes);
        ui("Menu_delete_play_list");
        PL_VERIFY_DIALOGS(dialogs);
    }
    QVERIFY(!QFile::exists(path));
    {
        ModalDialogs dialogs; // cancelled: no question
        dialogs.cancelFile("Open Play List");
        ui("Menu_delete_play_list");
        PL_VERIFY_DIALOGS(dialogs);
    }
}

// The file vanishes between the choice and the answer: the failure is shown.
void TestPlayerMenu::deleteFailureIsReported()
{
    const QString path = m_dir + "/vanishing.spl";
    QVERIFY(SplFile::write(path, {}));
    RemoveWhenBoxShown vanish(path);
    ModalDialogs dialogs;
    dialogs.chooseFile("Open Play List", path)
        .box("Delete PlayList", QString("Are you sure you want to delete %1 ?").arg(path), QMessageBox::Yes)
        .box("Error", QString("Cannot delete the PlayList %1").arg(path), QMessageBox::Ok);
    ui("Menu_delete_play_list");
    PL_VERIFY_DIALOGS(dialogs);
    QVERIFY(vanish.removed);
}

void TestPlayerMenu::panelButtonShowsAndHides()
{
    PlayListDialog* w = playlistWindow();
    QVERIFY(w);
    m_ctl->onPlayListBtnChecked(0);
    QVERIFY(!w->isVisible());
    const int height = w->height();
    m_ctl->onPlayListBtnChecked(1);
    QVERIFY(w->isVisible());
    QCOMPARE(w->height(), height + 1);
    m_ctl->onPlayListBtnChecked(1); // already visible: nothing
    QCOMPARE(w->height(), height + 1);
}

// A song that ends without loop has the window open its next entry 300 ms later; a song opened
// from the window's selected entry starts by itself.
void TestPlayerMenu::songEndAdvancesThePlaylist()
{
    QSettings* s = CGlobals::getInstance().settings;
    s->setValue("app_auto_play", false);
    const QString first = m_dir + "/first.wav", second = m_dir + "/second.wav";
    QVERIFY(playerfix::makeToneWav(first, 44100, 0.4, 440, 660));
    QVERIFY(playerfix::makeToneWav(second, 44100, 0.4, 440, 660));
    const QString list = m_dir + "/two.spl";
    QVERIFY(SplFile::write(list, {first, second}));
    m_ctl->openPlayList(list);
    PlayListDialog* w = playlistWindow();
    auto* continuous = w->findChild<QAbstractButton*>("m_pushButtonContinuous");
    QVERIFY(continuous);
    if (!continuous->isChecked())
        continuous->click();

    QVERIFY(TL_NullDeviceSetManualClock(TRUE));
    const QString song = m_dir + "/playing.wav";
    QVERIFY(QFile::copy(first, song));
    QVERIFY(m_ctl->openMediaFiles(song, QString()));
    // The view's button sends Button_Play itself, then the player acts on its click.
    QVERIFY(QMetaObject::invokeMethod(m_root->findChild<QObject*>("buttonPlay"), "clicked"));
    QVERIFY(m_ctl->isPlaying());
    QSignalSpy dropped(m_ctl, &PlayController::sigDroppedFile);
    for (int i = 0; i < 100 && m_root->property("uiPlayingState").toString() == "playing"; ++i) {
        QVERIFY(TL_NullDeviceAdvanceMs(40));
        m_ctl->onVideoTimerTimeout1();
    }
    QCOMPARE(m_root->property("uiPlayingState").toString(), QString("paused"));
    QCOMPARE(dropped.count(), 0); // not at once
    QTRY_COMPARE_WITH_TIMEOUT(dropped.count(), 1, 30000);
    // Continuous play opens the entry after the one last handed to the player. Nothing in this
    // run has handed one over yet (no double click, no earlier advance), so that is row 0 and the
    // next is row 1; the song that ended need not come from the list.
    const QString next = dropped.at(0).at(0).toString();
    QCOMPARE(next, second);
    // The main view's media conversion opens the entry handed over, which, as the window's selected
    // entry, starts by itself; the checks below start from it stopped.
    QTRY_VERIFY_WITH_TIMEOUT(m_ctl->isPlaying(), 30000);
    m_ctl->stop();

    // Media conversion reports the opened song; the window's selected entry is that song.
    CGlobals::getInstance().setSourceFilePath(m_dir + "/elsewhere.wav");
    {
        // A start due 200 ms after checkToPlay would fire ahead of the 400 ms mark.
        m_ctl->checkToPlay();
        bool playingAtMark = true;
        playerfix::TimerMark mark(400, [&] { playingAtMark = m_ctl->isPlaying(); });
        QVERIFY(mark.reached());
        QVERIFY2(!playingAtMark, "a song not selected in the playlist started by itself");
    }
    CGlobals::getInstance().setSourceFilePath(next);
    m_ctl->checkToPlay();
    QTRY_VERIFY_WITH_TIMEOUT(m_ctl->isPlaying(), 30000);
    m_ctl->stop();
    s->remove("app_auto_play");
}

void TestPlayerMenu::unknownNamesIgnored()
{
    m_urls.urls.clear();
    ModalDialogs none;
    ui("Menu_open_new_window");
    ui("Menu_undo"); // names compare exactly
    ui("Something_else");
    PL_VERIFY_DIALOGS(none);
    QVERIFY(m_urls.urls.isEmpty());
}

TL_QTEST_GUI_MAIN(TestPlayerMenu)
#include "tst_playermenu.moc"
