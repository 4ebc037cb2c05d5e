// SPDX-License-Identifier: GPL-3.0-or-later
// CD tracks as songs in the running program: a track of an audio CD and of a CD+G disc opens
// through the conversion controller (the road of the recent-files menu, a drop and the open
// dialog), a track of a disc that is not in the drive gets a message, and the open dialog shows
// the disc as a place that lists its tracks. The disc is a disc image the CD reader is set to.
#include "discimage.h"
#include "fakecddbserver.h"

#include "base/cglobals.h"
#include "program/applicationstartup.h"
#include "app/ui/quickwidget.h"
#include "conversion/base/mediaopenproblem.h"
#include "conversion/ui/nativeformatbuilder.h"
#include "conversion/ui/openmediadialog.h"
#include "platform/cd/cddiscsource.h"
#include "player/cmediasource.h"
#include "player/ui/playcontroller.h"
#include "rip/cdiskinfo.h"

#include "dialoganswerer.h"
#include "testenv.h"
#include "waits.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileDialog>
#include <QListView>
#include <QMap>
#include <QMessageBox>
#include <QQuickItem>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A disc image at one of the limits of what the CD reader takes, written into dir: the kind,
// then ":" and the figure the limit is about. Returns the path the CD reader is set to.
QString writeImageAtLimit(const QString& dir, const QString& row)
{
    const QString kind = row.section(QLatin1Char(':'), 0, 0);
    const int figure = row.section(QLatin1Char(':'), 1, 1).toInt();
    if (kind == QLatin1String("nrg") || kind == QLatin1String("nrg-older"))
        return discimage::writeNrg(dir, QStringLiteral("disc"), 75, figure, kind == QLatin1String("nrg-older"));

    const QString bin = dir + QStringLiteral("/disc.bin");
    const int tracks = kind.endsWith(QLatin1String("tracks")) ? figure : 1;
    if (!writeBytes(bin, QByteArray(2352 * 10 * tracks, '\0')))
        return QString();
    QByteArray sheet;
    QString path = dir + QStringLiteral("/disc.cue");
    if (kind == QLatin1String("toc-line") || kind == QLatin1String("toc-mode")) {
        path = dir + QStringLiteral("/disc.toc");
        sheet = "CD_DA\n";
        sheet += kind == QLatin1String("toc-mode") ? "TRACK MODE2\n" : "TRACK AUDIO\n";
        QByteArray file = "FILE \"" + bin.toUtf8() + "\" 0 // ";
        if (kind == QLatin1String("toc-line"))
            file += QByteArray(figure - file.size(), 'x'); // a comment up to the figure
        sheet += file + "\n";
    } else {
        sheet = "FILE \"disc.bin\" BINARY\n";
        const int first = kind == QLatin1String("cue-first") ? figure : 1;
        for (int t = 0; t < tracks; ++t) {
            sheet += QStringLiteral("  TRACK %1 AUDIO\n    INDEX 01 %2\n")
                         .arg(first + t, 2, 10, QLatin1Char('0'))
                         .arg(QString::asprintf("%02d:%02d:%02d", t * 10 / 4500, t * 10 / 75 % 60, t * 10 % 75))
                         .toUtf8();
        }
        if (kind == QLatin1String("cue-line")) {
            sheet += "REM " + QByteArray(figure - 4, 'x') + "\n";
        } else if (kind == QLatin1String("cue-size")) {
            const QByteArray rem = "REM " + QByteArray(95, 'r') + "\n"; // 100 bytes a line
            while (sheet.size() + rem.size() <= figure)
                sheet += rem;
            if (sheet.size() < figure)
                sheet += "REM " + QByteArray(figure - sheet.size() - 5, 'r') + "\n";
        }
    }
    if (kind == QLatin1String("bin-tracks"))
        path = bin; // opened through the sheet of the same name
    if (kind == QLatin1String("cue-named"))
        path = dir + QStringLiteral("/other.cue"); // its FILE line names disc.bin
    const QString sheetPath = path == bin ? dir + QStringLiteral("/disc.cue") : path;
    return writeBytes(sheetPath, sheet) ? path : QString();
}

// The checksum of every file in dir, by name.
QMap<QString, QByteArray> checksums(const QString& dir)
{
    QMap<QString, QByteArray> sums;
    for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile f(info.absoluteFilePath());
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (f.open(QIODevice::ReadOnly) && hash.addData(&f))
            sums.insert(info.fileName(), hash.result());
        else
            sums.insert(info.fileName(), QByteArray("unreadable"));
    }
    return sums;
}

} // namespace

class TestCdSong : public QObject
{
    Q_OBJECT

    std::unique_ptr<QuickWidget> m_window;
    std::unique_ptr<FakeCddbServer> m_server;
    QString m_audioCue; // an audio CD: two audio tracks
    QString m_cdgCue;   // a CD+G disc: a graphics track, then an audio track

    NativeFormatBuilder* builder() const
    {
        return m_window->rootObject()->findChild<NativeFormatBuilder*>(QStringLiteral("m_nativeFmtBuildDlg"));
    }
    QObject* progressDialog() const
    {
        return m_window->rootObject()->findChild<QObject*>(QStringLiteral("nativeFormatBuilderDlg"));
    }
    static QMessageBox* errorBox()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("openMediaErrorBox") && w->isVisible())
                return qobject_cast<QMessageBox*>(w);
        }
        return nullptr;
    }
    bool waitForTitle(const QString& file) const
    {
        const QString prefix = QStringLiteral("Tunelance 1.0 ") + file + QLatin1Char(' ');
        return QTest::qWaitFor([&] { return m_window->windowTitle().startsWith(prefix); }, tltest::kLongWaitMs);
    }
    // The open song's length in seconds, as the player counts it.
    static double songSeconds()
    {
        PlayController* player = PlayController::getInstance();
        return player->frameRate() > 0 ? player->songLength() / double(player->frameRate()) : -1.0;
    }

private slots:
    void initTestCase()
    {
        m_audioCue = discimage::write(tltest::freshDir(QStringLiteral("audiocd")), QStringLiteral("Pop Album"),
            {{150, true, false}, {100, true, false}})
                         .cuePath;
        m_cdgCue = discimage::write(tltest::freshDir(QStringLiteral("cdgdisc")), QStringLiteral("Karaoke Disc"),
            {{200, true, true}, {150, true, false}})
                       .cuePath;
        CdDiscSource::setSource(m_cdgCue.toStdString());
        m_window = ApplicationStartup::start({});
        QVERIFY(m_window);
        QVERIFY(builder());
        CGlobals::getInstance().settings->setValue(
            QStringLiteral("app_rip_folder"), tltest::freshDir(QStringLiteral("rip")));
        m_server = std::make_unique<FakeCddbServer>();
        QVERIFY2(m_server->startForLookups(), "the CDDB server did not start");
    }

    void cleanupTestCase()
    {
        m_window.reset();
        m_server.reset();
        CdDiscSource::setSource(std::string());
    }

    void cleanup()
    {
        if (QMessageBox* box = errorBox())
            box->close();
    }

    // A track path, as the recent-files menu or a drop hands it over, opens as a song: an
    // audio-CD track as sound only, a CD+G track with its graphics; its length is the track's.
    void trackOpens_data()
    {
        QTest::addColumn<bool>("cdg");
        QTest::addColumn<int>("track");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("mode");      // of the player's media source: 0 sound only, 2 sound and picture
        QTest::addColumn<QString>("genre"); // CDDB's: "Karaoke" tells a CD+G disc
        QTest::newRow("audio CD, track 2") << false << 2 << 100 / 75.0 << 0 << "Pop";
        QTest::newRow("audio CD, track 1") << false << 1 << 150 / 75.0 << 0 << "Pop";
        QTest::newRow("CD+G disc, graphics track") << true << 1 << 200 / 75.0 << 2 << "Karaoke";
    }

    void trackOpens()
    {
        QFETCH(bool, cdg);
        QFETCH(int, track);
        QFETCH(double, seconds);
        QFETCH(int, mode);
        QFETCH(QString, genre);
        const QString cue = cdg ? m_cdgCue : m_audioCue;
        CdDiscSource::setSource(cue.toStdString());
        m_server->setMatches({{genre, {QStringLiteral("First Song"), QStringLiteral("Second Song")}}});
        const QString path = CDiskInfo::audioTrackFile(cue, track - 1);
        QCOMPARE(mediaOpenProblem(path), QString());

        m_window->setWindowTitle(QString());
        builder()->openMedia(path);
        QVERIFY2(waitForTitle(QFileInfo(path).fileName()),
            qPrintable(QStringLiteral("title: \"%1\"; message: %2")
                           .arg(m_window->windowTitle(), errorBox() ? errorBox()->text() : QStringLiteral("none"))));
        QCOMPARE(errorBox() ? errorBox()->text() : QString(), QString());
        QCOMPARE(PlayController::getInstance()->mediaSource()->mode(), mode);
        QVERIFY2(qAbs(songSeconds() - seconds) < 0.15,
            qPrintable(QStringLiteral("length %1 s, expected %2 s").arg(songSeconds()).arg(seconds)));
    }

    // A track of a disc that is not in the drive, or a track the disc does not have, is not
    // converted: the message says why, and the song playing stays.
    void unavailableTrack_data()
    {
        QTest::addColumn<QString>("source"); // what the CD reader is set to
        QTest::addColumn<int>("track");
        QTest::addColumn<QString>("message"); // %1: the track path
        QTest::newRow("other disc in the drive")
            << "cdg" << 1
            << "The CD track %1 cannot be opened: its disc is not in the drive. Insert the disc and open "
               "the track again.";
        QTest::newRow("disc image gone")
            << "gone" << 1
            << "The CD track %1 cannot be opened: its disc is not in the drive. Insert the disc and "
               "open the track again.";
        QTest::newRow("no such track")
            << "audio" << 7
            << "The CD track %1 cannot be opened: the disc in the drive has 2 audio track(s) and no "
               "track 7.";
    }

    void unavailableTrack()
    {
        QFETCH(QString, source);
        QFETCH(int, track);
        QFETCH(QString, message);
        const QString gone = m_audioCue + QStringLiteral(".gone.cue");
        CdDiscSource::setSource((source == "cdg" ? m_cdgCue : source == "gone" ? gone : m_audioCue).toStdString());
        // The track path names the audio CD (or the image that is gone).
        const QString path = CDiskInfo::audioTrackFile(source == "gone" ? gone : m_audioCue, track - 1);
        const QString title = m_window->windowTitle();
        builder()->openMedia(path);
        QMessageBox* box = errorBox();
        QVERIFY2(box, "no message");
        QCOMPARE(box->windowTitle(), QStringLiteral("Cannot open media file"));
        QCOMPARE(box->text(), message.arg(QDir::toNativeSeparators(path)));
        box->close();
        QCOMPARE(progressDialog()->property("visible").toBool(), false);
        QCOMPARE(m_window->windowTitle(), title);
    }

    // A disc image at each limit of what the CD reader takes: just within it the track opens as a
    // song; just beyond it the message names the image and the limit (never that the disc is not
    // in the drive), and the program lives on (libcdio stops the process on an NRG chunk table
    // over 4096 bytes, and divides by zero on a cdrdao track without a sector size). The image's
    // files are left as they were.
    void imageAtItsLimits_data()
    {
        QTest::addColumn<QString>("image");  // see writeImageAtLimit
        QTest::addColumn<QString>("reason"); // in the message; empty: the track opens
        QTest::newRow("NRG table of 4096 bytes") << "nrg:4096" << "";
        QTest::newRow("NRG table of 4096 bytes, older footer") << "nrg-older:4096" << "";
        QTest::newRow("NRG table of 4097 bytes") << "nrg:4097" << "declares a chunk table of 4097 bytes";
        QTest::newRow("NRG table of 4097 bytes, older footer")
            << "nrg-older:4097" << "declares a chunk table of 4097 bytes";
        QTest::newRow("NRG table of 64 KiB") << "nrg:65536" << "declares a chunk table of 65536 bytes";
        QTest::newRow("NRG table of 1 MiB") << "nrg:1048576" << "declares a chunk table of 1048576 bytes";
        QTest::newRow("sheet of 1 MiB") << "cue-size:1048576" << "";
        QTest::newRow("sheet of 1 MiB and a byte") << "cue-size:1048577" << "is larger than 1 MiB";
        QTest::newRow("line of 4095 bytes") << "cue-line:4095" << "";
        QTest::newRow("line of 4096 bytes") << "cue-line:4096" << "has a line longer than 4095 bytes";
        QTest::newRow("99 tracks") << "cue-tracks:99" << "";
        QTest::newRow("100 tracks") << "cue-tracks:100" << "lists more than 99 tracks";
        QTest::newRow("BIN whose sheet lists 100 tracks") << "bin-tracks:100" << "lists more than 99 tracks";
        QTest::newRow("sheet beginning with track 5 of 1") << "cue-first:5" << "begins with track 5 but lists 1 track";
        QTest::newRow("cdrdao line of 511 bytes") << "toc-line:511" << "";
        QTest::newRow("cdrdao line of 512 bytes") << "toc-line:512" << "has a line longer than 511 bytes";
        QTest::newRow("cdrdao track without a sector size") << "toc-mode:0" << "with the mode MODE2";
        // libcdio reads a sheet's data from the BIN file of the sheet's name, not the one its
        // FILE line names.
        QTest::newRow("sheet named unlike its BIN")
            << "cue-named:0" << "its data is read from %1/other.bin, the sheet's own name with the ending .bin";
    }

    void imageAtItsLimits()
    {
        QFETCH(QString, image);
        QFETCH(QString, reason);
        const QString dir = tltest::freshDir(QStringLiteral("limit"));
        reason.replace(QLatin1String("%1"), dir);
        const QString path = writeImageAtLimit(dir, image);
        QVERIFY2(!path.isEmpty(), "the image was not written");
        const QMap<QString, QByteArray> before = checksums(dir);
        CdDiscSource::setSource(path.toStdString());
        m_server->setMatches({{QStringLiteral("Pop"), {QStringLiteral("First Song")}}});
        const QString track = CDiskInfo::audioTrackFile(path, 0);
        const QString title = m_window->windowTitle();
        if (reason.isEmpty())
            m_window->setWindowTitle(QString());
        builder()->openMedia(track);
        if (reason.isEmpty()) {
            QVERIFY2(waitForTitle(QFileInfo(track).fileName()),
                qPrintable(QStringLiteral("title: \"%1\"; message: %2")
                               .arg(m_window->windowTitle(), errorBox() ? errorBox()->text() : QStringLiteral("none"))));
            QCOMPARE(errorBox() ? errorBox()->text() : QString(), QString());
        } else {
            QMessageBox* box = errorBox();
            QVERIFY2(box, "no message");
            const QString text = box->text();
            box->close();
            const QString start = QStringLiteral("The CD track %1 cannot be opened. ").arg(QDir::toNativeSeparators(track));
            // A BIN file is read through its sheet, which the message names.
            const QString named = path.endsWith(QLatin1String(".bin")) ? dir + QStringLiteral("/disc.cue") : path;
            QVERIFY2(text.startsWith(start) && text.contains(named + QLatin1Char(' ')) && text.contains(reason),
                qPrintable(text));
            QCOMPARE(m_window->windowTitle(), title);
        }
        QCOMPARE(checksums(dir), before);
    }

    // The open dialog shows the disc as a place of its side bar that lists its tracks; choosing
    // one opens that track of the disc. The side bar is left as it was.
    void openDialogListsDiscTracks()
    {
        CdDiscSource::setSource(m_cdgCue.toStdString());
        m_server->setMatches({{QStringLiteral("Karaoke"), {QStringLiteral("Sing Along"), QStringLiteral("Other")}}});
        auto* opener = m_window->rootObject()->findChild<OpenMediaDialog*>();
        QVERIFY(opener);
        QSettings* s = CGlobals::getInstance().settings;
        const QString mediaFolder = tltest::freshDir(QStringLiteral("mediafolder"));
        s->setValue(QStringLiteral("app_media_folder"), mediaFolder);
        s->setValue(QStringLiteral("app_auto_play"), false);
        QList<QUrl> placesBefore, placesAfter;
        QStringList places, listed;
        tltest::DialogAnswerer answerer;
        answerer.expect("QFileDialog", QStringLiteral("Please choose a media file"), [&](QWidget* w) {
            auto* dialog = static_cast<QFileDialog*>(w);
            QString disc;
            for (const QUrl& u : dialog->sidebarUrls()) {
                places << u.toLocalFile();
                if (QFileInfo(u.toLocalFile()).fileName() == QLatin1String("Karaoke Disc (disc image)"))
                    disc = u.toLocalFile();
            }
            if (disc.isEmpty()) {
                dialog->reject();
                return;
            }
            // As the user does: the place is clicked and the dialog lists what is in it.
            dialog->setDirectory(disc);
            auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
            if (view) {
                // The dialog's file model lists a folder on a thread of its own.
                const bool filled = QTest::qWaitFor(
                    [&] { return view->model()->rowCount(view->rootIndex()) >= 2; }, tltest::kLongWaitMs);
                if (!filled)
                    qWarning("the disc place was not listed in time");
                for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                    listed << view->model()->index(r, 0, view->rootIndex()).data().toString();
            }
            tltest::DialogAnswerer::chooseFile(disc + QStringLiteral("/1 Audio Track.cda"))(dialog);
        });
        m_window->setWindowTitle(QString());
        opener->openDialog(1);
        QVERIFY2(answerer.problems().isEmpty(), qPrintable(answerer.problems()));
        QVERIFY2(
            places.size() >= 1 && QFileInfo(places.last()).fileName() == QLatin1String("Karaoke Disc (disc image)"),
            qPrintable("side bar: " + places.join(", ")));
        listed.sort();
        QCOMPARE(listed, QStringList({QStringLiteral("1 Audio Track.cda"), QStringLiteral("2 Audio Track.cda")}));
        QVERIFY2(waitForTitle(QStringLiteral("1 Audio Track.cda")), qPrintable(m_window->windowTitle()));
        QCOMPARE(CGlobals::getInstance().sourceFilePath(), CDiskInfo::audioTrackFile(m_cdgCue, 0));
        QCOMPARE(PlayController::getInstance()->mediaSource()->mode(), 2);
        // A CD track lies in no folder: the stored media folder stays.
        QCOMPARE(s->value(QStringLiteral("app_media_folder")).toString(), mediaFolder);

        // Without a disc there is no place; the entries of the last disc are gone.
        CdDiscSource::setSource((m_cdgCue + QStringLiteral(".gone.cue")).toStdString());
        QCOMPARE(OpenMediaDialog::refreshDiscPlace(), QString());
        QVERIFY2(!QFileInfo::exists(QFileInfo(places.last()).absoluteFilePath()), qPrintable(places.last()));
    }

    // An entry of the disc place handed to the controller directly (dropped on the window)
    // opens the track it stands for.
    void placeEntryOpensItsTrack()
    {
        CdDiscSource::setSource(m_audioCue.toStdString());
        m_server->setMatches({{QStringLiteral("Pop"), {QStringLiteral("First Song"), QStringLiteral("Second Song")}}});
        const QString place = OpenMediaDialog::refreshDiscPlace();
        QVERIFY2(!place.isEmpty(), "no place for the audio CD");
        m_window->setWindowTitle(QString());
        builder()->openMedia(place + QStringLiteral("/2 Audio Track.cda"));
        QVERIFY2(waitForTitle(QStringLiteral("2 Audio Track.cda")), qPrintable(m_window->windowTitle()));
        QCOMPARE(CGlobals::getInstance().sourceFilePath(), CDiskInfo::audioTrackFile(m_audioCue, 1));
        QCOMPARE(errorBox() ? errorBox()->text() : QString(), QString());
        QVERIFY2(qAbs(songSeconds() - 100 / 75.0) < 0.15, qPrintable(QStringLiteral("length %1 s").arg(songSeconds())));
    }

    // Only an entry of a disc place stands for a track; every other path stays as chosen.
    void trackPathOfEntries()
    {
        CdDiscSource::setSource(m_audioCue.toStdString());
        const QString place = OpenMediaDialog::refreshDiscPlace();
        QVERIFY2(!place.isEmpty(), "no place for the audio CD");
        QCOMPARE(QDir(place).entryList(QDir::Files, QDir::Name),
            QStringList({QStringLiteral("1 Audio Track.cda"), QStringLiteral("2 Audio Track.cda")}));
        QCOMPARE(OpenMediaDialog::trackPathOf(place + QStringLiteral("/2 Audio Track.cda")),
            CDiskInfo::audioTrackFile(m_audioCue, 1));
        // A ".cda" file elsewhere is a file of its own.
        const QString elsewhere = tltest::freshDir(QStringLiteral("elsewhere")) + QStringLiteral("/2 Audio Track.cda");
        QVERIFY(QFile::copy(place + QStringLiteral("/2 Audio Track.cda"), elsewhere));
        QCOMPARE(OpenMediaDialog::trackPathOf(elsewhere), elsewhere);
        // An entry whose text names another track is not taken for it.
        const QString wrong = place + QStringLiteral("/1 Audio Track.cda");
        QFile f(wrong);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(f.write(CDiskInfo::audioTrackFile(m_audioCue, 1).toUtf8()) > 0);
        f.close();
        QCOMPARE(OpenMediaDialog::trackPathOf(wrong), wrong);
    }
};

TL_QTEST_GUI_MAIN(TestCdSong)
#include "tst_cdsong.moc"
