// SPDX-License-Identifier: GPL-3.0-or-later
// The rip window and its controller, driven as the user would: choose the drive, wait for the
// disc analysis, select rows, rip, close. Discs are images (audio, CD+G) or a folder standing
// for a mounted video CD; CDDB is a server on 127.0.0.1.
#include "discimage.h"
#include "discreads.h"
#include "fakecddbserver.h"
#include "mediamaker.h"
#include "queuedspy.h"
#include "testenv.h"

#include "base/cglobals.h"
#include "conversion/corvalinbasicplayer.h"
#include "platform/bass/bass.h"
#include "platform/cd/cddiscsource.h"
#include "rip/cddba.h"
#include "rip/cdiskinfo.h"
#include "rip/daoproc.h"
#include "rip/datatrackobject.h"
#include "rip/ripaudiocd.h"
#include "rip/trackpreview.h"
#include "rip/ui/ripdialog.h"

#include <QFileDialog>
#include <QMetaMethod>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSettings>
#include <QtTest>

#include <memory>

// Every text the rip window's message line shows, in order, taken from the line's change signal:
// a message that stands for a moment only is caught as surely as one that stays.
class MessageLog : public QObject
{
    Q_OBJECT
public:
    explicit MessageLog(QObject* line)
        : m_line(line)
    {
        QVERIFY2(line, "no message line");
        const QMetaObject* meta = line->metaObject();
        const QMetaMethod changed = meta->property(meta->indexOfProperty("text")).notifySignal();
        QVERIFY2(connect(line, changed, this, metaObject()->method(metaObject()->indexOfSlot("record()"))),
            "the message line has no change signal");
    }
    const QStringList& texts() const { return m_texts; }
    QString describe() const { return QStringLiteral("messages shown: \"%1\"").arg(m_texts.join("\", \"")); }

private slots:
    void record() { m_texts << m_line->property("text").toString(); }

private:
    QObject* m_line;
    QStringList m_texts;
};

class TestDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { delete m_view; }
    void init();
    void cleanup();

    void windowLoadsWithItsControls();
    void controlsLieInsideTheWindowApart_data();
    void controlsLieInsideTheWindowApart();
    void audioDiscRipsSelectedTracks();
    void cutImageRipSaysWhy();
    void graphicsDiscRipsAndEndsWithDone();
    void videoCdIsRecognised();
    void oneSourceIsReadAtOnce_data();
    void oneSourceIsReadAtOnce();
    void silentCddbServerLeavesTheWindowUsable();
    void oneLookupPerDisc_data();
    void oneLookupPerDisc();
    void cdTextNamesEveryTrackWithoutCddb();
    void folderChooserOpensOnTheRipFolder();
    void closingCancelsAndResets();
    void emptyDriveChoiceDisablesRip();
    void toolTrackTableRows();
    void previewPlaysWhileTheTrackIsRead_data();
    void previewPlaysWhileTheTrackIsRead();
    void previewStopsAtOnce_data();
    void previewStopsAtOnce();
    void waitingPreviewLeavesTheReaderToARip();
    void videoCdPreviewPlaysTheSelectedTrack();

private:
    QObject* control(const char* name) const;
    QString message() const { return control("m_text_message")->property("text").toString(); }
    QList<QObject*> rows() const;
    void chooseDrive();
    void select(const QList<int>& indexes, bool selected = true);

    QQuickWidget* m_view = nullptr;
    RipDialog* m_dialog = nullptr;
    FakeCddbServer* m_server = nullptr;
    QString m_dest;
};

void TestDialog::initTestCase()
{
    const QString qml = tltest::privateHome() + "/root.qml";
    QFile f(qml);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.fileName() + ": " + f.errorString()));
    // The main view's way of holding the rip window, with the window from the source tree.
    f.write("import QtQuick 2.4\nimport \"" + QUrl::fromLocalFile(TL_DIALOGS_QML_DIR).toString().toUtf8()
        + "\" as TLDlg2\n"
          "Item { width: 800; height: 700\n  TLDlg2.RipDialog { objectName: \"dlgobj\" }\n}\n");
    f.close();
    m_view = new QQuickWidget;
    m_view->setSource(QUrl::fromLocalFile(qml));
    QVERIFY2(m_view->errors().isEmpty(), qPrintable(m_view->errors().value(0).toString()));
    QVERIFY2(m_view->rootObject(), "the view has no root object");
    // The no-sound device with a clock of the test's own: audio is heard only when the test
    // moves the clock on, so what the preview has played is known exactly.
    if (TL_GetActiveDevice() != 0)
        QVERIFY2(BASS_Init(0, 44100, 0, nullptr, nullptr), qPrintable(QString("BASS_Init: %1").arg(BASS_ErrorGetCode())));
    QVERIFY2(TL_NullDeviceSetManualClock(TRUE), qPrintable(QString("manual clock: %1").arg(BASS_ErrorGetCode())));
}

void TestDialog::init()
{
    m_server = new FakeCddbServer;
    QVERIFY2(m_server->startForLookups(), "the CDDB server did not start");
    m_dest = tltest::freshDir("ripped");
    CGlobals::getInstance().settings->setValue("app_rip_folder", m_dest);
    m_dialog = new RipDialog;
    m_dialog->setMainView(m_view->rootObject(), m_view->rootContext());
}

void TestDialog::cleanup()
{
    QMetaObject::invokeMethod(m_dialog, "onDialogRejected");
    delete m_dialog;
    delete m_server;
    CdDiscSource::setSource(std::string());
}

QObject* TestDialog::control(const char* name) const
{
    return m_view->rootObject()->findChild<QObject*>(QLatin1String(name));
}

QList<QObject*> TestDialog::rows() const
{
    return m_view->rootContext()->contextProperty("myModel").value<QList<QObject*>>();
}

void TestDialog::chooseDrive()
{
    m_dialog->openDialog();
    QObject* combo = control("m_comboDisk");
    QVERIFY2(combo, "no drive list");
    QCOMPARE(combo->property("model").toStringList(), (QStringList {"", "DVD"}));
    combo->setProperty("currentIndex", 1);
}

void TestDialog::select(const QList<int>& indexes, bool selected)
{
    const QList<QObject*> r = rows();
    for (int i : indexes) {
        QVERIFY2(i < r.size(), qPrintable(QString("no row %1 among %2").arg(i).arg(r.size())));
        qobject_cast<DataTrackObject*>(r.at(i))->setSelected(selected);
    }
}

void TestDialog::windowLoadsWithItsControls()
{
    for (const char* name : {"m_comboDisk", "m_text_message", "m_buttonRip", "m_progressBar1", "m_listViewTracks",
             "m_freedb", "m_cdText", "m_basename", "m_applyBaseName", "m_wheretosave", "m_textDiskType",
             "m_playSelectedFiles", "m_useLookup", "m_buttonEject", "m_overwExistFiles", "m_opensavedir"})
        QVERIFY2(control(name), name);
    QObject* dlg = control("dlgobj");
    QCOMPARE(dlg->property("sc20").toInt(), 15);
    QCOMPARE(dlg->property("sc200").toInt(), 150);
    // Unticking "Use lookup" frees the base name and locks the lookup choices.
    control("m_useLookup")->setProperty("checked", false);
    QCOMPARE(control("m_basename")->property("enabled").toBool(), true);
    QCOMPARE(control("m_freedb")->property("enabled").toBool(), false);
    control("m_useLookup")->setProperty("checked", true);
    QCOMPARE(control("m_basename")->property("enabled").toBool(), false);
    QCOMPARE(control("m_freedb")->property("enabled").toBool(), true);
}

namespace {

// The rectangle an item draws in, in its window: a text wider than its item (a right-aligned
// header) reaches out to the left, any other to the right.
QRectF drawnRect(QQuickItem* item)
{
    const qreal width = item->inherits("QQuickText") ? qMax(item->width(), item->implicitWidth()) : item->width();
    qreal x = 0;
    if (width > item->width() && item->property("horizontalAlignment").toInt() == Qt::AlignRight)
        x = item->width() - width;
    return item->mapRectToScene(QRectF(x, 0, width, item->height()));
}

QString describe(const QRectF& r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The first text item under root (root included) that shows text, or null.
QQuickItem* textItem(QQuickItem* root, const QString& text)
{
    if (!root)
        return nullptr;
    if (root->inherits("QQuickText") && root->property("text").toString() == text)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = textItem(child, text))
            return found;
    }
    return nullptr;
}

// Empty when item shows its whole text inside area (a rectangle of the scene); otherwise what is cut.
QString cutOff(QQuickItem* item, const QRectF& area)
{
    const QRectF drawn = drawnRect(item);
    if (item->property("truncated").toBool())
        return QStringLiteral("\"%1\" is elided").arg(item->property("text").toString());
    if (!area.contains(drawn))
        return QStringLiteral("\"%1\" drawn at %2 reaches out of %3")
            .arg(item->property("text").toString(), describe(drawn), describe(area));
    return QString();
}

// The dialog frame's own button with the given text.
QQuickItem* frameButton(QQuickItem* root, const QString& text)
{
    for (QQuickItem* child : root->childItems()) {
        if (child->isVisible() && child->property("text").toString() == text
            && child->metaObject()->indexOfProperty("pressed") >= 0)
            return child;
        if (QQuickItem* found = frameButton(child, text))
            return found;
    }
    return nullptr;
}

} // namespace

void TestDialog::controlsLieInsideTheWindowApart_data()
{
    // The window's scale follows the desktop's (dots per inch / 96), and so do its point sizes.
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("points");
    // (The offscreen screen is 800 x 600: a larger scale would not fit on it in height.)
    QTest::newRow("0.75x") << 0.75 << 7.5;
    QTest::newRow("1x") << 1.0 << 10.0;
    QTest::newRow("1.25x") << 1.25 << 12.5;
}

void TestDialog::controlsLieInsideTheWindowApart()
{
    QFETCH(double, scale);
    QFETCH(double, points);
    // A window of its own per scale, as the program has: the scale is fixed before its first opening.
    QQuickWidget view;
    view.setSource(QUrl::fromLocalFile(tltest::privateHome() + "/root.qml"));
    QVERIFY2(view.errors().isEmpty(), qPrintable(view.errors().value(0).toString()));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view, 20000));
    const auto control = [&view](const char* name) {
        return view.rootObject()->findChild<QObject*>(QLatin1String(name));
    };
    QObject* dlg = control("dlgobj");
    QVERIFY2(dlg, "no rip window");
    dlg->setProperty("scSF", scale);
    dlg->setProperty("scFontPoints", points);
    QVERIFY(QMetaObject::invokeMethod(dlg, "open"));
    auto* content = qobject_cast<QQuickItem*>(control("ripContent"));
    QVERIFY2(content, "no content item");
    QTRY_VERIFY2_WITH_TIMEOUT(content->window() && content->window()->isVisible(), "the window did not open", 20000);
    QQuickWindow* window = content->window();
    QVERIFY2(window != view.quickWindow(), "the rip window is drawn inside the main view, not a window of its own");
    // 420 wide at scale 1, or what the frame's buttons need when that is more.
    QTRY_VERIFY2_WITH_TIMEOUT(window->width() >= qRound(420 * scale),
        qPrintable(QString("the window is %1 wide").arg(window->width())), 20000);
    const char* const names[] = {"ripDriveLabel", "m_comboDisk", "m_buttonEject", "m_buttonRip", "ripTracksLabel",
        "ripDiskTypeLabel", "m_textDiskType", "ripTitleHeader", "ripDurationHeader", "ripNamingCaption",
        "m_useLookup", "m_freedb", "m_cdText", "ripBaseNameLabel", "m_basename", "m_applyBaseName", "ripFolderLabel",
        "m_wheretosave", "ripChooseFolder", "m_overwExistFiles", "m_playSelectedFiles", "m_progressBar1",
        "m_text_message"};
    for (const char* name : names)
        QVERIFY2(qobject_cast<QQuickItem*>(control(name)), name);
    QList<QPair<QString, QRectF>> placed;
    QRectF inside;
    // The first control that lies (partly) outside the window, or an empty text once all lie inside.
    const auto outside = [&]() -> QString {
        inside = QRectF(0, 0, window->width(), window->height());
        placed.clear();
        for (const char* name : names) {
            auto* item = qobject_cast<QQuickItem*>(control(name));
            const QRectF r = drawnRect(item);
            placed << qMakePair(QString(name), r);
            if (r.left() < 0 || r.top() < 0 || r.right() > inside.right() || r.bottom() > inside.bottom())
                return QString("%1 at %2 reaches out of the %3 window").arg(name, describe(r), describe(inside));
            // A text the controller has emptied draws nothing, yet keeps its place.
            if ((r.width() <= 0 && !item->property("text").toString().isEmpty()) || r.height() <= 0)
                return QString("%1 is empty: %2").arg(name, describe(r));
        }
        return QString();
    };
    // The window's width, its content's rows and then its height settle over a few frames.
    QTRY_VERIFY2_WITH_TIMEOUT(outside().isEmpty(), qPrintable(outside()), 20000);
    const auto within = [&inside](const QRectF& r) {
        return r.left() >= inside.left() && r.right() <= inside.right() && r.top() >= inside.top()
            && r.bottom() <= inside.bottom();
    };
    // Neighbours may touch, never cover each other (a pixel of rounding aside); the dialog's own
    // Cancel button lies inside the window too. Checked once the layout has settled.
    const auto overlap = [&]() -> QString {
        QString out = outside();
        if (!out.isEmpty())
            return out;
        QQuickItem* cancel = frameButton(window->contentItem(), "Cancel");
        if (!cancel)
            return QStringLiteral("no Cancel button");
        placed << qMakePair(QStringLiteral("Cancel"), cancel->mapRectToScene(QRectF(0, 0, cancel->width(), cancel->height())));
        if (!within(placed.last().second))
            return QString("Cancel at %1 reaches out of the %2 window").arg(describe(placed.last().second), describe(inside));
        for (int i = 0; i < placed.size(); ++i) {
            for (int j = i + 1; j < placed.size(); ++j) {
                const QRectF both = placed[i].second.intersected(placed[j].second);
                if (both.width() > 1 && both.height() > 1)
                    return QString("%1 %2 and %3 %4 overlap")
                        .arg(placed[i].first, describe(placed[i].second), placed[j].first, describe(placed[j].second));
            }
        }
        return QString();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(overlap().isEmpty(), qPrintable(overlap()), 20000);
    QMetaObject::invokeMethod(dlg, "close");
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 20000);
}

void TestDialog::audioDiscRipsSelectedTracks()
{
    const discimage::Disc disc = discimage::write(
        tltest::freshDir("disc"), "disc", {{150, true, false}, {100, true, false}, {120, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    m_server->setMatches({{"Rock", {"First", "Second", "Third"}}});
    chooseDrive();
    QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Found CD audio disk"), 60000);
    QCOMPARE(control("m_textDiskType")->property("text").toString(), QString("CD audio"));
    QCOMPARE(control("m_buttonRip")->property("enabled").toBool(), true);
    QCOMPARE(rows().size(), 3);
    // The names come with the lookup's answer, on its own time.
    QTRY_COMPARE_WITH_TIMEOUT(qobject_cast<DataTrackObject*>(rows().at(1))->name(), QString("Second"), 60000);
    QCOMPARE(m_dialog->diskKind(), 1);

    // Nothing selected: nothing starts.
    QMetaObject::invokeMethod(m_dialog, "onRipBtnClicked");
    QCOMPARE(message(), QString("Please select one or more tracks."));
    select({0, 2});
    QCOMPARE(m_dialog->selectedTracks(), QString("0;2"));
    // An empty folder field means the rip folder, never the program's working folder.
    control("m_wheretosave")->setProperty("text", QString());
    MessageLog log(control("m_text_message"));
    QMetaObject::invokeMethod(m_dialog, "onRipBtnClicked");
    QCOMPARE(m_dialog->jobState(), 4);
    QTRY_COMPARE_WITH_TIMEOUT(m_dialog->jobState(), 0, 120000);
    QCOMPARE(message(), QString("Successfully ripped CD"));
    // Each track's progress was shown, in order, before the end.
    const QStringList& shown = log.texts();
    const int first = shown.indexOf("Ripping audio track 1");
    const int third = shown.indexOf("Ripping audio track 3");
    QVERIFY2(first >= 0 && third > first && shown.indexOf("Ripping audio track 2") < 0, qPrintable(log.describe()));
    QCOMPARE(control("m_progressBar1")->property("value").toDouble(), 1.0);
    QCOMPARE(QDir(m_dest).entryList(QDir::Files), (QStringList {"First.wav", "Third.wav"}));
    QCOMPARE(QFileInfo(m_dest + "/Third.wav").size(), 44 + 120 * 2352);
}

void TestDialog::cutImageRipSaysWhy()
{
    // The BIN ends inside the second of three tracks: the rip of that track ends, at once, with
    // the reason in the window, and nothing of it is left in the folder.
    const discimage::Disc disc = discimage::write(
        tltest::freshDir("disc"), "disc", {{150, true, false}, {300, true, false}, {120, true, false}});
    QVERIFY(QFile::resize(QFileInfo(disc.cuePath).path() + "/disc.bin", 300 * 2352));
    CdDiscSource::setSource(disc.cuePath.toStdString());
    m_server->setMatches({{"Rock", {"First", "Second", "Third"}}});
    chooseDrive();
    QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Found CD audio disk"), 60000);
    select({1});
    QMetaObject::invokeMethod(m_dialog, "onRipBtnClicked");
    QCOMPARE(m_dialog->jobState(), 4);
    QTRY_COMPARE_WITH_TIMEOUT(m_dialog->jobState(), 0, 60000);
    QVERIFY2(message().startsWith("The disc image ends inside track 2"), qPrintable("message: " + message()));
    QCOMPARE(QDir(m_dest).entryList(QDir::Files), QStringList());
}

void TestDialog::graphicsDiscRipsAndEndsWithDone()
{
    const discimage::Disc disc
        = discimage::write(tltest::freshDir("disc"), "disc", {{200, true, true}, {100, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    // Not in CDDB: the disc's own subchannel tells.
    chooseDrive();
    QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Found CD+G disk"), 60000);
    QCOMPARE(control("m_textDiskType")->property("text").toString(), QString("CD+G"));
    QCOMPARE(rows().size(), 2);
    select({0});
    MessageLog log(control("m_text_message"));
    QMetaObject::invokeMethod(m_dialog, "onRipBtnClicked");
    QCOMPARE(m_dialog->jobState(), 2);
    // The success message stands for a while, then "Done" follows; both are caught from the
    // message line's change signal, however late the test looks.
    QTRY_VERIFY2_WITH_TIMEOUT(log.texts().contains("Done"), qPrintable(log.describe()), 120000);
    const QStringList& shown = log.texts();
    const int parsing = shown.indexOf("Parse track 1");
    const int parsed = shown.indexOf("Successfully parsed CD+G disk");
    QVERIFY2(parsing >= 0 && parsed > parsing && shown.last() == "Done" && shown.indexOf("Done") > parsed,
        qPrintable(log.describe()));
    QCOMPARE(m_dialog->jobState(), 0);
    QCOMPARE(message(), QString("Done"));
    QCOMPARE(control("m_progressBar1")->property("value").toDouble(), 0.0);
    QCOMPARE(control("dlgobj")->property("standardButtons").toInt(), 0x00200000); // Close
    // Without CDDB names the rows are named by the lookup's empty answer: the track number stands in.
    QCOMPARE(QDir(m_dest).entryList(QDir::Files), (QStringList {"Track 1.cdg", "Track 1.mp3"}));
    QCOMPARE(QFileInfo(m_dest + "/Track 1.cdg").size(), 200 * 96); // every sector of the track
}

void TestDialog::videoCdIsRecognised()
{
    const QString volume = tltest::freshDir("vcd");
    QVERIFY2(QDir(volume).mkdir("MPEGAV"), qPrintable("cannot make " + volume + "/MPEGAV"));
    QFile f(volume + "/MPEGAV/AVSEQ01.DAT");
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.fileName() + ": " + f.errorString()));
    f.write(QByteArray(3000, 'v'));
    f.close();
    CdDiscSource::setSource(volume.toStdString());
    chooseDrive();
    QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Found VCD disk"), 60000);
    QCOMPARE(control("m_textDiskType")->property("text").toString(), QString("VCD"));
    QCOMPARE(rows().size(), 1);
    auto* row = qobject_cast<DataTrackObject*>(rows().at(0));
    QCOMPARE(row->name(), QString("AVSEQ01.mpg"));
    QCOMPARE(row->duration(), QString("00:00:00")); // not an MPEG file
    // The list shows the whole duration.
    auto* list = qobject_cast<QQuickItem*>(control("m_listViewTracks"));
    QTRY_VERIFY_WITH_TIMEOUT(textItem(list, "00:00:00"), 20000);
    const QRectF listArea = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
    const QString cut = cutOff(textItem(list, "00:00:00"), listArea);
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
    select({0});
    QMetaObject::invokeMethod(m_dialog, "onRipBtnClicked");
    QCOMPARE(m_dialog->jobState(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(m_dialog->jobState(), 0, 120000);
    QCOMPARE(message(), QString("Successfully ripped CD"));
    QCOMPARE(QDir(m_dest).entryList(QDir::Files), QStringList {"AVSEQ01.dat"});
}

void TestDialog::oneSourceIsReadAtOnce_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("why");
    QTest::newRow("server down") << "down" << "The CDDB server cannot be reached: no track names.";
    const QString tooLarge = QString("The CDDB server's answer is larger than %1 KiB: no track names.").arg(kCddbMaxReply / 1024);
    QTest::newRow("a million matches") << "million" << tooLarge;
    QTest::newRow("a line of a gibibyte") << "gibibyte" << tooLarge;
}

void TestDialog::oneSourceIsReadAtOnce()
{
    // One disc source and a CDDB server that gives no names (down, or sending far too much):
    // opening the window reads the disc without a choice in the drive box, the box shows the
    // source's name whole, and the window says, once, why the tracks have no names.
    QFETCH(QString, server);
    QFETCH(QString, why);
    RefusingPort down;
    QVERIFY2(down.port() != 0, "no port on 127.0.0.1 could be bound");
    std::unique_ptr<FloodingCddbServer> flood;
    if (server != "down")
        flood = std::make_unique<FloodingCddbServer>(
            server == "million" ? FloodingCddbServer::MillionEntries : FloodingCddbServer::GibibyteLine);
    cddb_opts.port = flood ? flood->port() : down.port();
    QVERIFY2(cddb_opts.port != 0, "the CDDB server did not start");
    const discimage::Disc disc
        = discimage::write(tltest::freshDir("disc"), "disc", {{100, true, false}, {100, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    MessageLog log(control("m_text_message"));
    m_dialog->openDialog();
    // The disc's status stands, and why its tracks have no names is said beside it.
    const QString unreachable("Found CD audio disk\n" + why);
    QTRY_COMPARE_WITH_TIMEOUT(message(), unreachable, 60000);
    QCOMPARE(control("m_textDiskType")->property("text").toString(), QString("CD audio"));
    QCOMPARE(rows().size(), 2);
    auto* combo = qobject_cast<QQuickItem*>(control("m_comboDisk"));
    QCOMPARE(combo->property("currentText").toString(), QString("DVD"));
    QQuickItem* name = textItem(combo, "DVD");
    QVERIFY2(name, "the drive box shows no \"DVD\"");
    const QString cut = cutOff(name, combo->mapRectToScene(QRectF(0, 0, combo->width(), combo->height())));
    QVERIFY2(cut.isEmpty(), qPrintable(cut));
    // A rebuild of the list meets the same server: nothing more is said.
    QMetaObject::invokeMethod(m_dialog, "onBaseNameEditFinished");
    QCOMPARE(log.texts().count(unreachable), 1);
    // Shown whole in the window: both lines, at the window's narrowest.
    auto* line = qobject_cast<QQuickItem*>(control("m_text_message"));
    QCOMPARE(line->property("truncated").toBool(), false);
    QVERIFY2(line->property("lineCount").toInt() >= 2 && line->height() >= line->property("contentHeight").toReal(),
        qPrintable(QString("%1 lines in %2 of height for %3").arg(line->property("lineCount").toInt())
                       .arg(line->height()).arg(line->property("contentHeight").toReal())));
    // A message longer than the window is wide wraps and shows whole.
    const QString longText = QString("The disc image ends inside track 2: the image is cut short, ").repeated(3);
    line->setProperty("text", longText);
    QCOMPARE(line->property("truncated").toBool(), false);
    QVERIFY2(line->property("lineCount").toInt() >= 2 && line->height() >= line->property("contentHeight").toReal(),
        qPrintable(QString("%1 lines in %2 of height for %3").arg(line->property("lineCount").toInt())
                       .arg(line->height()).arg(line->property("contentHeight").toReal())));
}

void TestDialog::silentCddbServerLeavesTheWindowUsable()
{
    // A CDDB server that takes the connection and never says a word, with a time-out of an hour:
    // the window lists the disc's tracks meanwhile, by CD-Text name or number, and closing it
    // ends the lookup.
    SilentPort silent;
    QVERIFY2(silent.port() != 0, "no port on 127.0.0.1 could be listened on");
    cddb_opts.port = silent.port();
    cddb_opts.timeout = 3600;
    const discimage::Disc disc = discimage::write(
        tltest::freshDir("disc"), "disc", {{100, true, false, "Uno"}, {100, true, false}, {100, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    chooseDrive();
    QTRY_COMPARE_WITH_TIMEOUT(rows().size(), 3, 60000);
    QStringList names;
    for (QObject* row : rows())
        names << qobject_cast<DataTrackObject*>(row)->name();
    QCOMPARE(names, (QStringList {"Uno", "Track 2", "Track 3"}));
    // (The lookups are the threads the dialog holds.)
    const QList<QThread*> lookups = m_dialog->findChildren<QThread*>();
    QVERIFY2(!lookups.isEmpty(), "no lookup on a thread of its own");
    QMetaObject::invokeMethod(m_dialog, "onDialogRejected");
    QCOMPARE(rows().size(), 0);
    // Abandoned, each lookup ends at once; one that had ended is gone.
    for (const QPointer<QThread>& lookup : QList<QPointer<QThread>>(lookups.begin(), lookups.end()))
        QTRY_VERIFY2_WITH_TIMEOUT(!lookup || lookup->isFinished(), "a lookup of the closed window goes on", 60000);
    QCOMPARE(rows().size(), 0);
}

void TestDialog::oneLookupPerDisc_data()
{
    QTest::addColumn<bool>("silent"); // a server that takes the connection and never answers
    QTest::addColumn<QString>("genre"); // of the disc's one match; no match when empty
    QTest::addColumn<bool>("graphics"); // the first track carries CD+G packs
    QTest::addColumn<QString>("found");
    // The answer that names the tracks also tells the kind when CDDB knows the disc.
    QTest::newRow("karaoke genre, plain audio") << false << "Karaoke" << false << "Found CD+G disk";
    QTest::newRow("other genre, graphics") << false << "Pop" << true << "Found CD audio disk";
    // Otherwise the disc's subchannel tells.
    QTest::newRow("unknown disc, graphics") << false << "" << true << "Found CD+G disk";
    QTest::newRow("silent server, plain audio") << true << "" << false << "Found CD audio disk";
}

void TestDialog::oneLookupPerDisc()
{
    // A disc is asked about once: the CD+G check decides on the answer the window's lookup got,
    // so with a server that never answers the disc is found after one time-out, not two.
    QFETCH(bool, silent);
    QFETCH(QString, genre);
    QFETCH(bool, graphics);
    QFETCH(QString, found);
    SilentPort silentPort;
    if (silent) {
        QVERIFY2(silentPort.port() != 0, "no port on 127.0.0.1 could be listened on");
        cddb_opts.port = silentPort.port();
        cddb_opts.timeout = 1;
    }
    if (!genre.isEmpty())
        m_server->setMatches({{genre, {"One", "Two"}}});
    const discimage::Disc disc
        = discimage::write(tltest::freshDir("disc"), "disc", {{450, true, graphics}, {100, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    chooseDrive();
    QTRY_VERIFY2_WITH_TIMEOUT(message().startsWith(found), qPrintable("the window says: " + message()), 60000);
    QCOMPARE(control("m_textDiskType")->property("text").toString(), found.section(QLatin1Char(' '), 1, -2));
    // Every lookup the window started has ended and named the tracks.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const QThread* lookup : m_dialog->findChildren<CddbLookupThread*>())
                if (!lookup->isFinished())
                    return false;
            return true;
        }(),
        60000);
    const QStringList names = genre.isEmpty() ? QStringList {"", ""} : QStringList {"One", "Two"};
    QTRY_COMPARE_WITH_TIMEOUT(m_dialog->getTrackNames(), names, 60000);
    int asked = 0;
    if (silent) {
        asked = silentPort.connections();
    } else {
        for (const QString& command : m_server->commands())
            asked += command.startsWith("cddb query") ? 1 : 0;
    }
    QCOMPARE(asked, 1);
}

void TestDialog::cdTextNamesEveryTrackWithoutCddb()
{
    // CD-Text names every track and the CDDB server is down: nothing is missing, so the window
    // says only what it found.
    RefusingPort down;
    QVERIFY2(down.port() != 0, "no port on 127.0.0.1 could be bound");
    cddb_opts.port = down.port();
    const discimage::Disc disc = discimage::write(
        tltest::freshDir("disc"), "disc", {{100, true, false, "Uno"}, {100, true, false, "Dos"}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    MessageLog log(control("m_text_message"));
    chooseDrive();
    // Once the lookups have answered (they have when no thread of one is left running).
    const auto settled = [this] {
        for (QThread* lookup : m_dialog->findChildren<QThread*>()) {
            if (!lookup->isFinished())
                return false;
        }
        return !m_dialog->findChildren<QThread*>().isEmpty() && m_dialog->diskKind() == 1;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(settled(), qPrintable(log.describe()), 60000);
    // Its answer is taken by a queued call: whatever it says has been said once the queue is done.
    QCoreApplication::processEvents();
    QCOMPARE(message(), QString("Found CD audio disk"));
    QCOMPARE(m_dialog->getTrackNames(), (QStringList {"Uno", "Dos"}));
    QVERIFY2(!log.texts().join("|").contains("CDDB"), qPrintable(log.describe()));
}

void TestDialog::folderChooserOpensOnTheRipFolder()
{
    // Started from another folder, the chooser shows the folder the rips go to.
    const QString started = QDir::currentPath();
    const auto back = qScopeGuard([&started] { QDir::setCurrent(started); });
    QVERIFY(QDir::setCurrent(tltest::freshDir("elsewhere")));
    m_dialog->openDialog();
    QCOMPARE(control("m_wheretosave")->property("text").toString(), m_dest);
    QMetaObject::invokeMethod(m_dialog, "onOpenDestDirClicked");
    const auto shown = []() -> QFileDialog* {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                return d;
        }
        return nullptr;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(shown(), "no folder chooser shows", 20000);
    QFileDialog* chooser = shown();
    const QString folder = chooser->directory().absolutePath();
    chooser->reject();
    QCOMPARE(folder, QDir(m_dest).absolutePath());
}

void TestDialog::closingCancelsAndResets()
{
    const discimage::Disc disc = discimage::write(tltest::freshDir("disc"), "disc", {{6000, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    chooseDrive();
    QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Found CD audio disk"), 60000);
    select({0});
    // The user's complete file of an earlier rip, which this rip would replace.
    const QString earlier = m_dest + "/Track 1.wav";
    {
        QFile f(earlier);
        QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.fileName() + ": " + f.errorString()));
        QCOMPARE(f.write("complete"), qint64(8));
    }
    control("m_overwExistFiles")->setProperty("checked", true);
    // The track's read is held in its middle by a drive that does not heed the abort request:
    // the job is under way, whatever the machine's speed, and closing the window must not wait
    // for the read. The reader hands on 1200 sectors at a time, so the progress of the first two
    // blocks comes before the hold.
    DiscReads reads;
    reads.holdIgnoringAbort(3000);
    MessageLog log(control("m_text_message"));
    QMetaObject::invokeMethod(m_dialog, "onRipBtnClicked");
    QCOMPARE(m_dialog->jobState(), 4);
    QVERIFY2(reads.waitUntilHeld(120000), qPrintable("the rip never reached sector 3000: " + reads.describe()));
    // The progress sent before the hold reaches the window.
    QTRY_VERIFY2_WITH_TIMEOUT(log.texts().contains("Ripping audio track 1"), qPrintable(log.describe()), 60000);
    QCOMPARE(message(), QString("Ripping audio track 1"));
    const double value = control("m_progressBar1")->property("value").toDouble();
    QVERIFY2(value > 0.0 && value < 1.0, qPrintable(QString("progress %1 half-way through the track").arg(value)));
    // A second click during the job starts nothing.
    QMetaObject::invokeMethod(m_dialog, "onRipBtnClicked");
    QCOMPARE(m_dialog->jobState(), 4);
    QCOMPARE(message(), QString("Ripping audio track 1"));
    // The track under way is written beside the user's file, which is untouched so far.
    QVERIFY2(QFileInfo::exists(earlier + ".part"), qPrintable(QDir(m_dest).entryList(QDir::Files).join(", ")));
    QMetaObject::invokeMethod(control("dlgobj"), "close");
    QTRY_COMPARE_WITH_TIMEOUT(m_dialog->jobState(), 0, 60000);
    // Closed while the drive read is still held: the window waited for nothing.
    QVERIFY2(reads.isHeld(), qPrintable("closing returned only after the held read: " + reads.describe()));
    QCOMPARE(rows().size(), 0);
    QCOMPARE(control("m_buttonRip")->property("enabled").toBool(), false);
    QCOMPARE(control("m_comboDisk")->property("model").toStringList(), QStringList {" "});
    // The drive lets the read go; the job ends on its own thread and removes its part file.
    reads.release();
    QTRY_VERIFY2_WITH_TIMEOUT(!QFileInfo::exists(earlier + ".part"),
        qPrintable("the cancelled track's part file stays: " + reads.describe()), 60000);
    QVERIFY2(!log.texts().contains("Successfully ripped CD"), qPrintable(log.describe()));
    // The user's file is as it was, and nothing else is left.
    QCOMPARE(QDir(m_dest).entryList(QDir::Files), QStringList {"Track 1.wav"});
    QFile kept(earlier);
    QVERIFY2(kept.open(QIODevice::ReadOnly), qPrintable(kept.errorString()));
    QCOMPARE(kept.readAll(), QByteArray("complete"));
    kept.close();
    // The next opening starts afresh.
    chooseDrive();
    QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Found CD audio disk"), 60000);
}

void TestDialog::emptyDriveChoiceDisablesRip()
{
    const discimage::Disc disc = discimage::write(tltest::freshDir("disc"), "disc", {{100, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    chooseDrive();
    QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Found CD audio disk"), 60000);
    control("m_comboDisk")->setProperty("currentIndex", 0);
    QCOMPARE(message(), QString());
    QCOMPARE(control("m_buttonRip")->property("enabled").toBool(), false);
    QCOMPARE(m_dialog->diskKind(), 1);
}

void TestDialog::toolTrackTableRows()
{
    // The external disc-image tool's track table becomes the rows, cyan and white by turns, and
    // its selection is the tool's comma list.
    DaoProc tool;
    tool.consumeOutput("Track   Mode    Flags  Start                Length\n"
                       "------------------------------------------------------------\n"
                       " 1    AUDIO   0      00:00:00(     0)     03:12:40( 14440)\n"
                       " 2    AUDIO   0      03:12:40( 14440)     04:01:10( 18085)\n"
                       " 3    AUDIO   0      07:13:50( 32525)     00:30:00(  2250)\n"
                       "PQ sub-channel reading (audio track) is supported, data format is BCD.\n");
    m_dialog->fillTracks(tool);
    const auto table = [this] {
        QStringList out;
        for (QObject* o : rows()) {
            auto* row = qobject_cast<DataTrackObject*>(o);
            out << (row ? row->name() + " " + row->duration() + " " + row->rcolor() : QString("not a row"));
        }
        return out;
    };
    QCOMPARE(table(), (QStringList {"1 03:12:40 cyan", "2 04:01:10 white", "3 00:30:00 cyan"}));
    QCOMPARE(m_dialog->daoSelTracks(), QString());
    select({0, 2});
    QCOMPARE(m_dialog->daoSelTracks(), QString("0,2"));
    m_dialog->debugFillList();
    QCOMPARE(table(),
        (QStringList {"Track1 00:02:34 white", "Track2 00:32:54 mintcream", "Track3 10:54:23 white",
            "Track4 01:09:21 mintcream"}));
}

namespace {

// Moves the no-sound device's clock on by ms (the preview's stream consumes that much audio) and
// then tells whether done() holds: a QTRY condition that lets the audio play as the test waits.
template <typename Done>
bool playFor(double ms, Done done)
{
    TL_NullDeviceAdvanceMs(ms);
    return done();
}

QString streamState(DWORD stream, const QByteArray& handed, qint64 trackBytes)
{
    return QStringLiteral("stream %1 in state %2 at byte %3, %4 of %5 bytes handed to it")
        .arg(stream)
        .arg(BASS_ChannelIsActive(stream))
        .arg(qint64(BASS_ChannelGetPosition(stream, BASS_POS_BYTE)))
        .arg(handed.size())
        .arg(trackBytes);
}

} // namespace

void TestDialog::previewPlaysWhileTheTrackIsRead_data()
{
    QTest::addColumn<bool>("graphics");
    QTest::addColumn<QString>("kind");
    QTest::newRow("audio CD") << false << "Found CD audio disk";
    QTest::newRow("CD+G disc") << true << "Found CD+G disk";
}

void TestDialog::previewPlaysWhileTheTrackIsRead()
{
    // "Automatically play the selected file": the selected track is read from the disc and
    // played through the audio layer while it is read. The drive read in the middle of the
    // 40-second track is held: the track must already be playing then, whatever the machine's
    // speed, and what is heard in the end is the track, byte for byte.
    QFETCH(bool, graphics);
    QFETCH(QString, kind);
    const discimage::Disc disc = discimage::write(
        tltest::freshDir("disc"), "disc", {{150, true, graphics}, {3000, true, graphics}, {120, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    chooseDrive();
    QTRY_COMPARE_WITH_TIMEOUT(message(), kind, 60000);
    const QByteArray expected = disc.bin.mid(150 * 2352, 3000 * 2352);
    TrackPreview* preview = m_dialog->trackPreview();
    QVERIFY2(preview, "no preview");
    QSignalSpy started(preview, &TrackPreview::started);
    QSignalSpy read(preview, &TrackPreview::trackRead);
    QSignalSpy failed(preview, &TrackPreview::failed);
    DiscReads reads;
    reads.holdFrom(disc.firstSector.at(1) + 1500);
    control("m_playSelectedFiles")->setProperty("checked", true);
    select({1});
    QMetaObject::invokeMethod(m_dialog, "onListSelectionChanged");
    // The stream plays from the first sectors on, long before the read reaches the middle.
    QTRY_VERIFY2_WITH_TIMEOUT(started.size() + failed.size() > 0, "the preview neither started nor failed", 60000);
    QVERIFY2(failed.isEmpty(), qPrintable(failed.isEmpty() ? QString() : failed.first().at(1).toString()));
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.first().first().toInt(), 1);
    const DWORD stream = preview->stream();
    QVERIFY2(stream != 0, "no stream");
    QVERIFY2(preview->isReading(), "the whole track was read before it started playing");
    // While nothing is heard the read runs only a few seconds ahead: it stays short of the middle.
    const qint64 ahead = qint64(TrackPreview::kAheadMs) * 44100 * 4 / 1000;
    QTRY_VERIFY2_WITH_TIMEOUT(preview->playedAudio().size() >= ahead,
        qPrintable(streamState(stream, preview->playedAudio(), expected.size())), 60000);
    QVERIFY2(!reads.isHeld() && preview->playedAudio().size() <= ahead + TrackPreview::kBlockSectors * 2352,
        qPrintable("the read ran ahead of the sound: " + streamState(stream, preview->playedAudio(), expected.size())));
    // Played on, it reaches the held read in the middle of the track and keeps playing there.
    QTRY_VERIFY2_WITH_TIMEOUT(playFor(250, [&] { return reads.isHeld(); }),
        qPrintable("the read never reached the middle: " + reads.describe()), 120000);
    const QByteArray handed = preview->playedAudio();
    const qint64 heard = qint64(BASS_ChannelGetPosition(stream, BASS_POS_BYTE));
    QVERIFY2(heard > 0 && heard <= handed.size() && handed.size() < expected.size() && preview->isReading(),
        qPrintable(streamState(stream, handed, expected.size())));
    QVERIFY2(handed == expected.left(handed.size()), qPrintable(discimage::difference(handed, expected.left(handed.size()))));
    const DWORD state = BASS_ChannelIsActive(stream);
    QVERIFY2(state == BASS_ACTIVE_PLAYING || state == BASS_ACTIVE_STALLED,
        qPrintable(QString("the stream is in state %1, not playing").arg(state)));
    // Let go, the rest follows; all of it is heard, exactly as on the disc.
    reads.release();
    QTRY_VERIFY2_WITH_TIMEOUT(playFor(500,
                                  [&] {
                                      return !read.isEmpty()
                                          && qint64(BASS_ChannelGetPosition(stream, BASS_POS_BYTE)) >= expected.size();
                                  }),
        qPrintable(streamState(stream, preview->playedAudio(), expected.size())), 120000);
    QVERIFY2(failed.isEmpty(), qPrintable(failed.isEmpty() ? QString() : failed.first().at(1).toString()));
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.first().first().toInt(), 1);
    QCOMPARE(qint64(BASS_ChannelGetPosition(stream, BASS_POS_BYTE)), qint64(expected.size()));
    QVERIFY2(preview->playedAudio() == expected, qPrintable(discimage::difference(preview->playedAudio(), expected)));
    QCOMPARE(started.size(), 1);
    // All heard: the preview is over, and a click on the same row plays it again.
    QCOMPARE(preview->isActive(), false);
    QMetaObject::invokeMethod(m_dialog, "onListSelectionChanged");
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 2, 60000);
    const DWORD again = preview->stream();
    QVERIFY2(again != 0 && again != stream, "the track did not play again");
    // Unticked: it stops.
    control("m_playSelectedFiles")->setProperty("checked", false);
    QMetaObject::invokeMethod(m_dialog, "onAutoPlayChecked");
    QCOMPARE(preview->stream(), 0u);
    QCOMPARE(preview->isActive(), false);
    QCOMPARE(BASS_ChannelIsActive(stream), DWORD(BASS_ACTIVE_STOPPED)); // freed
    QCOMPARE(BASS_ChannelIsActive(again), DWORD(BASS_ACTIVE_STOPPED));
}

void TestDialog::previewStopsAtOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("box unticked") << "untick";
    QTest::newRow("another track selected") << "select";
    QTest::newRow("window closed") << "close";
}

void TestDialog::previewStopsAtOnce()
{
    // The preview ends without waiting for the drive: the read of track 1 is held in its middle
    // (a slow drive), and the preview is ended the three ways the user ends it. The old stream is
    // gone at once; nothing of track 1 reaches what plays next.
    QFETCH(QString, how);
    const discimage::Disc disc
        = discimage::write(tltest::freshDir("disc"), "disc", {{4000, true, false}, {200, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    chooseDrive();
    QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Found CD audio disk"), 60000);
    TrackPreview* preview = m_dialog->trackPreview();
    QSignalSpy started(preview, &TrackPreview::started);
    DiscReads reads;
    reads.holdIgnoringAbort(2400);
    control("m_playSelectedFiles")->setProperty("checked", true);
    select({0});
    QMetaObject::invokeMethod(m_dialog, "onListSelectionChanged");
    QTRY_VERIFY2_WITH_TIMEOUT(playFor(250, [&] { return reads.isHeld(); }),
        qPrintable("the read never reached sector 2400: " + reads.describe()), 120000);
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 60000);
    const DWORD first = preview->stream();
    QVERIFY2(first != 0 && BASS_ChannelIsActive(first) != BASS_ACTIVE_STOPPED, "track 1 does not play");
    if (how == "untick") {
        control("m_playSelectedFiles")->setProperty("checked", false);
        QMetaObject::invokeMethod(m_dialog, "onAutoPlayChecked");
    } else if (how == "select") {
        select({0}, false);
        select({1});
        QMetaObject::invokeMethod(m_dialog, "onListSelectionChanged");
    } else {
        QMetaObject::invokeMethod(control("dlgobj"), "close");
    }
    // Returned with the drive still holding the read: the old stream is gone.
    QVERIFY2(reads.isHeld(), qPrintable("the preview waited for the drive: " + reads.describe()));
    QCOMPARE(BASS_ChannelIsActive(first), DWORD(BASS_ACTIVE_STOPPED));
    QVERIFY2(preview->stream() != first, "the old stream still belongs to the preview");
    reads.release();
    if (how == "select") {
        // The second track follows once the drive has let the abandoned read go.
        QTRY_VERIFY2_WITH_TIMEOUT(started.size() == 2 || !preview->isActive(), "the second track did not start", 60000);
        QCOMPARE(started.size(), 2);
        QCOMPARE(started.at(1).first().toInt(), 1);
        QCOMPARE(preview->track(), 1);
        const QByteArray expected = disc.bin.mid(4000 * 2352, 200 * 2352);
        const QByteArray handed = preview->playedAudio();
        QVERIFY2(!handed.isEmpty() && handed == expected.left(handed.size()),
            qPrintable(discimage::difference(handed, expected.left(handed.size()))));
    } else {
        QCOMPARE(preview->stream(), 0u);
        QCOMPARE(preview->isActive(), false);
        QCOMPARE(preview->track(), -1);
        QCOMPARE(started.size(), 1);
    }
}

void TestDialog::waitingPreviewLeavesTheReaderToARip()
{
    // The preview has read as far ahead of the sound as it may and waits for the sound to play
    // on; the clock stands still, so it waits for ever. A rip whose reads come meanwhile (one
    // started before the preview, reaching its next track) reads without waiting for it.
    const discimage::Disc disc = discimage::write(
        tltest::freshDir("disc"), "disc", {{150, true, false}, {3000, true, false}, {120, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    chooseDrive();
    QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Found CD audio disk"), 60000);
    TrackPreview* preview = m_dialog->trackPreview();
    QSignalSpy read(preview, &TrackPreview::trackRead);
    control("m_playSelectedFiles")->setProperty("checked", true);
    select({1});
    QMetaObject::invokeMethod(m_dialog, "onListSelectionChanged");
    const qint64 ahead = qint64(TrackPreview::kAheadMs) * 44100 * 4 / 1000;
    QTRY_VERIFY2_WITH_TIMEOUT(preview->playedAudio().size() >= ahead, "the preview never read ahead", 60000);

    QList<QFileInfo> files;
    for (int i = 0; i < 3; ++i)
        files << QFileInfo(CDiskInfo::audioTrackFile(disc.cuePath, i));
    auto* ripper = new RipAudioCd;
    const QPointer<RipAudioCd> alive(ripper);
    QueuedSpy finished(ripper, &RipAudioCd::sigFinished);
    ripper->process("0;2", &files, disc.cuePath, m_dest, {"A", "B", "C"}, false);
    const auto endJob = qScopeGuard([&] {
        if (alive) {
            alive->cancelJob();
            m_dialog->trackPreview()->stop();
            alive->waitForEnd(30000);
        }
    });
    QTRY_VERIFY2_WITH_TIMEOUT(!finished.isEmpty(), "the rip waited for the preview", 60000);
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(QDir(m_dest).entryList(QDir::Files), (QStringList {"A.wav", "C.wav"}));
    QCOMPARE(QFileInfo(m_dest + "/C.wav").size(), 44 + 120 * 2352);
    // The preview plays on from where its read stopped: the whole track, exactly.
    const QByteArray expected = disc.bin.mid(150 * 2352, 3000 * 2352);
    QVERIFY2(preview->isReading(), "the preview's read ended");
    const DWORD stream = preview->stream();
    QTRY_VERIFY2_WITH_TIMEOUT(playFor(500,
                                  [&] {
                                      return !read.isEmpty()
                                          && qint64(BASS_ChannelGetPosition(stream, BASS_POS_BYTE)) >= expected.size();
                                  }),
        qPrintable(streamState(stream, preview->playedAudio(), expected.size())), 120000);
    QVERIFY2(preview->playedAudio() == expected, qPrintable(discimage::difference(preview->playedAudio(), expected)));
}

void TestDialog::videoCdPreviewPlaysTheSelectedTrack()
{
    // A video CD that is not mounted: the selected track is read from the disc's own file system
    // and plays in the preview player; another row plays its own track; unticking stops it.
    const QString dir = tltest::freshDir("vcdpreview");
    QList<QByteArray> payloads;
    for (const double seconds : {2.0, 3.0}) {
        const QString mpg = dir + QString("/%1.dat").arg(seconds);
        tltest::AvMediaSpec spec;
        spec.videoSeconds = seconds;
        spec.audioSeconds = seconds;
        QString error;
        QVERIFY2(tltest::writeAvMedia(mpg, spec, &error), qPrintable(error));
        QFile f(mpg);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName() + ": " + f.errorString()));
        payloads << f.readAll();
    }
    QList<QByteArray> padded;
    const QString cue = discimage::writeVideoCd(dir, "vcd", {"AVSEQ01.DAT", "AVSEQ02.DAT"}, payloads, &padded);
    CdDiscSource::setSource(cue.toStdString());
    chooseDrive();
    QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Found VCD disk"), 60000);
    QCOMPARE(rows().size(), 2);
    CorvalinBasicPlayer* player = m_dialog->previewPlayer();
    VideoCdPreview* copier = m_dialog->videoCdPreview();
    QSignalSpy ready(copier, &VideoCdPreview::ready);
    QSignalSpy failed(copier, &VideoCdPreview::failed);
    control("m_playSelectedFiles")->setProperty("checked", true);
    struct Step
    {
        int row;
        QString file;
    };
    QString lastPath;
    for (const Step& step : {Step {1, "AVSEQ02.DAT"}, Step {0, "AVSEQ01.DAT"}}) {
        select({0, 1}, false);
        select({step.row});
        const int before = ready.size();
        QMetaObject::invokeMethod(m_dialog, "onListSelectionChanged");
        QTRY_VERIFY2_WITH_TIMEOUT(ready.size() > before || !failed.isEmpty(), "the preview was never ready", 60000);
        QVERIFY2(failed.isEmpty(), qPrintable(failed.isEmpty() ? QString() : failed.first().at(1).toString()));
        QCOMPARE(ready.last().at(0).toString(), step.file);
        // The player plays the track as the disc holds it (on a clock that stands still, it
        // stays playing).
        QVERIFY2(player->IsPlaying(), qPrintable("the player does not play " + step.file));
        const QString path = player->GetFilePath();
        QCOMPARE(path, ready.last().at(1).toString());
        QFile played(path);
        QVERIFY2(played.open(QIODevice::ReadOnly), qPrintable(played.fileName() + ": " + played.errorString()));
        const QByteArray bytes = played.readAll();
        QVERIFY2(bytes == padded.at(step.row), qPrintable(discimage::difference(bytes, padded.at(step.row))));
        played.close();
        // The previous track's preview file is gone.
        QVERIFY2(lastPath.isEmpty() || !QFileInfo::exists(lastPath), qPrintable(lastPath + " stays"));
        lastPath = path;
    }
    control("m_playSelectedFiles")->setProperty("checked", false);
    QMetaObject::invokeMethod(m_dialog, "onAutoPlayChecked");
    QCOMPARE(player->IsPlaying(), false);
    QVERIFY2(!QFileInfo::exists(lastPath), qPrintable(lastPath + " stays after the preview stopped"));
}

TL_QTEST_GUI_MAIN(TestDialog)
#include "tst_dialog.moc"
