// SPDX-License-Identifier: GPL-3.0-or-later
// The options dialog and the fix-menu dialog, against the program's own main view and a fake
// list of output devices.

#include "app/ui/aboutdialog.h"
#include "app/ui/cdefaultfilelocationsdlg.h"
#include "app/ui/fixmenudialog.h"
#include "base/loghandler.h"
#include "app/ui/logonoffdialog.h"
#include "fakedevices.h"
#include "framefixture.h"
#include "modaldriver.h"
#include "testenv.h"
#include "windowsizes.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QComboBox>
#include <QDesktopWidget>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

namespace {

// Runs parallel to kFolderEdits: entry i is the settings key under which the text of line edit
// kFolderEdits[i] is stored. The tests walk both arrays with one index from 0 to 5, and
// shownSettings() lists the folders in the same order, so an entry added or moved in one array has
// to be added or moved in the other.
const char* const kFolderKeys[] = {
    "app_media_folder", "app_export_folder", "app_rip_folder", "app_pl_folder", "app_crash_folder", "app_temp_folder"};
const char* const kFolderEdits[]
    = {"leAudioFiles", "leExportFiles", "leRippingFiles", "lePlaylistFiles", "leCrashLogFiles", "leTempFiles"};

// Finds a child by type and object name at any depth below w. A missing child ends the whole run
// through qFatal(), which names it, instead of returning null; that is why callers use the result
// without a check.
template<typename T> T* child(QWidget* w, const char* name)
{
    T* c = w->findChild<T*>(name);
    if (!c)
        qFatal("no child %s", name);
    return c;
}

QStringList itemTexts(QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

// Reads the device number kept in each item's user data, in item order, so the result pairs up
// with itemTexts(). Data that cannot be converted to a number reads as 0.
QList<int> itemData(QComboBox* box)
{
    QList<int> data;
    for (int i = 0; i < box->count(); ++i)
        data << box->itemData(i).toInt();
    return data;
}

using Devices = QVector<FakeDevice>;

} // namespace

// QTest::addColumn() and QFETCH carry values by their meta-type, so the device list has to be
// declared as one before a data column can hold it. The macro specializes a Qt template and
// therefore stands outside every namespace.
Q_DECLARE_METATYPE(Devices)

class TestFrameDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest runs this before each test function and again before each data row, so no row sees
    // what an earlier one stored.
    void init();
    void cleanupTestCase();

    // Options dialog
    void optionsForm();
    void constructionWritesOnlyAbsentDefaults();
    void storedValuesSelected_data();
    void storedValuesSelected();
    void outputDevices_data();
    void outputDevices();
    void outputDeviceFoundByName_data();
    void outputDeviceFoundByName();
    void okStoresUnderExactKeys();
    void okWithoutChangesRewritesFoldersAndScale();
    void cancelDiscardsEdits_data();
    void cancelDiscardsEdits();
    void openingShowsWhatOthersStored();
    void formantChoiceKept_data();
    void formantChoiceKept();
    void restorePerPage_data();
    void restorePerPage();
    void scaleOkResizesMainWindow_data();
    void scaleOkResizesMainWindow();
    void fontAndSizeFollowMainWindow_data();
    void fontAndSizeFollowMainWindow();
    void folderChooser();
    void rescaleItemOptionsDialog_data();
    void rescaleItemOptionsDialog();
    void setNewSizeInOptions_data();
    void setNewSizeInOptions();
    void rescaleUIKeepsDesignShares();

    // Fix-menu dialog
    void fixMenuForm();
    void fixMenuOpensWithStoredLayout_data();
    void fixMenuOpensWithStoredLayout();
    void fixMenuApply_data();
    void fixMenuApply();
    void fixMenuCancelPutsStoredLayoutBack_data();
    void fixMenuCancelPutsStoredLayoutBack();

    // Logging switch
    void logOnOff_data();
    void logOnOff();

    // Main window's menu dispatch
    void aboutBuiltOnceShownWithoutWaiting();
    void optionsBuiltOnceRunModally();

private:
    // Declared outside the private slots, so QtTest does not run it as a test.
    void sendMenuAction(const QString& name);

    // One main window serves the whole run. Dialogs that the menu actions create stay on as its
    // children, and a size given to it by one test is still there in the next: init() resets the
    // store, the device list and two view properties, nothing else. Tests that care about the size
    // therefore set it or measure it first.
    tltest::FrameFixture m_frame;
};

void TestFrameDialogs::initTestCase()
{
    // Static, so that the pointer handed to the dialog class stays valid after this function
    // returns, for the dialogs that later tests build.
    static const FakeDeviceList devices;
    CDefaultFileLocationsDlg::setDeviceList(&devices);
    m_frame.setUp();
}

void TestFrameDialogs::init()
{
    m_frame.store()->clear();
    // Flags 3 = 1 + 2 make device 1 enabled and the default; flags 1 make device 2 enabled only.
    // Several tests store 2 as the choice that differs from the default, and editEverything()
    // relies on there being two devices to switch between.
    g_fakeDevices = {{"Default", 3}, {"USB Audio", 1}};
    m_frame.root()->setProperty("uiScaleFactor", 1.0);
    m_frame.root()->setProperty("fixHiddenMenu", false);
}

void TestFrameDialogs::cleanupTestCase()
{
    m_frame.tearDown();
}

// Pins the form as the user sees it. Texts are compared character by character, trailing and
// double spaces included, so a change of wording in the form has to be made here as well.
void TestFrameDialogs::optionsForm()
{
    CDefaultFileLocationsDlg dlg(m_frame.window.get());
    QCOMPARE(dlg.objectName(), QString("CDefaultFileLocationsDlg"));
    QCOMPARE(dlg.windowTitle(), QString("Options"));
    QCOMPARE(dlg.windowModality(), Qt::ApplicationModal);
    auto* tabs = child<QTabWidget>(&dlg, "tabWidget");
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->tabText(0), QString("Default Paths"));
    QCOMPARE(tabs->tabText(1), QString("GUI Resizing"));
    QCOMPARE(tabs->tabText(2), QString("Other"));
    QCOMPARE(tabs->font().pointSize(), 12);
    QCOMPARE(child<QLabel>(&dlg, "label_10")->text(), QString("Crash Log Files (takes effect after restart)"));
    QCOMPARE(child<QLabel>(&dlg, "label_6")->text(), QString("Temporary Files (takes effect after restart):"));
    QCOMPARE(child<QLabel>(&dlg, "label_7")->text(), QString("Set Default Algorythm "));
    const QString scaleNote = child<QLabel>(&dlg, "label_5")->text();
    QVERIFY2(scaleNote.contains("set to 1.0.  Selecting"), qPrintable(scaleNote));
    QCOMPARE(child<QPushButton>(&dlg, "restoreButton")->text(), QString("Restore Default Settings"));

    auto* scale = child<QComboBox>(&dlg, "resizeComboBox");
    // The checked texts fit steps of 0.01 from 0.75: item i stands for 0.75 + i / 100, so item 25
    // is 1.00, item 35 is 1.10 and item 50 is 1.25, which makes 51 items. The texts carry two
    // decimals, and that matters because a stored scale is matched as text.
    QCOMPARE(scale->count(), 51);
    QCOMPARE(scale->itemText(0), QString("0.75"));
    QCOMPARE(scale->itemText(25), QString("1.00"));
    QCOMPARE(scale->itemText(35), QString("1.10"));
    QCOMPARE(scale->itemText(50), QString("1.25"));
    QCOMPARE(itemTexts(child<QComboBox>(&dlg, "pbDefaultAlgorythm")), (QStringList {"HQ", "EHQ"}));
    QCOMPARE(child<QComboBox>(&dlg, "pbFormantPreservation")->currentText(), QString("Off"));
    QCOMPARE(itemTexts(child<QComboBox>(&dlg, "pbDefaultExportFileType")),
        (QStringList {"Original file type", "Karaoke files (*.mp3 *.cdg)", "Karaoke files (*.dat)",
            "Karaoke files (*.zip)", "Video files (*.mp4)"}));
    auto* recent = child<QSpinBox>(&dlg, "pbRecentNrOpenedFiles");
    QCOMPARE(recent->minimum(), 0);
    QCOMPARE(recent->maximum(), 99);
}

// Building the dialog already writes to the store: four absent keys get their defaults, while the
// others stay absent until OK. The second half stores values that differ from those four defaults,
// so that a constructor overwriting a present key would show up in the snapshot.
void TestFrameDialogs::constructionWritesOnlyAbsentDefaults()
{
    {
        CDefaultFileLocationsDlg dlg(m_frame.window.get());
        const QVariantMap stored = m_frame.snapshot();
        // QVariantMap keeps its keys sorted, so the expected names have to stand in alphabetical
        // order.
        QCOMPARE(stored.keys(),
            (QStringList {"app_auto_play", "app_nr_recent_files", "app_output_device", "app_scale_factor"}));
        QCOMPARE(stored.value("app_scale_factor").toString(), QString("1.00"));
        QCOMPARE(stored.value("app_output_device").toInt(), 1); // the device flagged as default
        QCOMPARE(stored.value("app_auto_play").toBool(), true);
        QCOMPARE(stored.value("app_nr_recent_files").toInt(), 10);
    }
    // Present keys are read, never rewritten.
    m_frame.store()->clear();
    m_frame.store()->setValue("app_scale_factor", "1.20");
    m_frame.store()->setValue("app_output_device", 2);
    m_frame.store()->setValue("app_auto_play", false);
    m_frame.store()->setValue("app_nr_recent_files", 3);
    const QVariantMap before = m_frame.snapshot();
    CDefaultFileLocationsDlg dlg(m_frame.window.get());
    QCOMPARE(m_frame.snapshot(), before);
    QCOMPARE(child<QComboBox>(&dlg, "resizeComboBox")->currentText(), QString("1.20"));
    QCOMPARE(child<QComboBox>(&dlg, "pbOutputDevice")->currentText(), QString("USB Audio"));
    QCOMPARE(child<QCheckBox>(&dlg, "pbAutoPlay")->isChecked(), false);
    QCOMPARE(child<QSpinBox>(&dlg, "pbRecentNrOpenedFiles")->value(), 3);
}

// A row names a key, the value stored before the dialog is built, the combo box showing it, the
// text expected there and what OK writes back. A stored text that equals none of the items makes
// the box show its default, and OK then replaces the stored text with that default.
void TestFrameDialogs::storedValuesSelected_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QVariant>("storedByOk");

    QTest::newRow("scale 1.10") << "app_scale_factor" << QVariant("1.10") << "resizeComboBox"
                                << "1.10" << QVariant("1.10");
    // 1.1 and 1.10 are the same number but different texts, and the comparison is by text.
    QTest::newRow("scale 1.1 matches no item") << "app_scale_factor" << QVariant("1.1") << "resizeComboBox"
                                               << "1.00" << QVariant("1.00");
    QTest::newRow("algorithm EHQ") << "app_default_algorythm" << QVariant("EHQ") << "pbDefaultAlgorythm"
                                   << "EHQ" << QVariant("EHQ");
    // The comparison is case-sensitive: "ehq" is not taken for EHQ.
    QTest::newRow("algorithm unknown") << "app_default_algorythm" << QVariant("ehq") << "pbDefaultAlgorythm"
                                       << "HQ" << QVariant("HQ");
    QTest::newRow("export type zip") << "app_default_export_type" << QVariant("Karaoke files (*.zip)")
                                     << "pbDefaultExportFileType"
                                     << "Karaoke files (*.zip)" << QVariant("Karaoke files (*.zip)");
    QTest::newRow("export type unknown") << "app_default_export_type" << QVariant("MP4") << "pbDefaultExportFileType"
                                         << "Original file type" << QVariant("Original file type");
}

void TestFrameDialogs::storedValuesSelected()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, control);
    QFETCH(QString, shown);
    QFETCH(QVariant, storedByOk);

    m_frame.store()->setValue(key, stored);
    CDefaultFileLocationsDlg dlg(m_frame.window.get());
    QCOMPARE(child<QComboBox>(&dlg, qPrintable(control))->currentText(), shown);
    // OK is clicked without opening the dialog first, so what it writes comes straight from the
    // state the constructor set up.
    child<QPushButton>(&dlg, "pbOk")->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(m_frame.store()->value(key).toString(), storedByOk.toString());
}

// A row gives the fake devices and the stored number, then the expected item texts, the numbers
// behind them, the store after construction, the selected text and the store after OK. Two store
// columns are needed because construction and OK write under different conditions: the first fills
// in an absent key, the second replaces a number that is not in the list.
void TestFrameDialogs::outputDevices_data()
{
    QTest::addColumn<Devices>("devices");
    QTest::addColumn<QVariant>("stored"); // invalid: key absent
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<int>("storedAtOpening");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("storedAfterOk");

    // Device 3 is disabled, so devices 1, 2 and 4 stand at item positions 0, 1 and 2. Deriving the
    // number from the position would store 2 + 1 = 3 for Headset, where 4 is right; the number has
    // to come from the item's data. Device 2, with flags 3, is the default.
    const Devices gap {{"Speakers", 1}, {"USB Audio", 3}, {"HDMI", 0}, {"Headset", 1}};
    QTest::newRow("disabled device skipped, later ones listed")
        << gap << QVariant() << QStringList {"Speakers", "USB Audio", "Headset"} << QList<int> {1, 2, 4} << 2
        << "USB Audio" << 2;
    QTest::newRow("device listed after a disabled one selectable")
        << gap << QVariant(4) << QStringList {"Speakers", "USB Audio", "Headset"} << QList<int> {1, 2, 4} << 4
        << "Headset" << 4;
    QTest::newRow("default device after a disabled one")
        << Devices {{"Speakers", 1}, {"HDMI", 0}, {"USB Audio", 3}} << QVariant()
        << QStringList {"Speakers", "USB Audio"} << QList<int> {1, 3} << 3 << "USB Audio" << 3;
    // With no default to report, construction stores -1. The box still has to show something, so
    // its first item is selected, and OK then stores that item's number.
    QTest::newRow("no default reported: -1, first selected, OK stores 1")
        << Devices {{"Speakers", 1}, {"USB Audio", 1}} << QVariant() << QStringList {"Speakers", "USB Audio"}
        << QList<int> {1, 2} << -1 << "Speakers" << 1;
    QTest::newRow("stored device selected") << gap << QVariant(1) << QStringList {"Speakers", "USB Audio", "Headset"}
                                            << QList<int> {1, 2, 4} << 1 << "Speakers" << 1;
    // The stored 3 survives construction although it cannot be selected; OK is what replaces it
    // with 1, the number of the item shown.
    QTest::newRow("stored device disabled: first selected")
        << gap << QVariant(3) << QStringList {"Speakers", "USB Audio", "Headset"} << QList<int> {1, 2, 4} << 3
        << "Speakers" << 1;
    QTest::newRow("stored device not listed: first selected")
        << gap << QVariant(7) << QStringList {"Speakers", "USB Audio", "Headset"} << QList<int> {1, 2, 4} << 7
        << "Speakers" << 1;
    // Ten enabled devices give nine items, so the listing ends at number 9 whatever follows. The
    // names are all equal and no name is stored, so here the stored number alone decides that the
    // second item is the selected one.
    QTest::newRow("nine devices, the tenth never asked for")
        << Devices(10, FakeDevice {"Out", 1}) << QVariant(2) << QStringList {"Out", "Out", "Out", "Out", "Out", "Out", "Out", "Out", "Out"}
        << QList<int> {1, 2, 3, 4, 5, 6, 7, 8, 9} << 2 << "Out" << 2;
    // The bytes C3 A4 are the UTF-8 form of one letter, which the fake list decodes. The row
    // checks that a name outside ASCII reaches the combo box unchanged.
    QTest::newRow("utf-8 names") << Devices {{"Ger\xC3\xA4t", 3}} << QVariant() << QStringList {"Gerät"}
                                 << QList<int> {1} << 1 << "Gerät" << 1;
    // No device listed: there is no choice to store, least of all 0, the silent device.
    QTest::newRow("no devices, key absent")
        << Devices {} << QVariant() << QStringList {} << QList<int> {} << -1 << "" << -1;
    // Flags 2 mean default but not enabled. The fake list returns an empty name before it reports
    // such a default, so the box stays empty and OK has no number to put in place of the stored 3.
    QTest::newRow("all devices disabled, stored 3 kept")
        << Devices {{"Off", 0}, {"Off too", 2}} << QVariant(3) << QStringList {} << QList<int> {} << 3 << "" << 3;
    QTest::newRow("device 1 disabled, device 2 listed")
        << Devices {{"Off", 0}, {"Later", 3}} << QVariant(2) << QStringList {"Later"} << QList<int> {2} << 2
        << "Later" << 2;
}

void TestFrameDialogs::outputDevices()
{
    QFETCH(Devices, devices);
    QFETCH(QVariant, stored);
    QFETCH(QStringList, listed);
    QFETCH(QList<int>, numbers);
    QFETCH(int, storedAtOpening);
    QFETCH(QString, selected);
    QFETCH(int, storedAfterOk);

    g_fakeDevices = devices;
    // An invalid QVariant stands for an absent key, which is not the same as a stored 0: only an
    // absent key makes the constructor choose and store a device itself.
    if (stored.isValid())
        m_frame.store()->setValue("app_output_device", stored);
    CDefaultFileLocationsDlg dlg(m_frame.window.get());
    auto* box = child<QComboBox>(&dlg, "pbOutputDevice");
    QCOMPARE(itemTexts(box), listed);
    QCOMPARE(itemData(box), numbers);
    // Has to be read before OK is clicked, since OK may replace the number that construction left.
    QCOMPARE(m_frame.store()->value("app_output_device").toInt(), storedAtOpening);
    QCOMPARE(box->currentText(), selected);
    child<QPushButton>(&dlg, "pbOk")->click();
    QCOMPARE(m_frame.store()->value("app_output_device").toInt(), storedAfterOk);
}

// A device stored with its name is found by the name when the numbers have changed; a stored
// name that is gone selects the first device, not whatever now has the stored number.
void TestFrameDialogs::outputDeviceFoundByName_data()
{
    QTest::addColumn<int>("storedNumber");
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("storedAfterOk");
    // The test lists Default, HDMI and USB Audio as devices 1 to 3. In this row the stored number
    // 1 now belongs to Default, yet the name leads to device 3. In the next row the stored number
    // 2 now belongs to HDMI, yet the unknown name leads to the first device.
    QTest::newRow("moved from 1 to 3") << 1 << "USB Audio" << "USB Audio" << 3;
    QTest::newRow("gone") << 2 << "Bluetooth" << "Default" << 1;
}

void TestFrameDialogs::outputDeviceFoundByName()
{
    QFETCH(int, storedNumber);
    QFETCH(QString, storedName);
    QFETCH(QString, selected);
    QFETCH(int, storedAfterOk);
    g_fakeDevices = {{"Default", 3}, {"HDMI", 1}, {"USB Audio", 1}};
    m_frame.store()->setValue("app_output_device", storedNumber);
    m_frame.store()->setValue("app_output_device_name", storedName);
    CDefaultFileLocationsDlg dlg(m_frame.window.get());
    QCOMPARE(child<QComboBox>(&dlg, "pbOutputDevice")->currentText(), selected);
    child<QPushButton>(&dlg, "pbOk")->click();
    QCOMPARE(m_frame.store()->value("app_output_device").toInt(), storedAfterOk);
    // OK writes number and name together. For the device that is gone the store changes from 2 and
    // Bluetooth to 1 and Default, so the pair fits together again at the next start.
    QCOMPARE(m_frame.store()->value("app_output_device_name").toString(), selected);
}

void TestFrameDialogs::okStoresUnderExactKeys()
{
    CDefaultFileLocationsDlg dlg(m_frame.window.get());
    dlg.open();
    // An empty text, a path with a space and a relative path are among the folders, so that
    // trimming, completing or rejecting a path on OK would be noticed.
    const QStringList folders {"/m/media", "", "/m/rip", "/m/play list", "/m/crash", "relative/temp"};
    for (int i = 0; i < 6; ++i)
        child<QLineEdit>(&dlg, kFolderEdits[i])->setText(folders.at(i));
    child<QComboBox>(&dlg, "pbOutputDevice")->setCurrentIndex(1);
    child<QComboBox>(&dlg, "pbDefaultAlgorythm")->setCurrentText("EHQ");
    child<QComboBox>(&dlg, "pbFormantPreservation")->setCurrentText("On");
    child<QComboBox>(&dlg, "pbDefaultExportFileType")->setCurrentText("Video files (*.mp4)");
    child<QCheckBox>(&dlg, "pbAutoPlay")->setChecked(false);
    child<QSpinBox>(&dlg, "pbRecentNrOpenedFiles")->setValue(25);
    child<QComboBox>(&dlg, "resizeComboBox")->setCurrentText("0.90");
    const QSize windowSize = m_frame.window->size();

    child<QPushButton>(&dlg, "pbOk")->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QVERIFY(dlg.isHidden());

    QSettings* s = m_frame.store();
    for (int i = 0; i < 6; ++i)
        QCOMPARE(s->value(kFolderKeys[i]).toString(), folders.at(i)); // exactly as typed, empty too
    QCOMPARE(s->value("app_output_device").toInt(), 2);
    QCOMPARE(s->value("app_output_device_name").toString(), QString("USB Audio")); // found again by name
    QCOMPARE(s->value("app_default_algorythm").toString(), QString("EHQ"));
    QCOMPARE(s->value("app_default_export_type").toString(), QString("Video files (*.mp4)"));
    QCOMPARE(s->value("app_auto_play").toBool(), false);
    QCOMPARE(s->value("app_nr_recent_files").toInt(), 25);
    QCOMPARE(s->value("app_scale_factor").toString(), QString("0.90"));
    QCOMPARE(s->value("app_formant_preservation").toString(), QString("On"));
    // Six folder keys and the eight keys compared above make 14. A setting written under one more
    // key, or under a misspelt one, changes the count.
    QCOMPARE(s->allKeys().size(), 14);
    // OK stores the scale but does not apply it.
    QCOMPARE(m_frame.window->size(), windowSize);
    QCOMPARE(m_frame.root()->property("uiScaleFactor").toDouble(), 1.0);
}

// Emptying the store after construction leaves the controls filled and the keys absent. OK
// therefore meets a difference for each setting whose shown value is not what an absent key reads
// as, and has to write it although the user changed nothing.
void TestFrameDialogs::okWithoutChangesRewritesFoldersAndScale()
{
    CDefaultFileLocationsDlg dlg(m_frame.window.get());
    m_frame.store()->clear(); // whatever construction wrote is gone
    child<QPushButton>(&dlg, "pbOk")->click();
    QSettings* s = m_frame.store();
    // An absent key also reads as an empty text, so contains() is needed to prove that OK wrote
    // the empty folders rather than skipping them as equal.
    for (const char* key : kFolderKeys)
        QVERIFY2(s->contains(key) && s->value(key).toString().isEmpty(), key);
    QCOMPARE(s->value("app_scale_factor").toString(), QString("1.00"));
    // The others are written only where they differ from the store (absent reads as 0/""/false).
    QCOMPARE(s->value("app_output_device").toInt(), 1);
    QCOMPARE(s->value("app_default_algorythm").toString(), QString("HQ"));
    QCOMPARE(s->value("app_default_export_type").toString(), QString("Original file type"));
    QCOMPARE(s->value("app_auto_play").toBool(), true);
    QCOMPARE(s->value("app_nr_recent_files").toInt(), 10);
    QCOMPARE(s->value("app_formant_preservation").toString(), QString("Off"));

    // Now everything agrees with the store: a second OK writes no key besides the seven.
    s->remove("app_output_device");
    // The text "1" and the integer 1 both read as 1 through toInt(), so OK sees no difference and
    // must leave the key alone. The seven keys it writes regardless are the six folders and the
    // scale.
    s->setValue("app_output_device", QString("1")); // a text: rewriting would make it an integer
    child<QPushButton>(&dlg, "pbOk")->click();
    QCOMPARE(s->value("app_output_device").userType(), int(QMetaType::QString));
}

namespace {

// What every control of the options dialog shows, in one list.
QStringList shownSettings(QWidget* dlg)
{
    // Callers address the result by index, so the order is fixed: 0 to 5 are the folders in the
    // order of kFolderEdits, 6 the scale, 7 the output device, 8 the algorithm, 9 formant
    // preservation, 10 the export type, 11 auto play as "0" or "1", and 12 the number of recent
    // files.
    QStringList shown;
    for (const char* name : kFolderEdits)
        shown << child<QLineEdit>(dlg, name)->text();
    for (const char* name :
        {"resizeComboBox", "pbOutputDevice", "pbDefaultAlgorythm", "pbFormantPreservation", "pbDefaultExportFileType"})
        shown << child<QComboBox>(dlg, name)->currentText();
    shown << QString::number(child<QCheckBox>(dlg, "pbAutoPlay")->isChecked());
    shown << QString::number(child<QSpinBox>(dlg, "pbRecentNrOpenedFiles")->value());
    return shown;
}

// Changes every control of the options dialog away from what it shows.
void editEverything(QWidget* dlg)
{
    for (const char* name : kFolderEdits)
        child<QLineEdit>(dlg, name)->setText(QStringLiteral("/typed/") + name);
    auto* device = child<QComboBox>(dlg, "pbOutputDevice");
    // Flips between the first two items: 1 - 0 = 1 and 1 - 1 = 0. It needs at least two listed
    // devices with one of the first two selected.
    device->setCurrentIndex(1 - device->currentIndex());
    // The fixed choices from here on differ from what cancelDiscardsEdits() has on show: 1.25
    // against 1.00, HQ against EHQ, Off against On, item 3 (the zip type) against item 0, and 50
    // against 7. A caller with other stored values may find that one of these edits changes
    // nothing.
    child<QComboBox>(dlg, "resizeComboBox")->setCurrentText("1.25");
    child<QComboBox>(dlg, "pbDefaultAlgorythm")->setCurrentText("HQ");
    child<QComboBox>(dlg, "pbFormantPreservation")->setCurrentText("Off");
    child<QComboBox>(dlg, "pbDefaultExportFileType")->setCurrentIndex(3);
    auto* autoPlay = child<QCheckBox>(dlg, "pbAutoPlay");
    autoPlay->setChecked(!autoPlay->isChecked());
    child<QSpinBox>(dlg, "pbRecentNrOpenedFiles")->setValue(50);
}

} // namespace

// The three ways of leaving the dialog have to end in the same state: result Rejected, store
// untouched, controls back to the stored values.
void TestFrameDialogs::cancelDiscardsEdits_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "cancel";
    QTest::newRow("Escape key") << "escape";
    QTest::newRow("window closed") << "close";
}

void TestFrameDialogs::cancelDiscardsEdits()
{
    QFETCH(QString, how);
    QSettings* s = m_frame.store();
    s->setValue("app_export_folder", "/old/export");
    s->setValue("app_output_device", 2);
    // EHQ and On are stored because editEverything() picks HQ and Off. With the defaults in place
    // those two edits would change nothing, and the check that each control was edited would fail.
    s->setValue("app_default_algorythm", "EHQ");
    s->setValue("app_formant_preservation", "On");
    s->setValue("app_nr_recent_files", 7);
    CDefaultFileLocationsDlg dlg(m_frame.window.get());
    // Taken after construction, which adds the absent scale and auto-play keys. Taken earlier, the
    // snapshot would differ from the later ones even if Cancel worked.
    const QVariantMap before = m_frame.snapshot();
    const QSize windowSize = m_frame.window->size();
    // In the order of shownSettings(): the export folder is entry 1, and the "1" before the last
    // entry is auto play, ticked by default.
    const QStringList stored {"", "/old/export", "", "", "", "", "1.00", "USB Audio", "EHQ", "On",
        "Original file type", "1", "7"};

    // Goes round twice with one dialog object: the second opening shows that the first one left no
    // edit behind.
    for (int opening = 0; opening < 2; ++opening) {
        dlg.open();
        // The Escape key is sent to the dialog's window, so the window has to be up first. The 30
        // seconds are an upper limit; the wait ends as soon as the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&dlg, 30000));
        QCOMPARE(shownSettings(&dlg), stored);
        editEverything(&dlg);
        const QStringList edited = shownSettings(&dlg);
        // Guards the test itself: an edit that had no effect would let the comparison after
        // closing pass without proving anything.
        for (int i = 0; i < stored.size(); ++i)
            QVERIFY2(edited.at(i) != stored.at(i), qPrintable(QString("control %1 not edited").arg(i)));

        if (how == "cancel")
            child<QPushButton>(&dlg, "pbCancel")->click();
        else if (how == "escape")
            QTest::keyClick(&dlg, Qt::Key_Escape);
        else
            dlg.close();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(dlg.isHidden());
        QCOMPARE(m_frame.snapshot(), before);
        QCOMPARE(m_frame.window->size(), windowSize);
        // The edits are gone at once, not only at the next opening.
        QCOMPARE(shownSettings(&dlg), stored);
    }
}

void TestFrameDialogs::openingShowsWhatOthersStored()
{
    CDefaultFileLocationsDlg dlg(m_frame.window.get());
    // Opening and cancelling once leaves a hidden dialog whose controls hold the old values. Only
    // reading the store again at the next open() can bring up the values written below.
    dlg.open();
    child<QPushButton>(&dlg, "pbCancel")->click();
    // Stored elsewhere while the dialog is kept hidden (the open-media dialog, the export
    // dialog): the next opening shows it and OK keeps it.
    m_frame.store()->setValue("app_media_folder", "/picked/elsewhere");
    m_frame.store()->setValue("app_default_export_type", "Karaoke files (*.dat)");
    dlg.open();
    QCOMPARE(child<QLineEdit>(&dlg, "leAudioFiles")->text(), QString("/picked/elsewhere"));
    QCOMPARE(child<QComboBox>(&dlg, "pbDefaultExportFileType")->currentText(), QString("Karaoke files (*.dat)"));
    // OK writes the folders even when they were not edited, so a line edit still holding the old
    // text would overwrite the folder picked elsewhere.
    child<QPushButton>(&dlg, "pbOk")->click();
    QCOMPARE(m_frame.store()->value("app_media_folder").toString(), QString("/picked/elsewhere"));
    QCOMPARE(m_frame.store()->value("app_default_export_type").toString(), QString("Karaoke files (*.dat)"));
}

// Each row chooses the opposite of what is shown, so that OK has a change to store. The lower-case
// "on" equals no item, and the box then shows Off just as it does for an absent key.
void TestFrameDialogs::formantChoiceKept_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: absent
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("absent shows Off, On kept") << QVariant() << "Off" << "On";
    QTest::newRow("On shown, Off kept") << QVariant("On") << "On" << "Off";
    QTest::newRow("unknown text shows Off") << QVariant("on") << "Off" << "On";
}

void TestFrameDialogs::formantChoiceKept()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    QFETCH(QString, chosen);
    if (stored.isValid())
        m_frame.store()->setValue("app_formant_preservation", stored);
    {
        // The inner scope destroys this dialog before the next one is built, so the choice can
        // reach the second dialog through the store alone.
        CDefaultFileLocationsDlg dlg(m_frame.window.get());
        dlg.open();
        auto* box = child<QComboBox>(&dlg, "pbFormantPreservation");
        QCOMPARE(box->currentText(), shown);
        box->setCurrentText(chosen);
        child<QPushButton>(&dlg, "pbOk")->click();
        QCOMPARE(m_frame.store()->value("app_formant_preservation").toString(), chosen);
    }
    // A dialog built afresh (the next run) shows the choice.
    CDefaultFileLocationsDlg next(m_frame.window.get());
    QCOMPARE(child<QComboBox>(&next, "pbFormantPreservation")->currentText(), chosen);
}

void TestFrameDialogs::restorePerPage_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("ok"); // OK after Restore, else Cancel
    QTest::newRow("Default Paths, Cancel") << 0 << false;
    QTest::newRow("Default Paths, OK") << 0 << true;
    QTest::newRow("GUI Resizing, Cancel") << 1 << false;
    QTest::newRow("GUI Resizing, OK") << 1 << true;
    QTest::newRow("Other, Cancel") << 2 << false;
    QTest::newRow("Other, OK") << 2 << true;
}

// Restore works on the tab page on show and changes controls; the store follows on OK. The test
// gives every setting a value other than its default, restores one page and compares all 13 shown
// entries, so a restore that reached into another page would be noticed as well as one that missed
// a control of its own page.
void TestFrameDialogs::restorePerPage()
{
    QFETCH(int, page);
    QFETCH(bool, ok);
    QSettings* s = m_frame.store();
    for (const char* key : kFolderKeys)
        s->setValue(key, "/mine");
    // This folder has no line edit among kFolderEdits, so what Restore does to it can be seen in
    // the store only, after OK.
    s->setValue("app_logs_folder", "/mine/logs");
    s->setValue("app_scale_factor", "1.25");
    s->setValue("app_output_device", 2);
    s->setValue("app_default_algorythm", "EHQ");
    s->setValue("app_formant_preservation", "On");
    s->setValue("app_default_export_type", "Karaoke files (*.zip)");
    s->setValue("app_auto_play", false);
    s->setValue("app_nr_recent_files", 42);
    const QVariantMap before = m_frame.snapshot();
    const QStringList stored {"/mine", "/mine", "/mine", "/mine", "/mine", "/mine", "1.25", "USB Audio", "EHQ",
        "On", "Karaoke files (*.zip)", "0", "42"};

    CDefaultFileLocationsDlg dlg(m_frame.window.get());
    dlg.open();
    QCOMPARE(shownSettings(&dlg), stored);
    child<QTabWidget>(&dlg, "tabWidget")->setCurrentIndex(page);
    child<QPushButton>(&dlg, "restoreButton")->click();
    QCOMPARE(m_frame.snapshot(), before); // Restore only shows the defaults

    // The defaults of the page on show; device and auto play are never restored.
    const QString docs = CGlobals::getInstance().getDocumentsPath();
    // With an empty documents path the first expected folder would be empty and the others
    // "/export", "/rip" and so on; the test stops before it compares against such values.
    QVERIFY(!docs.isEmpty());
    QStringList restored = stored;
    if (page == 0) {
        // In the order of kFolderKeys. The last two entries, crash logs and temporary files, share
        // one default folder.
        const QStringList folders {docs, docs + "/export", docs + "/rip", docs + "/playlist", docs + "/temp",
            docs + "/temp"};
        for (int i = 0; i < 6; ++i)
            restored[i] = folders.at(i);
    } else if (page == 1) {
        restored[6] = "1.00";
    } else {
        // The indexes are those of shownSettings(). Entries 7 and 11 are left out: output device
        // and auto play are on the list but keep their stored values.
        restored[8] = "HQ";
        restored[9] = "Off";
        restored[10] = "Original file type";
        restored[12] = "10";
    }
    QCOMPARE(shownSettings(&dlg), restored);

    child<QPushButton>(&dlg, ok ? "pbOk" : "pbCancel")->click();
    if (!ok) {
        QCOMPARE(m_frame.snapshot(), before);
        QCOMPARE(shownSettings(&dlg), stored);
        return;
    }
    QCOMPARE(s->value("app_scale_factor").toString(), restored.at(6));
    for (int i = 0; i < 6; ++i)
        QCOMPARE(s->value(kFolderKeys[i]).toString(), restored.at(i));
    // The logs folder, which the page does not show, is restored with the others.
    QCOMPARE(s->value("app_logs_folder").toString(), page == 0 ? docs + "/logs" : QString("/mine/logs"));
    QCOMPARE(s->value("app_default_algorythm").toString(), restored.at(8));
    QCOMPARE(s->value("app_formant_preservation").toString(), restored.at(9));
    QCOMPARE(s->value("app_default_export_type").toString(), restored.at(10));
    QCOMPARE(s->value("app_nr_recent_files").toInt(), restored.at(12).toInt());
    QCOMPARE(s->value("app_output_device").toInt(), 2);
    QCOMPARE(s->value("app_auto_play").toBool(), false);
}

void TestFrameDialogs::scaleOkResizesMainWindow_data()
{
    // The rows come from a shared helper, which has to provide a text column "scale" holding an
    // item text of the resize box and a QSize column "size".
    tltest::addWindowSizeRows();
}

void TestFrameDialogs::scaleOkResizesMainWindow()
{
    QFETCH(QString, scale);
    QFETCH(QSize, size);

    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    m_frame.store()->setValue("app_scale_factor", "1.00");
    CDefaultFileLocationsDlg dlg(m_frame.window.get());
    const QVariantMap before = m_frame.snapshot();
    // The view's onScaleFactorChanged() tells the scale on through this signal (the equalizer
    // listens): once per applied scale, with the new one.
    QSignalSpy notices(m_frame.root(), SIGNAL(sigScaleFactorChanged(double)));
    QVERIFY(notices.isValid());

    child<QComboBox>(&dlg, "resizeComboBox")->setCurrentText(scale);
    // This button applies the chosen scale to the main window at once without storing it. pbOk
    // does the reverse: it stores the scale without applying it.
    child<QPushButton>(&dlg, "resizeButtonOk")->click();

    // The window cannot outgrow the screen's available area: boundedTo() takes the smaller value
    // for width and height separately. With 1200 x 900 expected on 1024 x 1000 available, the
    // result would be 1024 x 900.
    QCOMPARE(m_frame.window->size(), size.boundedTo(avail.size()));
    // The scale passes through a float on its way to the view. "1.10" becomes about 1.10000002
    // that way, too far from a double 1.10 for QCOMPARE, so the expected value takes the same
    // route.
    QCOMPARE(m_frame.root()->property("uiScaleFactor").toDouble(), double(scale.toFloat()));
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.at(0).at(0).toDouble(), double(scale.toFloat()));
    QCOMPARE(m_frame.snapshot(), before); // applied, not stored
}

// The font's pixel size is 12 times the view's scale as a whole number: 0.75 * 12 = 9, 1.18 * 12 =
// 14.16 gives 14, and 1.25 * 12 = 15.
void TestFrameDialogs::fontAndSizeFollowMainWindow_data()
{
    QTest::addColumn<double>("uiScale");
    QTest::addColumn<int>("pixels");
    QTest::newRow("0.75") << 0.75 << 9;
    QTest::newRow("1.00") << 1.0 << 12;
    QTest::newRow("1.18") << double(1.18f) << 14;
    QTest::newRow("1.25") << 1.25 << 15;
}

void TestFrameDialogs::fontAndSizeFollowMainWindow()
{
    QFETCH(double, uiScale);
    QFETCH(int, pixels);
    m_frame.root()->setProperty("uiScaleFactor", uiScale);
    // Both sides are odd, so halving shows which way the dialog's size is rounded: 1001 / 2 =
    // 500.5 and 777 / 2 = 388.5 have to give 500 x 388.
    m_frame.window->resize(1001, 777);
    CDefaultFileLocationsDlg dlg(m_frame.window.get());
    QCOMPARE(dlg.font().pixelSize(), pixels);
    QCOMPARE(dlg.size(), QSize(500, 388));
}

void TestFrameDialogs::folderChooser()
{
    const QString chosen = tltest::freshDir("chosen");
    CDefaultFileLocationsDlg dlg(m_frame.window.get());
    auto* edit = child<QLineEdit>(&dlg, "leRippingFiles");
    edit->setText("/before");
    const QVariantMap before = m_frame.snapshot();

    {
        QString typed;
        // The answer has to be in place before the click, because the click runs the chooser
        // modally and returns only once it is closed. The path is accepted only if the chooser
        // took it as typed; otherwise it is left open, and ModalAnswer closes it and reports that.
        // The typed text is compared after the click, since a QCOMPARE in here would leave the
        // lambda and not the test.
        auto chooser = tltest::answerOnce<QFileDialog>("Select Rip Directory", [&](QFileDialog* d) {
            typed = tltest::typeFileName(d, chosen);
            if (typed == chosen)
                tltest::accept(d);
        });
        child<QToolButton>(&dlg, "pbRippingFiles")->click();
        TL_VERIFY_ANSWERED(chooser);
        QCOMPARE(typed, chosen);
        QCOMPARE(edit->text(), chosen);
    }
    {
        auto chooser = tltest::answerOnce<QFileDialog>("Select Rip Directory", [](QFileDialog* d) { d->close(); });
        child<QToolButton>(&dlg, "pbRippingFiles")->click();
        TL_VERIFY_ANSWERED(chooser);
        QCOMPARE(edit->text(), chosen); // a cancelled chooser changes nothing
    }
    // Choosing a folder fills the line edit and nothing more; the store has to wait for OK, which
    // this test never clicks.
    QCOMPARE(m_frame.snapshot(), before);
}

// Width and height scale separately, against a design of 800 x 850: in the fourth row 100 * 1600 /
// 800 = 200 and 40 * 425 / 850 = 20. Fractions are cut off, so 322 * 1 / 800 in the last row ends
// as 0 and not as a minimum of one pixel.
void TestFrameDialogs::rescaleItemOptionsDialog_data()
{
    QTest::addColumn<QSize>("design");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QSize>("result");
    QTest::newRow("design size: unchanged") << QSize(322, 46) << 800 << 850 << QSize(322, 46);
    QTest::newRow("half") << QSize(322, 46) << 400 << 425 << QSize(161, 23);
    QTest::newRow("truncated, not rounded") << QSize(75, 46) << 1000 << 1000 << QSize(93, 54); // 93.75, 54.1
    QTest::newRow("width and height apart") << QSize(100, 40) << 1600 << 425 << QSize(200, 20);
    QTest::newRow("too small for a pixel") << QSize(322, 46) << 1 << 1 << QSize(0, 0);
}

// The slot has the same name as the function under test, so the call needs the leading :: to reach
// the global function instead of the slot itself.
void TestFrameDialogs::rescaleItemOptionsDialog()
{
    QFETCH(QSize, design);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, result);
    // Starts from a size that no row expects, so a result that was never written does not pass by
    // accident.
    QSize out(-7, -7);
    ::rescaleItemOptionsDialog(design, out, width, height);
    QCOMPARE(out, result);
}

void TestFrameDialogs::setNewSizeInOptions_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("result");
    QTest::newRow("half") << 0.5 << QSize(800, 850) << QSize(400, 425);
    QTest::newRow("one and a half") << 1.5 << QSize(800, 850) << QSize(1200, 1275);
    // 3 * 0.5 = 1.5 and 5 * 0.5 = 2.5 have to give 1 and 2. Multiplying a QSize by a number rounds
    // to the nearest and would give 2 x 3, so the function cannot be replaced by that operator.
    QTest::newRow("truncated") << 0.5 << QSize(3, 5) << QSize(1, 2);
    QTest::newRow("1.1 of 75") << 1.1 << QSize(75, 46) << QSize(82, 50); // 82.5, 50.6
}

void TestFrameDialogs::setNewSizeInOptions()
{
    QFETCH(double, factor);
    QFETCH(QSize, size);
    QFETCH(QSize, result);
    ::setNewSizeInOptions(factor, &size);
    QCOMPARE(size, result);
    ::setNewSizeInOptions(factor, nullptr); // nothing to scale, no crash
}

void TestFrameDialogs::rescaleUIKeepsDesignShares()
{
    // rescaleUI() scales by the desktop's DPI, so the fixed numbers below hold for one resolution
    // only; on others the test is skipped and does not count as a failure.
    if (QApplication::desktop()->logicalDpiX() != 96)
        QSKIP("the expected sizes are for a desktop of 96 DPI (half the 192 DPI design)");
    CDefaultFileLocationsDlg dlg(m_frame.window.get());
    dlg.resize(800, 850);
    dlg.rescaleUI();
    // 96 / 192: everything at half its design size, truncated.
    QCOMPARE(dlg.size(), QSize(400, 425));
    QCOMPARE(dlg.minimumSize(), QSize(400, 425));
    QCOMPARE(dlg.maximumSize(), QSize(400, 425));
    const struct
    {
        const char* name;
        QSize size;
    } controls[] = {
        {"restoreButton", {161, 23}},
        {"pbCancel", {75, 23}},
        {"pbOk", {75, 23}},
        {"resizeButtonOk", {37, 23}},
        {"resizeComboBox", {111, 23}},
        {"pbDefaultAlgorythm", {50, 20}},
        {"pbFormantPreservation", {50, 20}},
        {"pbRecentNrOpenedFiles", {50, 20}},
        {"pbDefaultExportFileType", {185, 20}},
        {"pbOutputDevice", {185, 20}},
    };
    for (const auto& c : controls) {
        auto* w = child<QWidget>(&dlg, c.name);
        // A control is fixed when its minimum and maximum are equal. Both are checked in one step
        // so that the message can name the control and show both sizes, which a plain QCOMPARE
        // inside a loop would not do.
        QVERIFY2(w->minimumSize() == c.size && w->maximumSize() == c.size,
            qPrintable(QString("%1: %2x%3 to %4x%5, expected fixed %6x%7")
                           .arg(c.name)
                           .arg(w->minimumWidth())
                           .arg(w->minimumHeight())
                           .arg(w->maximumWidth())
                           .arg(w->maximumHeight())
                           .arg(c.size.width())
                           .arg(c.size.height())));
    }
}

void TestFrameDialogs::fixMenuForm()
{
    FixMenuDialog dlg(m_frame.window.get());
    QCOMPARE(dlg.objectName(), QString("FixMenuDialog"));
    QCOMPARE(dlg.windowTitle(), QString("Fix Menu Dialog"));
    QCOMPARE(dlg.size(), QSize(268, 107));
    QCOMPARE(child<QCheckBox>(&dlg, "m_checkBox")->text(), QString("Fix menu"));
    QCOMPARE(child<QPushButton>(&dlg, "m_pushButtonCancel")->text(), QString("Cancel"));
    QCOMPARE(child<QPushButton>(&dlg, "m_pushButtonApply")->text(), QString("Apply"));
}

// An absent key has to behave like a stored false: the menu is not fixed.
void TestFrameDialogs::fixMenuOpensWithStoredLayout_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("fixed");
    QTest::newRow("absent") << QVariant() << false;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("true") << QVariant(true) << true;
}

void TestFrameDialogs::fixMenuOpensWithStoredLayout()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, fixed);
    if (stored.isValid())
        m_frame.store()->setValue("app_fixed_menu", stored);
    // A preview left over from elsewhere is replaced by the stored layout at once.
    m_frame.root()->setProperty("fixHiddenMenu", !fixed);
    const QVariantMap before = m_frame.snapshot();

    // The view's scaleFactorWinInit() writes defScaleWin on every call: its writes are the calls.
    tltest::PropertyWrites calls(m_frame.root(), "defScaleWin", 0.0);
    // Built after the PropertyWrites object, because the call to be counted comes from this
    // constructor. The sentinel 0.0 cannot be mistaken for a real write, as the desktop's DPI
    // divided by 96 is above zero.
    FixMenuDialog dlg(m_frame.window.get());
    QCOMPARE(child<QCheckBox>(&dlg, "m_checkBox")->isChecked(), fixed);
    // Once, with the desktop's scale; not again by toggled().
    QCOMPARE(calls.values(), (QVariantList {QApplication::desktop()->logicalDpiX() / 96.0}));
    QCOMPARE(m_frame.root()->property("fixHiddenMenu").toBool(), fixed);
    QCOMPARE(m_frame.snapshot(), before);
}

void TestFrameDialogs::fixMenuApply_data()
{
    QTest::addColumn<QVariant>("stored");
    // The states are set one after another before Apply, so "tick, untick" shows that the last
    // state counts and not that the box was touched.
    QTest::addColumn<QList<bool>>("clicks"); // box states set one after another
    QTest::addColumn<bool>("result");

    QTest::newRow("absent, no change: key created") << QVariant() << QList<bool> {} << false;
    QTest::newRow("tick") << QVariant() << QList<bool> {true} << true;
    QTest::newRow("tick, untick") << QVariant(false) << QList<bool> {true, false} << false;
    QTest::newRow("untick a stored true") << QVariant(true) << QList<bool> {false} << false;
    QTest::newRow("true, no change: rewritten") << QVariant(true) << QList<bool> {} << true;
}

void TestFrameDialogs::fixMenuApply()
{
    QFETCH(QVariant, stored);
    QFETCH(QList<bool>, clicks);
    QFETCH(bool, result);
    if (stored.isValid())
        m_frame.store()->setValue("app_fixed_menu", stored);

    FixMenuDialog dlg(m_frame.window.get());
    auto* box = child<QCheckBox>(&dlg, "m_checkBox");
    for (bool state : clicks) {
        box->setChecked(state);
        QCOMPARE(m_frame.root()->property("fixHiddenMenu").toBool(), state); // live preview
        // For an absent key both sides are invalid QVariants, since value() returns one when it
        // finds nothing; one comparison thus covers the absent and the stored case.
        QCOMPARE(m_frame.store()->value("app_fixed_menu"), stored);          // not stored yet
    }
    dlg.open();
    child<QPushButton>(&dlg, "m_pushButtonApply")->click();
    QCOMPARE(dlg.result(), 1);
    // An absent key reads as false too, so in the row without any change the value alone could not
    // tell whether Apply created the key.
    QVERIFY2(m_frame.store()->contains("app_fixed_menu"), "app_fixed_menu is not stored");
    QCOMPARE(m_frame.store()->value("app_fixed_menu").toBool(), result);
    QCOMPARE(m_frame.root()->property("fixHiddenMenu").toBool(), result);
}

void TestFrameDialogs::fixMenuCancelPutsStoredLayoutBack_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("escape"); // Escape instead of the Cancel button

    QTest::newRow("absent, Cancel") << QVariant() << false;
    QTest::newRow("absent, Escape") << QVariant() << true;
    QTest::newRow("true, Cancel") << QVariant(true) << false;
    QTest::newRow("false, Escape") << QVariant(false) << true;
}

void TestFrameDialogs::fixMenuCancelPutsStoredLayoutBack()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, escape);
    if (stored.isValid())
        m_frame.store()->setValue("app_fixed_menu", stored);
    const QVariantMap before = m_frame.snapshot();
    // An absent key leaves stored invalid, and its toBool() is false, which is also the layout the
    // dialog falls back to.
    const bool storedLayout = stored.toBool();

    FixMenuDialog dlg(m_frame.window.get());
    // Sets the opposite of the stored layout, so that there is a live preview for Cancel or Escape
    // to undo.
    child<QCheckBox>(&dlg, "m_checkBox")->setChecked(!storedLayout);
    QCOMPARE(m_frame.root()->property("fixHiddenMenu").toBool(), !storedLayout);
    dlg.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg, 30000));
    if (escape)
        QTest::keyClick(&dlg, Qt::Key_Escape);
    else
        child<QPushButton>(&dlg, "m_pushButtonCancel")->click();
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(dlg.isHidden());
    QCOMPARE(m_frame.snapshot(), before); // nothing stored
    // The view shows what the store holds again, not the abandoned preview.
    QCOMPARE(m_frame.root()->property("fixHiddenMenu").toBool(), storedLayout);
}

// A handler is expected in the one row that turns logging from off to on. "on, OK unchanged" ends
// with logging on but without a new handler, because the dialog acts on a change of state and not
// on the state itself.
void TestFrameDialogs::logOnOff_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: absent
    QTest::addColumn<bool>("tick");
    QTest::addColumn<bool>("ok"); // OK, else Cancel
    QTest::addColumn<bool>("storedAfter");
    QTest::addColumn<bool>("handlerInstalled");

    QTest::newRow("absent, OK unchanged") << QVariant() << false << true << false << false;
    QTest::newRow("absent, tick, OK") << QVariant() << true << true << true << true;
    QTest::newRow("absent, tick, Cancel") << QVariant() << true << false << false << false;
    QTest::newRow("on, OK unchanged") << QVariant(true) << true << true << true << false;
    QTest::newRow("on, untick, OK") << QVariant(true) << false << true << false << false;
}

void TestFrameDialogs::logOnOff()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, tick);
    QFETCH(bool, ok);
    QFETCH(bool, storedAfter);
    QFETCH(bool, handlerInstalled);

    // The test framework's own message handler, to compare with and to put back.
    const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
    // The call above is the way to read the current handler: it returns the one it replaces. As it
    // leaves Qt's default handler in force, the test's handler goes back at once, before the
    // dialog is built.
    qInstallMessageHandler(testHandler);
    if (stored.isValid())
        m_frame.store()->setValue("app_logs", stored);
    {
        LogOnOffDialog dlg;
        QCOMPARE(dlg.windowTitle(), QString("Logging:  On/Off"));
        QVERIFY2(m_frame.store()->contains("app_logs"), "app_logs is not stored"); // written at once when absent
        auto* box = child<QCheckBox>(&dlg, "m_checkBox");
        QCOMPARE(box->isChecked(), stored.toBool());
        box->setChecked(tick);
        dlg.open();
        auto* buttons = child<QDialogButtonBox>(&dlg, "buttonBox");
        buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        QCOMPARE(dlg.result(), int(ok ? QDialog::Accepted : QDialog::Rejected));
    }
    // Puts the test's handler back and learns in the same step which one the dialog left. It
    // stands before the comparisons, because a failing one returns at once and would leave the
    // other handler in force for later tests.
    const QtMessageHandler now = qInstallMessageHandler(testHandler);
    QCOMPARE(m_frame.store()->value("app_logs").toBool(), storedAfter);
    QCOMPARE(now == myMessageHandler, handlerInstalled);
    // Untouched unless the state changed.
    if (storedAfter == stored.toBool())
        QVERIFY(now == testHandler);
}

// Stands in for a click on a menu entry: it calls uiElementUsed on the view's root object with the
// element's name and the event "triggered". The method is looked up by name and argument types at
// run time, so a changed signature fails here. In the same thread the call is direct and returns
// when the handling is over, modal dialogs included. A failing QVERIFY leaves this helper only;
// the calling test goes on.
void TestFrameDialogs::sendMenuAction(const QString& name)
{
    QVERIFY(QMetaObject::invokeMethod(
        m_frame.root(), "uiElementUsed", Q_ARG(QString, name), Q_ARG(QVariant, QVariant("triggered"))));
}

void TestFrameDialogs::aboutBuiltOnceShownWithoutWaiting()
{
    QuickWidget* window = m_frame.window.get();
    // The window is shared by all tests, so this holds only as long as no test that runs earlier
    // sends Menu_help_about.
    QCOMPARE(window->findChildren<AboutDialog*>().size(), 0);
    sendMenuAction("Menu_help_about"); // returns at once: no modal loop
    const QList<AboutDialog*> boxes = window->findChildren<AboutDialog*>();
    QCOMPARE(boxes.size(), 1);
    QVERIFY(boxes.first()->isVisible());
    QCOMPARE(boxes.first()->findChild<QLabel*>("labelVersion")->text(), QString("1.0.0.20"));
    boxes.first()->findChild<QPushButton*>("btnYes")->click();
    QVERIFY(boxes.first()->isHidden());

    sendMenuAction("Menu_help_about");
    // Compares pointers, so a second box that merely looks the same would fail.
    QCOMPARE(window->findChildren<AboutDialog*>(), boxes); // the same box again
    QVERIFY(boxes.first()->isVisible());
    boxes.first()->hide();

    // Neither this name nor the next may bring up the About box. It was hidden just before, so a
    // wrong match would make it visible again.
    sendMenuAction("menu_help_about"); // names are compared exactly
    sendMenuAction("Clickedrip_disk");
    QVERIFY(boxes.first()->isHidden());
}

void TestFrameDialogs::optionsBuiltOnceRunModally()
{
    QuickWidget* window = m_frame.window.get();
    QList<CDefaultFileLocationsDlg*> seen;
    QList<bool> modal;
    QStringList shownAtOpening;
    // Runs inside the modal loop of each opening and collects what it sees; the values are checked
    // after both rounds, when no dialog is waiting to be closed.
    auto typeAndCancel = [&](CDefaultFileLocationsDlg* dlg) {
        seen << dlg;
        modal << dlg->isModal();
        auto* edit = child<QLineEdit>(dlg, "leExportFiles");
        shownAtOpening << edit->text();
        // Adds to the text already shown. If Cancel let the edit survive, the second opening would
        // start with "x" and the expected pair of empty texts would not match.
        edit->setText(edit->text() + "x");
        child<QPushButton>(dlg, "pbCancel")->click();
    };
    for (int i = 0; i < 2; ++i) {
        // A ModalAnswer answers one dialog and reports a second as unexpected, so each round needs
        // its own.
        auto options = tltest::answerOnce<CDefaultFileLocationsDlg>("Options", typeAndCancel);
        sendMenuAction("Clickedapp_option"); // returns when the dialog has closed
        TL_VERIFY_ANSWERED(options);
    }

    QCOMPARE(seen.size(), 2);
    QCOMPARE(modal, (QList<bool> {true, true}));
    QCOMPARE(seen.at(0), seen.at(1)); // built once, kept by the window
    QCOMPARE(window->findChildren<CDefaultFileLocationsDlg*>().size(), 1);
    // The edit abandoned with Cancel does not come back at the next opening.
    QCOMPARE(shownAtOpening, (QStringList {"", ""}));
    QCOMPARE(child<QLineEdit>(seen.at(0), "leExportFiles")->text(), QString());
    QVERIFY2(!m_frame.store()->contains("app_export_folder"),
        qPrintable(m_frame.store()->value("app_export_folder").toString()));
}

// The test class is defined in this .cpp file and uses Q_OBJECT, so its moc file is included at
// the end, after the class is known.
TL_QTEST_GUI_MAIN(TestFrameDialogs)
#include "test_framedialogs.moc"
