// The playlist window, its list view and the import, with a stand-in main view that holds
// the playlist panel and a stand-in player that counts the panel's button reports.

#include "app/cglobals.h"
#include "app/quickwidget.h"
#include "playlist/playlistdialog.h"
#include "playlist/playlistmodel.h"
#include "playlist/playlistview.h"
#include "playlist/splfile.h"
#include "playlistfixtures.h"
#include "testenv.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QStringListModel>

#include <memory>

using pltest::ModalAnswerer;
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

    std::unique_ptr<PlayListDialog> newWindow() { return std::make_unique<PlayListDialog>(nullptr, &m_player); }
    static PlayListView* view(PlayListDialog& w) { return w.findChild<PlayListView*>("m_listView"); }
    static QStringList names(PlayListDialog& w)
    {
        return static_cast<QStringListModel*>(view(w)->model())->stringList();
    }
    QString spl(const QString& name, const QStringList& paths)
    {
        const QString path = m_dir + "/" + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        SplFile::write(path, paths);
        return path;
    }
    QObject* panelChild(const char* name) const { return m_panel->findChild<QObject*>(name); }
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
        writeFile(m_dir + "/src/Library.xml", pltest::iTunesLibrary(
            {{"1", "file://localhost" + QString(QUrl::toPercentEncoding(m_mySong, "/"))},
             {"2", "file://" + m_one}, {"3", QString()}, {"4", "file:///no/such.mp3"}},
            {{"Library", {"1", "2"}}, {"Music", {"2"}}, {"Mine", {"1", "2", "3", "4", "2"}}}));
        writeFile(m_dir + "/src/list.wpl",
                  ("<?wpl version=\"1.0\"?><smil><head><title>t</title></head><body><seq>"
                   "<media src=\"next.mp3\"/><media src=\"..\\media\\two.mp3\"/><media src=\"\"/>"
                   "<media src=\"/no/such.mp3\"/><media src=\"" + m_one + "\"/></seq></body></smil>").toUtf8());
        SplFile::write(m_dir + "/src/extra.spl", {"/raw/never.mp3", m_one});
        writeFile(m_dir + "/src/noext", "x");
    }
    static std::function<void(QFileDialog*)> chooseIn(const QString& folder, const QString& typed)
    {
        return [folder, typed](QFileDialog* d) {
            d->setDirectory(folder);
            d->selectFile(typed);
            QMetaObject::invokeMethod(d, "accept");
        };
    }

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(qml);
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        m_dir = tltest::freshDir("playlist");
        CGlobals::getInstance().settings->setValue("app_pl_folder", m_dir + "/pl");
        QDir().mkpath(m_dir + "/pl");
        writeFile(m_dir + "/root.qml", "import QtQuick 2.4\n"
                                       "import \"qrc:/Tl/Panels\"\n"
                                       "Item {\n"
                                       "  width: 800; height: 200\n"
                                       "  signal uiElementUsed(string elementName, var param)\n"
                                       "  Column { anchors.fill: parent\n"
                                       "    PlayListPanel { objectName: \"m_palyListPanel\"; width: parent.width } }\n"
                                       "}\n");
        m_main.reset(new QuickWidget);
        m_main->setSource(QUrl::fromLocalFile(m_dir + "/root.qml"));
        QVERIFY2(m_main->rootObject(), "the stand-in main view did not load");
        CGlobals::getInstance().mainWindow = m_main.get();
        m_panel = m_main->rootObject()->findChild<QObject*>("m_palyListPanel");
        QVERIFY(m_panel);
        QVERIFY(panelChild("playListText"));
        QVERIFY(panelChild("playListMinimizeBtn"));
        QCOMPARE(m_panel->property("visible").toBool(), false);
        makeSources();
    }

    void cleanupTestCase()
    {
        CGlobals::getInstance().mainWindow = nullptr;
        m_main.reset();
    }

    void init()
    {
        CGlobals::getInstance().setPlayListPath(QString());
        m_player.calls.clear();
    }

    void viewDropsMediaFiles_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("upper-case extension") << QList<QUrl>{QUrl::fromLocalFile("/m/Song.MP3")}
                                              << QStringList{"/m/Song.MP3"};
        QTest::newRow("dat, folder and web address")
            << QList<QUrl>{QUrl::fromLocalFile("/m/v.dat"), QUrl::fromLocalFile("/m/folder"),
                           QUrl("http://host/a.mp3")}
            << QStringList();
        QTest::newRow("three in order") << QList<QUrl>{QUrl::fromLocalFile("/m/c.wav"), QUrl::fromLocalFile("/m/a.zip"),
                                                       QUrl::fromLocalFile("/m/b.cdg")}
                                        << QStringList{"/m/c.wav", "/m/a.zip", "/m/b.cdg"};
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
        QTest::qWait(300);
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
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        QCOMPARE(model.flags(model.index(0, 0)), Qt::ItemFlags(37));
        QCOMPARE(model.flags(QModelIndex()), Qt::ItemFlags(37));
        QSignalSpy dropped(&v, &PlayListView::sigDroppedFile);
        QSignalSpy moved(&v, &PlayListView::sigItemMoved);
        std::unique_ptr<QMimeData> data(model.mimeData({model.index(0, 0)}));
        drop(&v, data.get(), v.visualRect(model.index(2, 0)).center() + QPoint(0, 2));
        QCOMPARE(model.stringList(), (QStringList{"b", "c", "a"}));
        QCOMPARE(v.currentIndex().row(), 2);
        QCOMPARE(moved.count(), 0);
        QTRY_COMPARE(moved.count(), 1);
        QTest::qWait(250);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(dropped.count(), 0);
        // Dropped above the first row: to the front.
        data.reset(model.mimeData({model.index(2, 0)}));
        drop(&v, data.get(), v.visualRect(model.index(0, 0)).center() - QPoint(0, 2));
        QCOMPARE(model.stringList(), (QStringList{"a", "b", "c"}));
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
        QCOMPARE(names(*w), (QStringList{"a.mp3", "b.mp3", "a.mp3"}));
        w->onSaveBtnclicked(false);
        QCOMPARE(SplFile::read(path), (QStringList{"/y/a.mp3", "/z/b.mp3", "/x/a.mp3"}));
        ModalAnswerer answer;
        QVERIFY(v->model()->moveRow(QModelIndex(), 2, QModelIndex(), 0));
        w->reject();
        QCOMPARE(answer.boxTexts.size(), 1); // the move marked the list modified
    }

    void addFollowsPairRule_data()
    {
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("added");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("mp3 after cdg") << "song.cdg" << "song.mp3" << false;
        QTest::newRow("avi after cdg") << "song.cdg" << "song.avi" << false;
        QTest::newRow("cdg after mp3") << "song.mp3" << "song.cdg" << false;
        QTest::newRow("wav after mp3") << "song.mp3" << "song.wav" << true;
        QTest::newRow("mp3 after CDG") << "song.CDG" << "song.mp3" << false;
        QTest::newRow("base differs in case") << "song.cdg" << "Song.mp3" << true;
        QTest::newRow("same path") << "song.mp3" << "song.mp3" << false;
    }
    void addFollowsPairRule()
    {
        QFETCH(QString, listed);
        QFETCH(QString, added);
        QFETCH(bool, accepted);
        const QString dir = m_dir + "/pair";
        writeFile(dir + "/" + listed, "x");
        writeFile(dir + "/" + added, "x");
        auto w = newWindow();
        w->selectPlayList(spl("pair.spl", {}));
        w->onDroppedFile(dir + "/" + listed);
        ModalAnswerer answer;
        answer.files << dir + "/" + added;
        w->onAddBtnClicked(false);
        QCOMPARE(answer.fileDialogs, 1);
        QCOMPARE(names(*w).size(), accepted ? 2 : 1);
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
            ModalAnswerer answer;
            w->reject();
            QVERIFY(answer.boxTexts.isEmpty()); // nothing was modified
        }
        w->selectPlayList(path);
        w->onDroppedFile("/m/a.mp3");
        w->onDroppedFile(QString());
        QCOMPARE(names(*w), (QStringList{"a.mp3", "a.mp3"}));
        view(*w)->setCurrentIndex(view(*w)->model()->index(0, 0));
        w->onDeleteBtnClicked(false);
        QCOMPARE(names(*w).size(), 1);
        ModalAnswerer answer;
        answer.buttons << QMessageBox::Yes;
        w->reject();
        QCOMPARE(answer.boxTexts, QStringList{"Do you want to save changes to: drop.spl?"});
        QCOMPARE(SplFile::read(path), QStringList{"/m/a.mp3"});
    }

    void continuousPlay()
    {
        auto w = newWindow();
        w->selectPlayList(spl("cont.spl", {}));
        QSignalSpy opened(w.get(), &PlayListDialog::sigOpenMediafile);
        auto* continuous = w->findChild<QPushButton*>("m_pushButtonContinuous");
        auto* random = w->findChild<QPushButton*>("m_pushButtonRandom");
        QVERIFY(!continuous->isChecked() && !random->isChecked());
        continuous->click();
        w->onPlayFileFinished(); // empty list: nothing, and the row is back at 0
        QCOMPARE(opened.count(), 0);
        for (const char* p : {"/m/0.mp3", "/m/1.mp3", "/m/2.mp3"})
            w->onDroppedFile(p);
        QStringList got;
        for (int i = 0; i < 4; ++i) {
            w->onPlayFileFinished();
            got << opened.last().at(0).toString();
        }
        QCOMPARE(got, (QStringList{"/m/1.mp3", "/m/2.mp3", "/m/0.mp3", "/m/1.mp3"}));
        QCOMPARE(view(*w)->currentIndex().row(), 1);
        // A double click sets the row the advance starts from.
        w->onItemDoubleClicked(view(*w)->model()->index(2, 0));
        QCOMPARE(opened.last().at(0).toString(), QString("/m/2.mp3"));
        w->onPlayFileFinished();
        QCOMPARE(opened.last().at(0).toString(), QString("/m/0.mp3"));
        w->onItemDoubleClicked(QModelIndex());
        QCOMPARE(opened.count(), 6);

        random->click();
        QVERIFY(random->isChecked() && !continuous->isChecked());
        continuous->click();
        QVERIFY(continuous->isChecked() && !random->isChecked());
        continuous->click();
        QVERIFY(!continuous->isChecked() && !random->isChecked());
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
            w->onDroppedFile(QString("/m/%1.mp3").arg(i));
        w->findChild<QPushButton*>("m_pushButtonRandom")->click();
        QSignalSpy opened(w.get(), &PlayListDialog::sigOpenMediafile);
        QString previous = "/m/0.mp3";
        for (int i = 0; i < 20; ++i) {
            w->onPlayFileFinished();
            if (entries == 0) {
                QCOMPARE(opened.count(), 0);
                continue;
            }
            const QString now = opened.last().at(0).toString();
            if (entries == 1)
                QCOMPARE(now, QString("/m/0.mp3"));
            else
                QVERIFY(now != previous);
            QCOMPARE(view(*w)->currentIndex().row(), now.mid(3, 1).toInt());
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
        QVERIFY(m_panel->property("visible").toBool());
        w->onDroppedFile("/m/b.mp3");
        ModalAnswerer answer;
        answer.buttons << QMessageBox::StandardButton(button);
        w->reject();
        QCOMPARE(answer.boxTexts, QStringList{"Do you want to save changes to: close.spl?"});
        QCOMPARE(SplFile::read(path), button == QMessageBox::Yes ? (QStringList{"/m/a.mp3", "/m/b.mp3"})
                                                                 : QStringList{"/m/a.mp3"});
        QVERIFY(CGlobals::getInstance().playListPath().isEmpty());
        QCOMPARE(m_panel->property("visible").toBool(), false);
    }

    void loadingTheOpenPathKeepsEntries()
    {
        const QString path = spl("same.spl", {"/m/a.mp3"});
        auto w = newWindow();
        w->selectPlayList(path);
        w->onDroppedFile("/m/b.mp3");
        SplFile::write(path, {"/m/c.mp3"});
        ModalAnswerer answer;
        w->selectPlayList(path);
        QCOMPARE(names(*w), (QStringList{"a.mp3", "b.mp3"}));
        QVERIFY(answer.boxTexts.isEmpty());
        // A file that cannot be read leaves the entries shown.
        answer.buttons << QMessageBox::No;
        w->selectPlayList(m_dir + "/no such.spl");
        QCOMPARE(names(*w), (QStringList{"a.mp3", "b.mp3"}));
        QVERIFY(CGlobals::getInstance().playListPath().isEmpty());
    }

    // Loads show the panel with the playlist's name and check its button without telling the
    // player; one connection remains, so the user's clicks reach the player once each.
    void panelFollowsLoadsAndClose()
    {
        auto w = newWindow();
        w->selectPlayList(spl("party.spl", {}));
        QObject* text = panelChild("playListText");
        QObject* button = panelChild("playListMinimizeBtn");
        QVERIFY(m_panel->property("visible").toBool());
        QCOMPARE(text->property("text").toString(), QString("PlayList: party.spl"));
        QVERIFY(button->property("checked").toBool());
        w->selectPlayList(spl("second.spl", {}));
        QCOMPARE(text->property("text").toString(), QString("PlayList: second.spl"));
        QCOMPARE(w->windowTitle(), QString("PlayList: second.spl"));
        QVERIFY(m_player.calls.isEmpty());
        button->setProperty("checked", false);
        button->setProperty("checked", true);
        QCOMPARE(m_player.calls, (QList<int>{0, 1}));

        w->reject();
        QCOMPARE(m_panel->property("visible").toBool(), false);
        w->selectPlayList(spl("party.spl", {}));
        QVERIFY(m_panel->property("visible").toBool());
        QCOMPARE(text->property("text").toString(), QString("PlayList: party.spl"));

        // Minimising unchecks the button without a report and hides the window.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        m_player.calls.clear();
        w->setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(!w->isVisible());
        QCOMPARE(button->property("checked").toBool(), false);
        QVERIFY(m_player.calls.isEmpty());
        QCOMPARE(CGlobals::getInstance().playListPath(), m_dir + "/party.spl");
    }

    void isMediaSelected()
    {
        auto w = newWindow();
        w->selectPlayList(spl("sel.spl", {"/m/a.mp3", "/m/b.mp3"}));
        CGlobals::getInstance().setSourceFilePath("/m/b.mp3");
        QVERIFY(!w->isMediaSelected());
        view(*w)->setCurrentIndex(view(*w)->model()->index(1, 0));
        QVERIFY(w->isMediaSelected());
        CGlobals::getInstance().setSourceFilePath("/m/a.mp3");
        QVERIFY(!w->isMediaSelected());
    }

    void saveAsReloadsFromTheNewFile()
    {
        const QString path = spl("orig.spl", {"/m/a.mp3"});
        const QString chosen = m_dir + "/saved as.spl";
        auto w = newWindow();
        w->selectPlayList(path);
        w->onDroppedFile("/m/b.mp3");
        ModalAnswerer answer;
        answer.files << chosen;
        w->onSaveAsButtonClicked(false);
        QCOMPARE(SplFile::read(chosen), (QStringList{"/m/a.mp3", "/m/b.mp3"}));
        QCOMPARE(SplFile::read(path), QStringList{"/m/a.mp3"});
        QCOMPARE(w->windowTitle(), QString("PlayList: saved as.spl"));
        QCOMPARE(CGlobals::getInstance().playListPath(), chosen);
        w->reject();
        QVERIFY(answer.boxTexts.isEmpty()); // saved: nothing to ask
    }

    // A failed save reports the path and keeps the entries unsaved.
    void saveFailureKeepsEntries()
    {
        const QString path = spl("gone/x.spl", {"/m/a.mp3"});
        auto w = newWindow();
        w->selectPlayList(path);
        w->onDroppedFile("/m/b.mp3");
        QVERIFY(QDir(m_dir + "/gone").removeRecursively());
        ModalAnswerer answer;
        w->onSaveBtnclicked(false);
        QCOMPARE(answer.boxTexts, QStringList{"Cannot open file: " + path + " for writing"});
        QCOMPARE(names(*w), (QStringList{"a.mp3", "b.mp3"}));
        w->reject();
        QCOMPARE(answer.boxTexts.size(), 2); // still modified: asked again
        QCOMPARE(answer.boxTexts.last(), QString("Do you want to save changes to: x.spl?"));
    }

    void createNewPlayList_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("cancelled") << "" << false << int(QMessageBox::No) << true << QByteArray();
        QTest::newRow("new file") << "new.spl" << false << int(QMessageBox::No) << true << QByteArray();
        QTest::newRow("keep existing") << "old.spl" << true << int(QMessageBox::No) << false << QByteArray("old");
        QTest::newRow("overwrite existing") << "old.spl" << true << int(QMessageBox::Yes) << true << QByteArray();
    }
    void createNewPlayList()
    {
        QFETCH(QString, name);
        QFETCH(bool, exists);
        QFETCH(int, button);
        QFETCH(bool, result);
        QFETCH(QByteArray, content);
        const QString target = m_dir + "/create/" + name;
        QDir(m_dir + "/create").removeRecursively();
        QDir().mkpath(m_dir + "/create");
        if (exists)
            writeFile(target, "old");
        ModalAnswerer answer;
        if (!name.isEmpty())
            answer.files << target;
        answer.buttons << QMessageBox::StandardButton(button);
        QString path;
        QCOMPARE(PlayListDialog::createNewPlayList(path), result);
        QCOMPARE(answer.fileDialogs, 1);
        QCOMPARE(path, name.isEmpty() ? QString() : target);
        QCOMPARE(answer.boxTexts.size(), exists ? 1 : 0);
        if (!name.isEmpty())
            QCOMPARE(pltest::readFile(target), content);
    }

    // No playlist open: the entries go to the first free temp<n>.spl. iTunes and WPL entries
    // must exist (as written or beside the source) and are taken once; SPL entries as written.
    void importIntoNewTempPlayList()
    {
        const QString folder = m_dir + "/pl";
        writeFile(folder + "/temp0.spl", "");
        writeFile(folder + "/temp1.spl", "");
        auto w = newWindow();
        ModalAnswerer answer;
        answer.fileAction = chooseIn(m_dir + "/src", "\"Library.xml\" \"list.wpl\" \"extra.spl\" \"noext\"");
        const QString result = w->importPlayList(nullptr);
        QCOMPARE(result, folder + "/temp2.spl");
        QCOMPARE(SplFile::read(result),
                 (QStringList{m_mySong, m_one, m_next, m_two, "/raw/never.mp3", m_one}));
        QCOMPARE(CGlobals::getInstance().playListPath(), result);
        QCOMPARE(panelChild("playListText")->property("text").toString(), QString("PlayList: temp2.spl"));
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
        ModalAnswerer answer;
        answer.fileAction = chooseIn(m_dir + "/src", "list.wpl");
        answer.buttons << QMessageBox::Yes;
        QCOMPARE(temporary->importPlayList(nullptr), path);
        QCOMPARE(answer.boxTexts, QStringList{"Do you want to save changes to: open.spl?"});
        QCOMPARE(SplFile::read(path), (QStringList{"/m/saved.mp3", "/m/unsaved.mp3", m_next, m_two, m_one}));
    }

    // Without a configured playlist folder the new playlist goes to the default one under the
    // documents folder, never to the file-system root.
    void importWithoutPlayListFolder()
    {
        QSettings* settings = CGlobals::getInstance().settings;
        settings->remove("app_pl_folder");
        auto w = newWindow();
        ModalAnswerer answer;
        answer.fileAction = chooseIn(m_dir + "/src", "list.wpl");
        const QString result = w->importPlayList(nullptr);
        settings->setValue("app_pl_folder", m_dir + "/pl");
        QCOMPARE(result, CGlobals::getInstance().getDocumentsPath() + "/playlist/temp0.spl");
        QCOMPARE(SplFile::read(result), (QStringList{m_next, m_two, m_one}));
    }

    void importCancelledOrNoFreeName()
    {
        const QString folder = m_dir + "/pl";
        const int before = QDir(folder).entryList(QDir::Files).size();
        auto w = newWindow();
        {
            ModalAnswerer answer;
            QCOMPARE(w->importPlayList(nullptr), QString());
            QCOMPARE(answer.fileDialogs, 1);
        }
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), before);

        for (int i = 0; i < 1000; ++i) {
            if (!QFileInfo::exists(folder + QString("/temp%1.spl").arg(i)))
                writeFile(folder + QString("/temp%1.spl").arg(i), "keep");
        }
        ModalAnswerer answer;
        answer.fileAction = chooseIn(m_dir + "/src", "list.wpl");
        QCOMPARE(w->importPlayList(nullptr), QString());
        QCOMPARE(pltest::readFile(folder + "/temp999.spl"), QByteArray("keep"));
    }
};

TL_QTEST_GUI_MAIN(TestPlayListWindow)
#include "test_playlistwindow.moc"
