// SPDX-License-Identifier: GPL-3.0-or-later
// The playlist import as the user runs it: its worker gathers the same entries the synchronous
// rules do, a cancel at any point leaves the playlist file byte for byte, and the GUI thread
// keeps processing events while the worker is held.

#include "base/cglobals.h"
#include "playlist/playlistimport.h"
#include "playlist/splfile.h"
#include "playlist/ui/playlistdialog.h"
#include "filesizelimit.h"
#include "importfixtures.h"
#include "playlistfixtures.h"
#include "testenv.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

#include <csignal>
#include <memory>
#include <utility>

using pltest::ImportGate;
using pltest::ModalDialogs;
using pltest::writeFile;
using Stage = PlayListImportJob::Stage;

namespace {
const int kSongs = 6000;
} // namespace

class TestPlayListImport : public QObject
{
    Q_OBJECT

private:
    QString m_dir;
    QString m_media;
    std::unique_ptr<ModalDialogs> m_unplanned;

    QString song(int n) const { return pltest::songPath(m_media, n); }
    static QString importTitle() { return QStringLiteral("Select Source File..."); }
    QString plFolder() const { return m_dir + "/pl"; }
    QStringList folderListing(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }

    // The sources of a case, written under src/<row>/, and the paths the import must append.
    struct Case
    {
        QStringList sources;
        QStringList expected;
    };
    Case makeCase(const QString& kind, const QString& folder)
    {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        Case c;
        if (kind == "duplicates") {
            // Every tenth entry names the file of an earlier one; every 7th is given twice in a row.
            QStringList entries;
            QSet<int> seen;
            for (int i = 0; i < 4000; ++i) {
                const int n = i % 10 == 9 ? i / 2 : i;
                entries << song(n);
                if (i % 7 == 0)
                    entries << song(n);
                if (!seen.contains(n)) {
                    seen.insert(n);
                    c.expected << song(n);
                }
            }
            c.sources << folder + "/dups.wpl";
            writeFile(c.sources.last(), pltest::wplList(entries));
        } else if (kind == "missing files") {
            // Each song twice, in two of four forms (absolute, relative to the list, Windows
            // separators, absolute again); every third song is named in a folder that does not
            // exist.
            QStringList entries;
            for (int i = 0; i < 4000; ++i) {
                const int n = i / 2;
                const bool missing = n % 3 == 2;
                const QString base = missing ? m_dir + "/gone" : m_media;
                const QString relative = missing ? "../../gone" : "../../media";
                switch (i % 4) {
                case 0:
                case 3:
                    entries << pltest::songPath(base, n);
                    break;
                case 1:
                    entries << pltest::songPath(relative, n);
                    break;
                default:
                    entries << pltest::songPath(relative, n).replace('/', '\\');
                    break;
                }
                if (!missing && i % 2 == 0)
                    c.expected << song(n);
            }
            entries.insert(100, QString()); // an empty src names nothing
            c.sources << folder + "/missing.wpl";
            writeFile(c.sources.last(), pltest::wplList(entries));
        } else if (kind == "mixed formats") {
            const int k = 1000;
            // iTunes: the built-in "Library" lists everything and is skipped; "Mine" has songs
            // 0..k-1, a track without location and one whose file is gone.
            QList<std::pair<QString, QString>> tracks;
            QStringList mine;
            for (int n = 0; n < k; ++n) {
                tracks.append(std::make_pair(QString::number(n + 1),
                    "file://localhost" + QString(QUrl::toPercentEncoding(song(n), "/"))));
                mine << QString::number(n + 1);
            }
            tracks.append(std::make_pair(QString("90001"), QString()));
            tracks.append(std::make_pair(QString("90002"), QString("file:///no/such/file.mp3")));
            mine << "90001"
                 << "90002"
                 << "1";
            QStringList library = mine;
            library << "90003";
            tracks.append(std::make_pair(QString("90003"), "file://" + song(k * 3)));
            c.sources << folder + "/Library.xml";
            writeFile(c.sources.last(), pltest::iTunesLibrary(tracks, {{"Library", library}, {"Mine", mine}}));
            for (int n = 0; n < k; ++n)
                c.expected << song(n);
            // WPL: songs k/2 .. k + k/2 - 1, half of them taken already.
            QStringList wpl;
            for (int n = k / 2; n < k + k / 2; ++n)
                wpl << song(n);
            c.sources << folder + "/list.wpl";
            writeFile(c.sources.last(), pltest::wplList(wpl));
            for (int n = k; n < k + k / 2; ++n)
                c.expected << song(n);
            // Ours: taken as written, missing file and repeats included.
            c.sources << folder + "/ours.spl";
            if (!SplFile::write(c.sources.last(), {"/raw/never.mp3", song(0), song(0)}))
                QTest::qFail("cannot write ours.spl", __FILE__, __LINE__);
            c.expected << "/raw/never.mp3" << song(0) << song(0);
            // An iTunes text list: one song taken before, one missing, two new.
            c.sources << folder + "/text.itl";
            writeFile(c.sources.last(),
                (song(0) + "\tx\r\n" + song(k + k / 2) + "\tx\r\n" + m_dir + "/gone.mp3\r\n" + song(k + k / 2 + 1)
                    + "\n")
                    .toUtf8());
            c.expected << song(k + k / 2) << song(k + k / 2 + 1);
        }
        return c;
    }

private slots:
    void initTestCase()
    {
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        std::signal(SIGXFSZ, SIG_IGN);
        m_dir = tltest::freshDir("playlistimport");
        m_media = m_dir + "/media";
        QDir().mkpath(m_media);
        for (int n = 0; n < kSongs; ++n) {
            QFile f(song(n));
            QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable("cannot make " + song(n)));
        }
        CGlobals::getInstance().settings->setValue("app_pl_folder", plFolder());
        QDir().mkpath(plFolder());
    }

    void init()
    {
        CGlobals::getInstance().setPlayListPath(QString());
        m_unplanned.reset(new ModalDialogs);
    }

    void cleanup()
    {
        PlayListImportJob::setHoldPoint({});
        QVERIFY2(PlayListImportJob::waitForWorkers(60000), "an import worker is still running");
        PL_VERIFY_DIALOGS(*m_unplanned);
        m_unplanned.reset();
        CGlobals::getInstance().setPlayListPath(QString());
    }

    // The worker appends what the synchronous rules gather from the same sources (in order,
    // each existing file once, our own lists as written), after the target's own entries.
    void importMatchesSynchronousRules_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("intoOpen"); // into an open playlist, else a new temp<n>.spl
        QTest::newRow("duplicates") << "duplicates" << false;
        QTest::newRow("missing files") << "missing files" << false;
        QTest::newRow("mixed formats") << "mixed formats" << false;
        QTest::newRow("mixed formats, open playlist") << "mixed formats" << true;
        QTest::newRow("duplicates, open playlist") << "duplicates" << true;
    }
    void importMatchesSynchronousRules()
    {
        QFETCH(QString, kind);
        QFETCH(bool, intoOpen);
        const Case c = makeCase(kind, m_dir + "/src/" + QString(QTest::currentDataTag()).replace(' ', '_'));
        if (QTest::currentTestFailed())
            return;

        // The synchronous rules, one source after another.
        PlayListDialog reference;
        for (const QString& source : c.sources) {
            if (source.endsWith(".wpl"))
                reference.analysisWMPPlaylist(source);
            else if (source.endsWith(".spl"))
                reference.analysisTLPlaylist(source);
            else
                reference.analysisITunesPlaylist(source);
        }
        QStringList synchronous;
        for (const PlayListItem& item : reference.importItems())
            synchronous << item.path;
        QCOMPARE(synchronous, c.expected);

        QStringList before;
        QString target;
        if (intoOpen) {
            target = m_dir + "/open.spl";
            before = QStringList {song(kSongs - 1), m_dir + "/not/there.mp3", song(0)};
            QVERIFY(SplFile::write(target, before));
            CGlobals::getInstance().setPlayListPath(target);
        }
        const QStringList tempsBefore = folderListing(plFolder());

        PlayListDialog w;
        ModalDialogs dialogs;
        dialogs.chooseFiles(importTitle(), c.sources);
        const QString result = w.importPlayList(nullptr);
        PL_VERIFY_DIALOGS(dialogs);
        if (intoOpen) {
            QCOMPARE(result, target);
        } else {
            QVERIFY2(!result.isEmpty() && QFileInfo(result).absolutePath() == plFolder(), qPrintable(result));
            QVERIFY2(!tempsBefore.contains(QFileInfo(result).fileName()), qPrintable(result));
        }
        const QStringList written = SplFile::read(result);
        QCOMPARE(written.size(), before.size() + c.expected.size());
        QCOMPARE(written, before + c.expected);
        // The window shows the playlist it wrote, all saved.
        QCOMPARE(w.currentPlayListPath(), result);
        QCOMPARE(CGlobals::getInstance().playListPath(), result);
        auto* list = w.findChild<QListView*>("m_listView");
        QVERIFY(list && list->model());
        QStringList names;
        for (const QString& path : before + c.expected)
            names << path.mid(path.lastIndexOf('/') + 1);
        QCOMPARE(pltest::shownNames(list->model()), names);
        if (!intoOpen)
            QFile::remove(result);
    }

    // A cancel while the worker is held (reading, resolving, or with the whole list written
    // beside the file but not yet in its place) returns at once, the worker still held, and
    // leaves the playlist folder exactly as it was: the open playlist byte for byte, no new
    // temp<n>.spl, no partial file. Until then the GUI thread processes events and the
    // progress window shows the count.
    void cancelLeavesPlayListAsItWas_data()
    {
        QTest::addColumn<int>("stage");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("how"); // button, close, escape, window
        QTest::addColumn<bool>("intoOpen");
        QTest::addColumn<QString>("shows"); // the progress text while held; empty: not checked
        QTest::newRow("reading, Cancel") << int(Stage::Reading) << 0 << "button" << true << "Reading the playlists...";
        QTest::newRow("resolving, Cancel") << int(Stage::Resolving) << 1500 << "button" << true << "";
        QTest::newRow("resolving, new playlist")
            << int(Stage::Resolving) << 1500 << "button" << false << "";
        QTest::newRow("resolving, progress closed") << int(Stage::Resolving) << 10 << "close" << true << "";
        QTest::newRow("resolving, Escape") << int(Stage::Resolving) << 10 << "escape" << false << "";
        QTest::newRow("resolving, playlist window closed")
            << int(Stage::Resolving) << 10 << "window" << true << "";
        // Writing: held at the count written, the open playlist's three entries included.
        QTest::newRow("writing, Cancel") << int(Stage::Writing) << 2003 << "button" << true
                                         << "Importing: 2000 of 2000 entries";
        QTest::newRow("writing, new playlist") << int(Stage::Writing) << 2000 << "button" << false
                                               << "Importing: 2000 of 2000 entries";
    }
    void cancelLeavesPlayListAsItWas()
    {
        QFETCH(int, stage);
        QFETCH(int, at);
        QFETCH(QString, how);
        QFETCH(bool, intoOpen);
        QFETCH(QString, shows);
        const QString folder = m_dir + "/cancel";
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QStringList entries;
        for (int n = 0; n < 2000; ++n)
            entries << song(n);
        const QString wpl = folder + "/list.wpl";
        writeFile(wpl, pltest::wplList(entries));
        const QString open = folder + "/open.spl";
        QVERIFY(SplFile::write(open, {song(5000), song(5001), song(5002)}, nullptr));
        // Byte for byte: an odd layout the program would not write itself.
        QByteArray openBytes = pltest::readFile(open);
        openBytes.replace("<head/>", "<head>\n</head>");
        writeFile(open, openBytes);
        QCOMPARE(SplFile::read(open).size(), 3);
        if (intoOpen)
            CGlobals::getInstance().setPlayListPath(open);
        const QStringList listing = folderListing(folder);
        const QStringList temps = folderListing(plFolder());

        auto w = std::make_unique<PlayListDialog>();
        bool guiRanWhileHeld = false;
        QString shownText;
        bool progressShown = false;
        std::unique_ptr<ImportGate> gate;
        gate.reset(new ImportGate(Stage(stage), at, this, [&]() {
            guiRanWhileHeld = gate->holding();
            pltest::whenProgressShows(this, [&](QWidget* progress) {
                progressShown = progress != nullptr;
                if (progress) {
                    if (auto* text = progress->findChild<QLabel*>("importProgressText"))
                        shownText = text->text();
                }
                if (how == "button" || !progress) {
                    auto* cancel = progress ? progress->findChild<QPushButton*>("importProgressCancel") : nullptr;
                    if (cancel)
                        cancel->click();
                    else
                        w->reject();
                } else if (how == "close") {
                    progress->close();
                } else if (how == "escape") {
                    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QApplication::sendEvent(progress, &escape);
                } else {
                    w->reject();
                }
            });
        }));

        ModalDialogs dialogs;
        dialogs.chooseFile(importTitle(), wpl);
        const QString result = w->importPlayList(nullptr);
        const bool stillHeld = gate->holding();
        PL_VERIFY_DIALOGS(dialogs);
        QCOMPARE(result, QString());
        QVERIFY2(gate->reached(), "the worker never reached the point it is held at");
        QVERIFY2(stillHeld, "the import did not return until its worker was released");
        QVERIFY2(guiRanWhileHeld, "the GUI thread processed nothing while the worker was held");
        QVERIFY2(progressShown, "the progress window was never shown");
        if (!shows.isEmpty()) {
            QCOMPARE(shownText, shows);
        } else {
            const QRegularExpression count("^Importing: (\\d+) of 2000 entries$");
            const auto match = count.match(shownText);
            QVERIFY2(match.hasMatch() && match.captured(1).toInt() <= at,
                qPrintable(QString("progress text \"%1\", expected at most %2 of 2000").arg(shownText).arg(at)));
        }
        QVERIFY2(!pltest::visibleImportProgress(), "the progress window is still shown");

        gate->release();
        QVERIFY2(PlayListImportJob::waitForWorkers(60000), "the cancelled worker did not end");
        QCOMPARE(pltest::readFile(open), openBytes);
        QCOMPARE(folderListing(folder), listing);
        QCOMPARE(folderListing(plFolder()), temps);
        if (intoOpen && how != "window")
            QCOMPARE(CGlobals::getInstance().playListPath(), open);
        gate.reset();

        // Nothing of the cancelled import is in the way of the next one.
        CGlobals::getInstance().setPlayListPath(open);
        PlayListDialog again;
        ModalDialogs second;
        second.chooseFile(importTitle(), wpl);
        QCOMPARE(again.importPlayList(nullptr), open);
        PL_VERIFY_DIALOGS(second);
        QCOMPARE(SplFile::read(open), QStringList({song(5000), song(5001), song(5002)}) + entries);
    }

    // A file the import does not read (an M3U list typed into the dialog) is named with what the
    // import reads; nothing is imported and no playlist is created. (Beside files it reads, those
    // are imported: importIntoNewTempPlayList.)
    void unreadSourceIsNamed()
    {
        const QString folder = m_dir + "/unread";
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        const QString m3u = folder + "/list.m3u";
        writeFile(m3u, (song(1) + "\n").toUtf8());
        const QStringList tempsBefore = folderListing(plFolder());
        PlayListDialog w;
        ModalDialogs dialogs;
        dialogs.chooseFile(importTitle(), m3u)
            .box("Error",
                m3u + " is an M3U file, which the import does not read.\nThe import reads iTunes libraries (.xml) "
                      "and text lists (.itl), Windows Media playlists (.wpl) and Tunelance playlists (.spl).",
                QMessageBox::Ok);
        QCOMPARE(w.importPlayList(nullptr), QString());
        PL_VERIFY_DIALOGS(dialogs);
        QCOMPARE(folderListing(plFolder()), tempsBefore);
        QCOMPARE(w.currentPlayListPath(), QString());
    }

    // A write that fails (the disk is full) says why in the words of every save, and leaves the
    // open playlist byte for byte.
    void failedWriteKeepsPlayList()
    {
        const QString folder = m_dir + "/full";
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QStringList entries;
        for (int n = 0; n < 500; ++n)
            entries << song(n);
        const QString wpl = folder + "/list.wpl";
        writeFile(wpl, pltest::wplList(entries));
        const QString open = folder + "/open.spl";
        QVERIFY(SplFile::write(open, {song(5000)}));
        const QByteArray before = pltest::readFile(open);
        CGlobals::getInstance().setPlayListPath(open);
        PlayListDialog w;
        ModalDialogs dialogs;
        dialogs.chooseFile(importTitle(), wpl)
            .box("Error", "Cannot open file: " + open + " for writing\n\nFile too large. The file was left as it was.",
                QMessageBox::Ok);
        QString result;
        {
            tltest::FileSizeLimit full(rlim_t(before.size() + 2000));
            if (!full.isSet())
                QSKIP("the file-size limit cannot be set here");
            result = w.importPlayList(nullptr);
        }
        PL_VERIFY_DIALOGS(dialogs);
        QCOMPARE(result, open);
        QCOMPARE(pltest::readFile(open), before);
        QCOMPARE(folderListing(folder), QStringList({"list.wpl", "open.spl"}));
    }
};

TL_QTEST_GUI_MAIN(TestPlayListImport)
#include "test_playlistimport.moc"
