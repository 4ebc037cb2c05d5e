// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion controller in the running program: the start-up argument, every way of
// opening a song through openMedia, the progress dialog, the window title, the error message,
// the recent-files list, and two opens in quick succession.
#include "program/applicationstartup.h"
#include "conversion/ui/startupconversion.h"
#include "base/cglobals.h"
#include "app/ui/quickwidget.h"
#include "conversion/base/inputkinds.h"
#include "conversion/mediaconverter.h"
#include "conversion/nativeformatbuilderworker.h"
#include "conversion/ui/nativeformatbuilder.h"
#include "conversion/ui/openmediadialog.h"
#include "player/ui/playcontroller.h"
#include "playlist/splfile.h"
#include "playlist/ui/playlistdialog.h"
#include "playlist/ui/playlistview.h"
#include "roadmedia.h"

#include "dialoganswerer.h"
#include "mediamaker.h"
#include "testenv.h"

#include <algorithm>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QDir>
#include <QMessageBox>
#include <QQuickItem>
#include <QSettings>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// The open dialog's filters as the user reads them, written out here rather than taken from the
// program: four filters joined by ";;", 299 characters.
const char kOpenFilters[]
    = "All Openable Files (*.mp3 *.aiff *.aif *.wav *.m4a *.aac *.wma *.mp1 *.cda *.cdg *.avi *.mpg *.mp4 *.mov *.wmv "
      "*.dat *.zip *.mid *.webm);;Audio files (*.mp3 *.aiff *.aif *.wav *.m4a *.aac *.wma *.mp1 *.cda *.mid);;"
      "Karaoke files (*.cdg *.dat *.zip);;Video files (*.avi *.mpg *.mp4 *.mov *.wmv *.webm)";
static_assert(sizeof kOpenFilters == 299 + 1, "the filter text is 299 characters");

// Opens the conversion gate after the long wait unless stopped before: a call that wrongly
// waits for the held conversion then returns (and the test says so) instead of hanging.
class GateWatchdog
{
public:
    GateWatchdog()
        : m_thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_cond.wait_for(lock, std::chrono::milliseconds(tltest::kLongWaitMs), [this] { return m_stop; })) {
                m_fired = true;
                tltest::ConversionGate::instance().release();
            }
        })
    { }
    ~GateWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_cond.notify_all();
        m_thread.join();
    }
    bool fired() const { return m_fired; }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_stop = false;
    std::atomic<bool> m_fired {false};
    std::thread m_thread;
};

} // namespace

class TestBuilder : public QObject
{
    Q_OBJECT

    std::unique_ptr<QuickWidget> m_window;
    QString m_media;
    QString m(const QString& name) const { return m_media + QLatin1Char('/') + name; }

    NativeFormatBuilder* builder() const
    {
        return m_window->rootObject()->findChild<NativeFormatBuilder*>(QStringLiteral("m_nativeFmtBuildDlg"));
    }
    QObject* dialog() const
    {
        return m_window->rootObject()->findChild<QObject*>(QStringLiteral("nativeFormatBuilderDlg"));
    }
    static QString temp() { return CGlobals::getInstance().getTempAppPath(); }
    static QStringList workFiles()
    {
        QStringList files = QDir(temp()).entryList(QDir::Files, QDir::Name);
        files.removeAll(QStringLiteral("recent.lst"));
        return files;
    }
    static QByteArray recentList() { return roadmedia::fileBytes(temp() + QStringLiteral("/recent.lst")); }
    static QMessageBox* errorBox()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("openMediaErrorBox") && w->isVisible())
                return qobject_cast<QMessageBox*>(w);
        }
        return nullptr;
    }
    // Waits until a song is open and no other is on its way (the start-up argument's, when a
    // test runs alone).
    bool waitUntilSettled() const
    {
        return QTest::qWaitFor(
                   [&] { return m_window->windowTitle().startsWith(QLatin1String("Tunelance 1.0 ")); },
                   tltest::kLongWaitMs)
            && QTest::qWaitFor([&] { return !dialog()->property("visible").toBool(); }, tltest::kLongWaitMs);
    }
    // Waits until the title names file (the song is open in the player).
    bool waitForTitle(const QString& file) const
    {
        const QString prefix = QStringLiteral("Tunelance 1.0 ") + file + QLatin1Char(' ');
        return QTest::qWaitFor([&] { return m_window->windowTitle().startsWith(prefix); }, tltest::kLongWaitMs);
    }

private slots:
    void initTestCase()
    {
        m_media = tltest::freshDir(QStringLiteral("media"));
        QVERIFY(roadmedia::makeMp3(m("song.mp3"), 2));
        QVERIFY(roadmedia::makeCdg(m("song.cdg"), 2));
        QVERIFY(roadmedia::ffmpeg({"-f", "lavfi", "-i", "sine=duration=2", "-ac", "2", m("tone.wav")}));
        QVERIFY(QFile::copy(m("tone.wav"), m("Why? #1 100%.wav")));
        QVERIFY(roadmedia::makeZip(m("kar.zip"),
            {{"kar.mp3", roadmedia::fileBytes(m("song.mp3"))}, {"kar.cdg", roadmedia::fileBytes(m("song.cdg"))}}));
        QVERIFY(QFile::copy(m("tone.wav"), m("clip.xyz")));
        QVERIFY(QFile::copy(m("tone.wav"), m("held.wav")));
        // A real Matroska video, which FFmpeg would read: the program still does not take the kind.
        QVERIFY(roadmedia::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi",
            "-i", "sine=duration=2", "-c:v", "mpeg4", "-c:a", "mp2", "-shortest", m("clip.mkv")}));
        MediaConverter::setCancelPointHook(&tltest::ConversionGate::hook);
        m_window = ApplicationStartup::start({m("song.mp3")});
        QVERIFY(m_window);
    }

    void cleanupTestCase()
    {
        tltest::ConversionGate::instance().release();
        m_window.reset();
        MediaConverter::setCancelPointHook(nullptr);
    }

    // The start-up argument opens half a second after the main view exists, once the
    // recent-files menu is filled and the logging item's check mark is set.
    void startupArgument()
    {
        QVERIFY(builder());
        QVERIFY(waitForTitle(QStringLiteral("song.mp3")));
        QVERIFY2(m_window->windowTitle().startsWith(QStringLiteral("Tunelance 1.0 song.mp3  Video 300/216")),
            qPrintable(m_window->windowTitle()));
        QCOMPARE(CGlobals::getInstance().sourceFilePath(), m("song.mp3"));
        QVERIFY(CGlobals::getInstance().sourceHasCdg);
        QCOMPARE(recentList(), (m("song.mp3") + '\n').toUtf8());
        QCOMPARE(CGlobals::getInstance().settings->value(QStringLiteral("app_logs")), QVariant(false));
        QCOMPARE(dialog()->property("visible").toBool(), false);
        QTRY_COMPARE_WITH_TIMEOUT(
            workFiles().size(), 3, tltest::kLongWaitMs); // the playing pair: _a.wav, _v.mpg, _v.idx
    }

    void opens_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("pairFiles");
        QTest::newRow("plain path") << m("tone.wav") << "tone.wav" << 1;
        QTest::newRow("file URL") << "file://" + m("song.mp3") << "song.mp3" << 3;
        QTest::newRow("karaoke zip") << m("kar.zip") << "kar.zip" << 3;
        QTest::newRow("# ? % in the name") << m("Why? #1 100%.wav") << "Why? #1 100%.wav" << 1;
    }

    void opens()
    {
        QFETCH(QString, argument);
        QFETCH(QString, file);
        QFETCH(int, pairFiles);
        m_window->setWindowTitle(QString());
        builder()->openMedia(argument);
        QCOMPARE(dialog()->property("visible").toBool(), true);
        QVERIFY(waitForTitle(file));
        QCOMPARE(dialog()->property("visible").toBool(), false);
        QCOMPARE(CGlobals::getInstance().sourceFilePath(), m(file));
        QVERIFY(recentList().startsWith((m(file) + '\n').toUtf8()));
        // The previous song's pair is gone; only the one now open is left.
        QTRY_COMPARE_WITH_TIMEOUT(workFiles().size(), pairFiles, tltest::kLongWaitMs);
        QVERIFY(!errorBox());
    }

    // A missing song from the recent-files menu or a drop gets the open dialog's message; nothing
    // converts and the song playing stays.
    void missingFileIsReported()
    {
        const QByteArray recent = recentList();
        const QString title = m_window->windowTitle();
        builder()->openMedia(m("missing.mp3"));
        QMessageBox* box = errorBox();
        QVERIFY2(box, "no message for a missing file");
        QCOMPARE(box->windowTitle(), QStringLiteral("Cannot open media file"));
        QVERIFY2(
            box->text().contains(QDir::toNativeSeparators(m("missing.mp3"))) && box->text().contains("does not exist"),
            qPrintable(box->text()));
        box->close();
        QCOMPARE(dialog()->property("visible").toBool(), false);
        QCOMPARE(m_window->windowTitle(), title);
        QCOMPARE(recentList(), recent);
    }

    // A song opened before the start-up work (half a second after the controller is made)
    // supersedes the start-up argument: the argument is not opened after it.
    void openBeforeStartupWorkSupersedesArgument()
    {
        CGlobals& g = CGlobals::getInstance();
        const QString playing = g.sourceFilePath();
        g.setSourceFilePath(m("startup-argument-gone.mp3"));
        auto* early = new NativeFormatBuilder();
        early->openMedia(m("opened-early-gone.mp3"));
        QMessageBox* box = errorBox();
        QVERIFY2(box, "no message for the file opened early");
        QVERIFY2(box->text().contains("opened-early-gone.mp3"), qPrintable(box->text()));
        box->close();
        QTRY_VERIFY_WITH_TIMEOUT(early->recentFilesMenu(), tltest::kLongWaitMs); // the start-up work is done
        QMessageBox* late = errorBox();
        const QString lateText = late ? late->text() : QString();
        if (late)
            late->close();
        delete early;
        g.setSourceFilePath(playing);
        QCOMPARE(lateText, QString());
    }

    // The file dialogs offer exactly the kinds the table gives their road, in the table's order,
    // and each filter of the open-media dialog exactly those of its group.
    void filtersFollowTheTable_data()
    {
        using namespace InputKinds;
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("extensions");
        const QStringList filters = QString::fromLatin1(OpenMediaDialog::kFilters).split(QStringLiteral(";;"));
        QCOMPARE(filters.size(), 4);
        QTest::newRow("open dialog, all") << filters.at(0) << extensions(OpenDialog);
        QTest::newRow("open dialog, audio") << filters.at(1) << extensions(OpenDialog, Group::Audio);
        QTest::newRow("open dialog, karaoke") << filters.at(2) << extensions(OpenDialog, Group::Karaoke);
        QTest::newRow("open dialog, video") << filters.at(3) << extensions(OpenDialog, Group::Video);
        QTest::newRow("playlist add") << PlayListDialog::addFilter() << extensions(PlaylistAdd);
    }

    void filtersFollowTheTable()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, extensions);
        const int open = filter.indexOf(QLatin1Char('('));
        QVERIFY(open > 0 && filter.endsWith(QLatin1Char(')')));
        QStringList listed;
        for (const QString& pattern : filter.mid(open + 1).chopped(1).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            QVERIFY2(pattern.startsWith(QLatin1String("*.")), qPrintable(pattern));
            listed << pattern.mid(2);
        }
        QCOMPARE(listed, extensions);
        QVERIFY(!extensions.isEmpty());
    }

    // The roads that check an extension themselves take what the table gives them, in any case
    // of the name, and nothing else.
    void roadsFollowTheTable()
    {
        QStringList names {QStringLiteral("flac"), QStringLiteral("txt"), QStringLiteral("xyz")};
        for (const InputKinds::Kind& kind : InputKinds::all())
            names << QLatin1String(kind.extension);
        for (const QString& ext : qAsConst(names)) {
            const bool opens = InputKinds::takes(InputKinds::Open, ext);
            QCOMPARE(NativeFormatBuilderWorker::opensKind(QStringLiteral("/x/song.") + ext), opens);
            QCOMPARE(NativeFormatBuilderWorker::opensKind(QStringLiteral("/x/song.") + ext.toUpper()), opens);
            QCOMPARE(PlayListView::isDroppableExtension(ext), InputKinds::takes(InputKinds::PlaylistDrop, ext));
            // Every road is one of the ways of opening: nothing is offered that does not open.
            for (const unsigned road : {InputKinds::OpenDialog, InputKinds::PlaylistDrop, InputKinds::PlaylistAdd})
                QVERIFY2(!InputKinds::takes(road, ext) || opens, qPrintable(ext));
        }
    }

    // A file of a kind that does not open says what it is and what opens, whichever way it came;
    // nothing converts, the song playing stays, and the recent-files list does not take it.
    void unknownKindIsExplained_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("what"); // the message's words on the file, after its path
        const QString aFlac = " is a FLAC file, a kind Tunelance does not open; ";
        QTest::newRow("open dialog") << "dialog" << "song.flac" << aFlac;
        QTest::newRow("recent files") << "recent"
                                      << "clip.xyz"
                                      << " is an XYZ file, a kind Tunelance does not open; ";
        QTest::newRow("drop") << "drop" << "song.flac" << aFlac;
        QTest::newRow("playlist entry") << "playlist" << "song.flac" << aFlac;
        QTest::newRow("start-up argument") << "startup" << "song.flac" << aFlac;
        QTest::newRow("no extension") << "recent" << "notes"
                                      << " has no extension that tells what kind of file it is; ";
        // The worker's own report of such a file gives its path only.
        QTest::newRow("worker's report") << "worker" << "song.flac" << aFlac;
        // A Matroska video is such a kind too, whichever way it comes.
        const QString anMkv = " is an MKV file, a kind Tunelance does not open; ";
        QTest::newRow("MKV, open dialog") << "dialog" << "clip.mkv" << anMkv;
        QTest::newRow("MKV, drop") << "drop" << "clip.mkv" << anMkv;
        QTest::newRow("MKV, start-up argument") << "startup" << "clip.mkv" << anMkv;
        QTest::newRow("MKV, worker's report") << "worker" << "clip.mkv" << anMkv;
    }

    void unknownKindIsExplained()
    {
        QFETCH(QString, road);
        QFETCH(QString, file);
        QFETCH(QString, what);
        const QString path = m(file);
        if (!QFile::exists(path))
            QVERIFY(QFile::copy(m("tone.wav"), path));
        QVERIFY(waitUntilSettled());
        const QStringList before = workFiles();
        const QByteArray recent = recentList();
        const QString title = m_window->windowTitle();
        if (road == "dialog") {
            // The box shows while the dialog's call still runs; it is read below.
            tltest::DialogAnswerer answerer;
            answerer
                .expect("QFileDialog", QStringLiteral("Please choose a media file"),
                    tltest::DialogAnswerer::chooseFile(path))
                .expect("QMessageBox", QStringLiteral("Cannot open media file"), [](QWidget*) {});
            m_window->rootObject()->findChild<OpenMediaDialog*>()->openDialog(-1);
            QVERIFY2(answerer.problems().isEmpty(), qPrintable(answerer.problems()));
        } else if (road == "recent") {
            builder()->openMedia(path);
        } else if (road == "drop") {
            emit PlayController::getInstance()->sigDroppedFile(path);
        } else if (road == "playlist") {
            const QString list = m_media + QStringLiteral("/refused.spl");
            QVERIFY(SplFile::write(list, {path}));
            PlayController::getInstance()->openPlayList(list);
            PlayListDialog* window = PlayController::getInstance()->playListDialog();
            QVERIFY(window);
            QTRY_COMPARE_WITH_TIMEOUT(window->playListItems().size(), 1, tltest::kLongWaitMs);
            window->onItemDoubleClicked(window->findChild<QListView*>()->model()->index(0, 0));
            window->reject();
        } else if (road == "startup") {
            CGlobals& g = CGlobals::getInstance();
            const QString playing = g.sourceFilePath();
            g.setSourceFilePath(path);
            auto* started = new NativeFormatBuilder();
            QTRY_VERIFY_WITH_TIMEOUT(started->recentFilesMenu(), tltest::kLongWaitMs); // the start-up work is done
            delete started;
            g.setSourceFilePath(playing);
        } else {
            builder()->onOpenMediaError(NativeFormatBuilderWorker::kErrUnknownKind, path);
        }
        QTRY_VERIFY_WITH_TIMEOUT(errorBox(), tltest::kLongWaitMs);
        QMessageBox* box = errorBox();
        QCOMPARE(box->windowTitle(), QStringLiteral("Cannot open media file"));
        const QString shown = box->text();
        box->close();
        QCOMPARE(shown,
            QDir::toNativeSeparators(path) + what
                + "Tunelance opens MP3, WMA, WAV, AIFF, M4A/AAC, MP1, CD tracks, CD+G, MPEG, AVI, MP4, MOV, WMV, "
                  "WebM, karaoke zips and MIDI.");
        QCOMPARE(dialog()->property("visible").toBool(), false);
        // The song that was open stays open.
        QCOMPARE(workFiles(), before);
        QCOMPARE(m_window->windowTitle(), title);
        QCOMPARE(recentList(), recent);
    }

    // A file whose name is not valid in the system's encoding (Latin-1 bytes under UTF-8): Qt
    // gives its name back with U+FFFD, which names no file. Every way of opening it says why and
    // names the folder; the open dialog, which cannot list it, says so below the list. Nothing
    // converts and the song playing stays.
    void undecodableNameIsExplained_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("open dialog") << "dialog";
        QTest::newRow("recent files") << "recent";
        QTest::newRow("drop") << "drop";
        QTest::newRow("playlist entry") << "playlist";
        QTest::newRow("start-up argument") << "startup";
    }
    void undecodableNameIsExplained()
    {
        QFETCH(QString, road);
        const QString folder = tltest::freshDir(QStringLiteral("latin1 ") + road);
        const QByteArray raw = QFile::encodeName(folder) + "/caf\xe9.wav";
        QVERIFY(QFile::copy(m("tone.wav"), folder + "/tone.wav"));
        QVERIFY(::rename(QFile::encodeName(folder + "/tone.wav").constData(), raw.constData()) == 0);
        const QString path = QFile::decodeName(raw);
        QVERIFY(path.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(path));
        QVERIFY(waitUntilSettled());
        const QStringList before = workFiles();
        const QString title = m_window->windowTitle();
        const QString expected = "The file " + path + " cannot be opened: its name, in the folder " + folder
            + ", is not valid in the system's character encoding (UTF-8), so the program cannot name it. Rename "
              "the file, or start Tunelance in a locale of that encoding.";
        if (road == "dialog") {
            QSettings* s = CGlobals::getInstance().settings;
            s->setValue(QStringLiteral("app_media_folder"), m_media);
            QString note;
            bool shownAtStart = true;
            bool shown = false;
            // The dialog starts in a folder of plain names; the user then types the folder's path.
            tltest::DialogAnswerer answerer;
            answerer.expect("QFileDialog", QStringLiteral("Please choose a media file"), [&](QWidget* w) {
                auto* dialog = static_cast<QFileDialog*>(w);
                auto* label = dialog->findChild<QLabel*>(QStringLiteral("undecodableNamesNote"));
                shownAtStart = label && !label->isHidden();
                auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (name) {
                    name->setText(folder);
                    QMetaObject::invokeMethod(dialog, "accept"); // a folder: the dialog goes there, stays open
                }
                note = label ? label->text() : QString();
                shown = label && !label->isHidden() && dialog->isVisible();
                dialog->reject();
            });
            m_window->rootObject()->findChild<OpenMediaDialog*>()->openDialog(-1);
            QVERIFY2(answerer.problems().isEmpty(), qPrintable(answerer.problems()));
            QVERIFY(!shownAtStart);
            QVERIFY(shown);
            QCOMPARE(note,
                "1 of the names in the folder " + folder
                    + " are not shown: they are not valid in the system's character encoding (UTF-8). Rename "
                      "those files to open them.");
            s->setValue(QStringLiteral("app_media_folder"), m_media);
            return;
        }
        if (road == "recent") {
            builder()->openMedia(path);
        } else if (road == "drop") {
            emit PlayController::getInstance()->sigDroppedFile(path);
        } else if (road == "playlist") {
            const QString list = folder + QStringLiteral("/latin1.spl");
            QVERIFY(SplFile::write(list, {path}));
            PlayController::getInstance()->openPlayList(list);
            PlayListDialog* window = PlayController::getInstance()->playListDialog();
            QVERIFY(window);
            QTRY_COMPARE_WITH_TIMEOUT(window->playListItems().size(), 1, tltest::kLongWaitMs);
            // The playlist window asks in a box of its own, modal.
            QString said;
            tltest::DialogAnswerer answerer;
            answerer.expect("QMessageBox", QStringLiteral("Cannot open media file"), [&said](QWidget* w) {
                said = static_cast<QMessageBox*>(w)->text();
                static_cast<QMessageBox*>(w)->accept();
            });
            window->onItemDoubleClicked(window->findChild<QListView*>()->model()->index(0, 0));
            QVERIFY2(answerer.problems().isEmpty(), qPrintable(answerer.problems()));
            window->reject();
            QCOMPARE(said, expected);
            QCOMPARE(workFiles(), before);
            QCOMPARE(m_window->windowTitle(), title);
            return;
        } else {
            QByteArray program("Tunelance");
            QByteArray argument = raw;
            char* argv[] = {program.data(), argument.data(), nullptr};
            QCOMPARE(ApplicationStartup::startupFileProblem(ApplicationStartup::argumentsOf(2, argv)), expected);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(errorBox(), tltest::kLongWaitMs);
        QMessageBox* box = errorBox();
        QCOMPARE(box->windowTitle(), QStringLiteral("Cannot open media file"));
        const QString shown = box->text();
        box->close();
        QCOMPARE(shown, expected);
        QCOMPARE(workFiles(), before);
        QCOMPARE(m_window->windowTitle(), title);
    }

    // A song that fails to convert (a cut MP3 with its CD+G graphics beside it) does not join the
    // recent-files list; the next song that opens does.
    void failedSongStaysOutOfRecentFiles()
    {
        {
            QFile cut(m("cut.mp3"));
            QVERIFY(cut.open(QIODevice::WriteOnly) && cut.write(roadmedia::fileBytes(m("song.mp3")).left(300)) == 300);
        }
        QVERIFY(QFile::copy(m("song.cdg"), m("cut.cdg")));
        QVERIFY(waitUntilSettled());
        const QByteArray recent = recentList();
        builder()->openMedia(m("cut.mp3"));
        QTRY_VERIFY_WITH_TIMEOUT(errorBox(), tltest::kLongWaitMs);
        errorBox()->close();
        QCOMPARE(recentList(), recent);
        builder()->openMedia(m("tone.wav"));
        QVERIFY(waitForTitle(QStringLiteral("tone.wav")));
        QVERIFY(recentList().startsWith((m("tone.wav") + '\n').toUtf8()));
    }

    // A second open right after the first supersedes it; only the second song is opened, and
    // its pair is whole.
    void twoQuickOpens()
    {
        m_window->setWindowTitle(QString()); // the song open before may have been the second one
        builder()->openMedia(m("song.mp3"));
        builder()->openMedia(m("tone.wav"));
        QVERIFY(waitForTitle(QStringLiteral("tone.wav")));
        // Whatever the first conversion still reports is dropped: nothing opens the first song
        // after this, and its pair is removed.
        QVERIFY2(m_window->windowTitle().startsWith(QStringLiteral("Tunelance 1.0 tone.wav ")),
            qPrintable(m_window->windowTitle()));
        QTRY_COMPARE_WITH_TIMEOUT(workFiles().size(), 1, tltest::kLongWaitMs);
        // The first conversion may begin its files only after the second song opened: the
        // count is read again once it has ended.
        QVERIFY(NativeFormatBuilder::waitForAbandonedConversions(tltest::kLongWaitMs));
        const QStringList files = workFiles();
        QCOMPARE(files.size(), 1);
        QVERIFY2(files.first().endsWith(QLatin1String("_a.wav")), qPrintable(files.first()));
        const int bytes = roadmedia::fileBytes(temp() + QLatin1Char('/') + files.first()).size();
        QVERIFY2(bytes > 44 + 4 * 44100, qPrintable(QString::number(bytes)));
    }

    // A conversion still running when another file is opened does not hold the window: the new
    // song converts and opens while the first is held at a cancel point; once let go, the first
    // stops and removes its working files without ever replacing the newer song.
    void newOpenSupersedesRunningConversion()
    {
        tltest::ConversionGate& gate = tltest::ConversionGate::instance();
        const QStringList before = workFiles();
        gate.hold(m("held.wav"));
        GateWatchdog watchdog;
        builder()->openMedia(m("held.wav"));
        QVERIFY2(gate.waitUntilReached(tltest::kLongWaitMs), "the conversion never reached a cancel point");
        // Its WAV is begun (the earlier song's files may go meanwhile: compared by name).
        const auto begun = [&before] {
            const QStringList now = workFiles();
            return std::any_of(now.begin(), now.end(), [&before](const QString& f) { return !before.contains(f); });
        };
        QVERIFY2(begun(), qPrintable(workFiles().join(' ') + QStringLiteral(" / before: ") + before.join(' ')));
        m_window->setWindowTitle(QString());
        builder()->openMedia(m("tone.wav"));
        QVERIFY2(gate.holding(), "openMedia waited for the running conversion");
        QVERIFY(waitForTitle(QStringLiteral("tone.wav")));
        QVERIFY2(gate.holding(), "the second song opened only after the first conversion was let go");
        QCOMPARE(CGlobals::getInstance().sourceFilePath(), m("tone.wav"));
        QCOMPARE(CGlobals::getInstance().songName(), QStringLiteral("tone"));

        gate.release();
        // The superseded conversion removes what it wrote; only the open song's WAV is left.
        QTRY_COMPARE_WITH_TIMEOUT(workFiles().size(), 1, tltest::kLongWaitMs);
        QVERIFY2(m_window->windowTitle().startsWith(QStringLiteral("Tunelance 1.0 tone.wav ")),
            qPrintable(m_window->windowTitle()));
        QCOMPARE(CGlobals::getInstance().sourceFilePath(), m("tone.wav"));
        QVERIFY(!errorBox());
        QVERIFY(!watchdog.fired());
    }

    // Quitting while a file converts returns at once; the conversion stops on its own thread
    // at its next cancel point and removes its files.
    void quitDuringConversionReturnsAtOnce()
    {
        tltest::ConversionGate& gate = tltest::ConversionGate::instance();
        const QStringList before = workFiles();
        gate.hold(m("held.wav"));
        GateWatchdog watchdog;
        auto* quitting = new NativeFormatBuilder();
        quitting->openMedia(m("held.wav"));
        QVERIFY2(gate.waitUntilReached(tltest::kLongWaitMs), "the conversion never reached a cancel point");
        QVERIFY(workFiles().size() > before.size());
        delete quitting;
        QVERIFY2(gate.holding() && !watchdog.fired(), "destroying the controller waited for the conversion");
        QMetaObject::invokeMethod(dialog(), "close");
        dialog()->setProperty("visible", false);

        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(workFiles(), before, tltest::kLongWaitMs);
        QVERIFY(NativeFormatBuilder::waitForAbandonedConversions(tltest::kLongWaitMs));
        QVERIFY(!errorBox());
    }

    // The start-up argument begins converting as soon as the event loop runs, before the start-up
    // work (half a second after the controller is made) shows it opening; that work then shows
    // the conversion under way rather than starting another, and the song opens as before.
    void startupArgumentConvertsBeforeStartupWork()
    {
        tltest::ConversionGate& gate = tltest::ConversionGate::instance();
        CGlobals& g = CGlobals::getInstance();
        const QString playing = g.sourceFilePath();
        const QStringList before = workFiles();
        gate.hold(m("held.wav"));
        GateWatchdog watchdog;
        g.setSourceFilePath(m("held.wav"));
        auto* started = new NativeFormatBuilder();
        // The calls queued for the controller, and no timer: the start-up work cannot run here.
        QCoreApplication::sendPostedEvents(started, QEvent::MetaCall);
        const bool reached = gate.waitUntilReached(tltest::kLongWaitMs);
        const bool workDone = started->recentFilesMenu() != nullptr;
        const bool shown = dialog()->property("visible").toBool();
        if (!reached)
            gate.release();
        QVERIFY2(reached, "the start-up argument did not begin converting before the start-up work");
        QVERIFY(!workDone && !shown);
        // The start-up work shows the conversion that runs: one conversion's files, not two.
        QTRY_VERIFY_WITH_TIMEOUT(started->recentFilesMenu(), tltest::kLongWaitMs);
        QVERIFY(dialog()->property("visible").toBool());
        const QStringList converting = workFiles();
        gate.release();
        QVERIFY(waitForTitle(QStringLiteral("held.wav")));
        QVERIFY(!watchdog.fired());
        QCOMPARE(started->filePath(), m("held.wav"));
        QCOMPARE(dialog()->property("visible").toBool(), false);
        QVERIFY(!errorBox());
        // The pair opened is the one that was being made; the song open before has gone.
        QTRY_COMPARE_WITH_TIMEOUT(workFiles().size(), 1, tltest::kLongWaitMs);
        QVERIFY2(converting.contains(workFiles().constFirst()), qPrintable(converting.join(' ')));
        QVERIFY(!before.contains(workFiles().constFirst()));
        delete started;
        g.setSourceFilePath(playing);
    }

    // The start-up file's conversion may begin before the main window (and its controller)
    // exists: the controller made later takes it over with what it reported meanwhile, and the
    // song opens from that conversion's pair. One begun for another file than the start-up
    // argument is stopped, and what it wrote goes.
    void conversionBegunBeforeTheWindowIsTakenOver()
    {
        tltest::ConversionGate& gate = tltest::ConversionGate::instance();
        CGlobals& g = CGlobals::getInstance();
        const QString playing = g.sourceFilePath();
        const QStringList before = workFiles();
        QCOMPARE(NativeFormatBuilder::earlyConversionPath(m("held.wav")), m("held.wav"));
        QCOMPARE(NativeFormatBuilder::earlyConversionPath(m("missing.wav")), QString());

        // A second one begun stops the first.
        StartupConversion::begin(m("tone.wav"));
        gate.hold(m("held.wav"));
        GateWatchdog watchdog;
        StartupConversion::begin(m("held.wav")); // the one before is stopped, its pair removed
        const bool reached = gate.waitUntilReached(tltest::kLongWaitMs);
        if (!reached)
            gate.release();
        QVERIFY2(reached, "the conversion begun before the controller did not run");
        const QStringList converting = workFiles();
        m_window->setWindowTitle(QString());
        g.setSourceFilePath(m("held.wav"));
        auto* controller = new NativeFormatBuilder();
        QTRY_VERIFY_WITH_TIMEOUT(controller->recentFilesMenu(), tltest::kLongWaitMs);
        QVERIFY(dialog()->property("visible").toBool());
        gate.release();
        QVERIFY(waitForTitle(QStringLiteral("held.wav")));
        QVERIFY(!watchdog.fired());
        QVERIFY(!errorBox());
        // The pair opened is the one begun before the controller; no other conversion ran.
        QTRY_COMPARE_WITH_TIMEOUT(workFiles().size(), 1, tltest::kLongWaitMs);
        QVERIFY2(converting.contains(workFiles().constFirst()), qPrintable(converting.join(' ')));
        QVERIFY(!before.contains(workFiles().constFirst()));
        delete controller;

        // Begun for another file than the argument the controller finds: stopped, its files gone.
        const QStringList opened = workFiles();
        gate.hold(m("tone.wav"));
        StartupConversion::begin(m("tone.wav"));
        QVERIFY(gate.waitUntilReached(tltest::kLongWaitMs));
        g.setSourceFilePath(m("missing.wav"));
        auto* other = new NativeFormatBuilder();
        QCoreApplication::sendPostedEvents(other, QEvent::MetaCall);
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(workFiles(), opened, tltest::kLongWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(errorBox(), tltest::kLongWaitMs); // the argument's own message
        errorBox()->close();
        delete other;
        g.setSourceFilePath(playing);
    }

    // The open dialog: the filter of the kind asked for, the stored media folder, the autoplay
    // box below the file list; accepting opens the file and stores its folder, cancelling
    // changes nothing.
    void openDialog_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("accept");
        const QStringList filters = QString::fromLatin1(kOpenFilters).split(QStringLiteral(";;"));
        QTest::newRow("all, cancelled") << -1 << filters.at(0) << false;
        QTest::newRow("audio") << 1 << filters.at(1) << true;
        QTest::newRow("video") << 2 << filters.at(3) << false;
        QTest::newRow("karaoke") << 3 << filters.at(2) << true;
        QTest::newRow("0 is all") << 0 << filters.at(0) << false;
    }

    void openDialog()
    {
        QFETCH(int, kind);
        QFETCH(QString, filter);
        QFETCH(bool, accept);
        auto* opener = m_window->rootObject()->findChild<OpenMediaDialog*>();
        QVERIFY(opener);
        QSettings* s = CGlobals::getInstance().settings;
        s->setValue(QStringLiteral("app_media_folder"), m_media);
        s->remove(QStringLiteral("app_auto_play"));
        const QString file = kind == 3 ? m("kar.zip") : m("tone.wav");
        QString seenFilter, seenFilters, seenFolder;
        bool boxPlaced = false, boxTicked = false;
        // The dialog runs modally within openDialog(): looked at and answered as it shows.
        tltest::DialogAnswerer answerer;
        answerer.expect("QFileDialog", QStringLiteral("Please choose a media file"), [&](QWidget* w) {
            auto* dialog = static_cast<QFileDialog*>(w);
            seenFilter = dialog->selectedNameFilter();
            seenFilters = dialog->nameFilters().join(QStringLiteral(";;"));
            seenFolder = dialog->directory().absolutePath();
            auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("autoplayCheckBox"));
            auto* grid = qobject_cast<QGridLayout*>(dialog->layout());
            boxPlaced = box && grid && grid->indexOf(box) >= 0;
            boxTicked = box && box->isChecked();
            if (accept)
                tltest::DialogAnswerer::chooseFile(file)(dialog);
            else
                dialog->reject();
        });
        m_window->setWindowTitle(QString());
        opener->openDialog(kind);
        QVERIFY2(answerer.problems().isEmpty(), qPrintable(answerer.problems()));
        QCOMPARE(seenFilters, QString::fromLatin1(kOpenFilters));
        QCOMPARE(seenFilter, filter);
        QCOMPARE(seenFolder, m_media);
        QVERIFY(boxPlaced);
        QVERIFY(boxTicked); // "app_auto_play" absent: on, the same as once Options has been opened
        if (accept) {
            QVERIFY(waitForTitle(QFileInfo(file).fileName()));
        } else {
            // Nothing was opened: an open shows its progress dialog at once.
            QCOMPARE(dialog()->property("visible").toBool(), false);
            QCOMPARE(m_window->windowTitle(), QString());
        }
        QCOMPARE(s->value(QStringLiteral("app_media_folder")).toString(), m_media);
    }

    void localPath_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/m/a.mp3"
                               << "/m/a.mp3";
        QTest::newRow("question mark") << "/m/Why?.mp3"
                                       << "/m/Why?.mp3";
        QTest::newRow("percent") << "/m/a%20b.mp3"
                                 << "/m/a%20b.mp3";
        QTest::newRow("hash") << "/dir/a#1.mp3"
                              << "/dir/a#1.mp3";
        QTest::newRow("file URL") << "file:///m/a%20b.mp3"
                                  << "/m/a b.mp3";
        QTest::newRow("file URL with hash") << "file:///dir/a#1.mp3"
                                            << "/dir/a#1.mp3";
        QTest::newRow("doubled slash") << "//m/a.mp3"
                                       << "/m/a.mp3";
    }

    void localPath()
    {
        QFETCH(QString, text);
        QFETCH(QString, path);
        QCOMPARE(NativeFormatBuilder::localPathOf(text), path);
    }
};

TL_QTEST_GUI_MAIN(TestBuilder)
#include "tst_builder.moc"
