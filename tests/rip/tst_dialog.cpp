// The rip window and its controller, driven as the user would: choose the drive, wait for the
// disc analysis, select rows, rip, close. Discs are images (audio, CD+G) or a folder standing
// for a mounted video CD; CDDB is a server on 127.0.0.1.
#include "discimage.h"
#include "fakecddbserver.h"
#include "testenv.h"

#include "app/cglobals.h"
#include "platform/cd/cddiscsource.h"
#include "rip/cddba.h"
#include "rip/datatrackobject.h"
#include "rip/ripdialog.h"

#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QSettings>
#include <QtTest>

class TestDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { delete m_view; }
    void init();
    void cleanup();

    void windowLoadsWithItsControls();
    void audioDiscRipsSelectedTracks();
    void graphicsDiscRipsAndEndsWithDone();
    void videoCdIsRecognised();
    void closingCancelsAndResets();
    void emptyDriveChoiceDisablesRip();

private:
    QObject* control(const char* name) const;
    QString message() const { return control("m_text_message")->property("text").toString(); }
    QList<QObject*> rows() const;
    void chooseDrive();
    void select(const QList<int>& indexes);

    QQuickWidget* m_view = nullptr;
    RipDialog* m_dialog = nullptr;
    FakeCddbServer* m_server = nullptr;
    QString m_dest;
};

void TestDialog::initTestCase()
{
    const QString qml = tltest::privateHome() + "/root.qml";
    QFile f(qml);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The main view's way of holding the rip window, with the window from the source tree.
    f.write("import QtQuick 2.4\nimport \"" + QUrl::fromLocalFile(TL_DIALOGS_QML_DIR).toString().toUtf8()
            + "\" as TLDlg2\n"
              "Item { width: 800; height: 700\n  TLDlg2.RipDialog { objectName: \"dlgobj\" }\n}\n");
    f.close();
    m_view = new QQuickWidget;
    m_view->setSource(QUrl::fromLocalFile(qml));
    QVERIFY2(m_view->errors().isEmpty(), qPrintable(m_view->errors().value(0).toString()));
    QVERIFY(m_view->rootObject());
}

void TestDialog::init()
{
    m_server = new FakeCddbServer;
    QVERIFY(m_server->startForLookups());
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
    QCOMPARE(combo->property("model").toStringList(), (QStringList{"", "DVD"}));
    combo->setProperty("currentIndex", 1);
}

void TestDialog::select(const QList<int>& indexes)
{
    const QList<QObject*> r = rows();
    for (int i : indexes)
        qobject_cast<DataTrackObject*>(r.at(i))->setSelected(true);
}

void TestDialog::windowLoadsWithItsControls()
{
    for (const char* name : {"m_comboDisk", "m_text_message", "m_buttonRip", "m_progressBar1", "m_listViewTracks",
                             "m_freedb", "m_cdText", "m_basename", "m_applyBaseName", "m_wheretosave",
                             "m_textDiskType", "m_playSelectedFiles", "m_useLookup", "m_buttonEject",
                             "m_overwExistFiles", "m_opensavedir"})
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

void TestDialog::audioDiscRipsSelectedTracks()
{
    const discimage::Disc disc =
        discimage::write(tltest::freshDir("disc"), "disc", {{150, true, false}, {100, true, false}, {120, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    m_server->setMatches({{"Rock", {"First", "Second", "Third"}}});
    chooseDrive();
    QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Found CD audio disk"), 20000);
    QCOMPARE(control("m_textDiskType")->property("text").toString(), QString("CD audio"));
    QCOMPARE(control("m_buttonRip")->property("enabled").toBool(), true);
    QCOMPARE(rows().size(), 3);
    QCOMPARE(qobject_cast<DataTrackObject*>(rows().at(1))->name(), QString("Second"));
    QCOMPARE(m_dialog->diskKind(), 1);

    // Nothing selected: nothing starts.
    QMetaObject::invokeMethod(m_dialog, "onRipBtnClicked");
    QCOMPARE(message(), QString("Please select one or more tracks."));
    select({0, 2});
    QCOMPARE(m_dialog->selectedTracks(), QString("0;2"));
    // An empty folder field means the rip folder, never the program's working folder.
    control("m_wheretosave")->setProperty("text", QString());
    QMetaObject::invokeMethod(m_dialog, "onRipBtnClicked");
    QCOMPARE(m_dialog->jobState(), 4);
    QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Successfully ripped CD"), 30000);
    QCOMPARE(m_dialog->jobState(), 0);
    QCOMPARE(control("m_progressBar1")->property("value").toDouble(), 1.0);
    QCOMPARE(QDir(m_dest).entryList(QDir::Files), (QStringList{"First.wav", "Third.wav"}));
    QCOMPARE(QFileInfo(m_dest + "/Third.wav").size(), 44 + 120 * 2352);
}

void TestDialog::graphicsDiscRipsAndEndsWithDone()
{
    const discimage::Disc disc =
        discimage::write(tltest::freshDir("disc"), "disc", {{200, true, true}, {100, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    // Not in CDDB: the disc's own subchannel tells.
    chooseDrive();
    QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Found CD+G disk"), 20000);
    QCOMPARE(control("m_textDiskType")->property("text").toString(), QString("CD+G"));
    QCOMPARE(rows().size(), 2);
    select({0});
    QMetaObject::invokeMethod(m_dialog, "onRipBtnClicked");
    QCOMPARE(m_dialog->jobState(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Successfully parsed CD+G disk"), 30000);
    QCOMPARE(m_dialog->jobState(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Done"), 5000);
    QCOMPARE(control("m_progressBar1")->property("value").toDouble(), 0.0);
    QCOMPARE(control("dlgobj")->property("standardButtons").toInt(), 0x00200000); // Close
    // Without CDDB names the rows are named by the lookup's empty answer: the track number stands in.
    QCOMPARE(QDir(m_dest).entryList(QDir::Files), (QStringList{"Track 1.cdg", "Track 1.mp3"}));
    QCOMPARE(QFileInfo(m_dest + "/Track 1.cdg").size(), (200 - 2) * 96);
}

void TestDialog::videoCdIsRecognised()
{
    const QString volume = tltest::freshDir("vcd");
    QVERIFY(QDir(volume).mkdir("MPEGAV"));
    QFile f(volume + "/MPEGAV/AVSEQ01.DAT");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(3000, 'v'));
    f.close();
    CdDiscSource::setSource(volume.toStdString());
    chooseDrive();
    QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Found VCD disk"), 20000);
    QCOMPARE(control("m_textDiskType")->property("text").toString(), QString("VCD"));
    QCOMPARE(rows().size(), 1);
    auto* row = qobject_cast<DataTrackObject*>(rows().at(0));
    QCOMPARE(row->name(), QString("AVSEQ01.mpg"));
    QCOMPARE(row->duration(), QString("00:00:00")); // not an MPEG file
    select({0});
    QMetaObject::invokeMethod(m_dialog, "onRipBtnClicked");
    QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Successfully ripped CD"), 30000);
    QCOMPARE(QDir(m_dest).entryList(QDir::Files), QStringList{"AVSEQ01.dat"});
}

void TestDialog::closingCancelsAndResets()
{
    const discimage::Disc disc = discimage::write(tltest::freshDir("disc"), "disc", {{6000, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    chooseDrive();
    QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Found CD audio disk"), 20000);
    select({0});
    QMetaObject::invokeMethod(m_dialog, "onRipBtnClicked");
    QTRY_VERIFY_WITH_TIMEOUT(message().startsWith("Ripping audio track 1"), 20000);
    // A second click during the job starts nothing.
    QMetaObject::invokeMethod(m_dialog, "onRipBtnClicked");
    QCOMPARE(m_dialog->jobState(), 4);
    QMetaObject::invokeMethod(control("dlgobj"), "close");
    QTRY_COMPARE(m_dialog->jobState(), 0);
    QVERIFY(rows().isEmpty());
    QCOMPARE(control("m_buttonRip")->property("enabled").toBool(), false);
    QCOMPARE(control("m_comboDisk")->property("model").toStringList(), QStringList{" "});
    // The cancelled track keeps the part read under its final name; nothing else is left.
    const QStringList files = QDir(m_dest).entryList(QDir::Files);
    QVERIFY(files.size() <= 1);
    // The next opening starts afresh.
    chooseDrive();
    QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Found CD audio disk"), 20000);
}

void TestDialog::emptyDriveChoiceDisablesRip()
{
    const discimage::Disc disc = discimage::write(tltest::freshDir("disc"), "disc", {{100, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    chooseDrive();
    QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Found CD audio disk"), 20000);
    control("m_comboDisk")->setProperty("currentIndex", 0);
    QCOMPARE(message(), QString());
    QCOMPARE(control("m_buttonRip")->property("enabled").toBool(), false);
    QCOMPARE(m_dialog->diskKind(), 1);
}

TL_QTEST_GUI_MAIN(TestDialog)
#include "tst_dialog.moc"
