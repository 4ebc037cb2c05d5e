// SPDX-License-Identifier: GPL-3.0-or-later
// The export dialog and the controller's checks before an export starts: filters, the
// preselected filter, bit rates read from the title, output names, the karaoke refusal.
#include "dialoganswerer.h"
#include "testenv.h"
#include "quietbuilder.h"

#include "base/cglobals.h"
#include "export/ui/exportformatbuilder.h"
#include "export/ui/exportmediadialog.h"
#include "export/exporttimer.h"

#include <QComboBox>
#include <QFileDialog>
#include <QDir>
#include <QFrame>
#include <QMessageBox>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>

namespace {

// Runs the save dialog without showing it: chooses a file and a filter and accepts.
class ScriptedExportDialog : public ExportMediaDialog
{
public:
    // Borrowed, never deleted here. It stays null in tests that only build the bit rate rows, and
    // must point to a live object tree before openDialog() when an export is to reach a
    // controller.
    QObject* root = nullptr;
    QString title;
    QString chooseFile;
    QString chooseFilter;
    // The filter selected when the dialog arrived, before the script put its own choice over it.
    QString preselected;
    QStringList chosen; // what the dialog reported as the choice
    // Stays at -1 unless the scripted branch of runDialog() ran. A box text that is no number
    // would give 0 instead.
    int abr = -1;
    bool showDialog = false; // runs the dialog itself, for answers from outside

protected:
    // Takes the place of the modal loop: it records what openDialog() prepared, plays the user's
    // choice, reads back the result and reports acceptance. Everything runs synchronously, so the
    // fields can be checked as soon as openDialog() returns.
    int runDialog(QFileDialog* dialog) override
    {
        if (showDialog)
            return ExportMediaDialog::runDialog(dialog);
        // Has to be read first, since the next statement replaces the selection.
        preselected = dialog->selectedNameFilter();
        dialog->selectNameFilter(chooseFilter);
        // Selecting a filter from code does not send the signal a user's click would, so it is
        // emitted by hand. The handler behind it picks the bit rates from the title.
        emit dialog->filterSelected(chooseFilter);
        tltest::typeFileName(dialog, chooseFile);
        chosen = dialog->selectedFiles();
        // Read after the filter signal, so that it holds the rate chosen for that filter.
        abr = audioBox()->currentText().toInt();
        return QDialog::Accepted;
    }
    QObject* rootItem() const override { return root; }
    QString windowTitle() const override { return title; }
};

// What the save dialog reaches in the main view: the export controller and its progress dialog.
struct MainViewStandIn
{
    // The dialog is handed nothing but root, so the controller and the progress object hang below
    // it under fixed object names.
    MainViewStandIn()
    {
        builder->setObjectName("m_exportFmtBuildDlg");
        // Passes ownership to root, which deletes the builder along with its other children.
        // Deleting it elsewhere while root still exists is allowed by Qt, but leaves this struct's
        // pointer dangling.
        builder->setParent(&root);
        builder->root = &root;
        (new QObject(&root))->setObjectName("exportFormatBuilderDlg");
    }
    QObject root;
    QuietBuilder* builder = new QuietBuilder;
};

} // namespace

// The tests share the CGlobals singleton and its settings, and values written by one remain for
// the next. A test that depends on the default export type or on sourceHasCdg therefore sets it
// first.
class TestExportDialog : public QObject
{
    Q_OBJECT
    QSettings* m_settings = nullptr;

private slots:
    void initTestCase()
    {
        CGlobals::getInstance().setApplicationName("Tunelance");
        m_settings = CGlobals::getInstance().settings;
        // A failure in initTestCase() makes Qt Test skip the test functions, so none of them runs
        // with a null settings pointer.
        QVERIFY(m_settings);
    }

    // A filter's position in this list is the type number that exportTo() and checkExtension()
    // take. Inserting or moving an entry changes the meaning of the numbers used in the tests
    // below.
    void filterTable()
    {
        const QStringList f = ExportMediaDialog::exportFilters();
        // Valid types are thus 0 to 16, which is why outputNames uses 17 as the first one out of
        // range.
        QCOMPARE(f.size(), 17);
        QCOMPARE(ExportMediaDialog::filterIndex("Karaoke files (*.wma *.cdg)"), 2);
        QCOMPARE(ExportMediaDialog::filterIndex("Karaoke files (*.zip)"), 3);
        QCOMPARE(ExportMediaDialog::filterIndex("Video files (*.wmv)"), 16);
        // The lookup is case sensitive, and text that is not in the list gives -1.
        QCOMPARE(ExportMediaDialog::filterIndex("Video files (*.WMV)"), -1);
    }

    void preselectedFilter_data()
    {
        QTest::addColumn<QString>("ext");
        QTest::addColumn<bool>("cdg");
        QTest::addColumn<QString>("filter");
        QTest::newRow("mp3+cdg") << "mp3" << true << "Karaoke files (*.mp3 *.cdg)";
        QTest::newRow("mp3") << "mp3" << false << "Audio files (*.mp3)";
        QTest::newRow("wma+cdg") << "wma" << true << "Karaoke files (*.wma *.cdg)";
        QTest::newRow("dat") << "dat" << false << "Karaoke files (*.dat)";
        QTest::newRow("wmv") << "wmv" << false << "Video files (*.wmv)";
        // The filter text need not repeat the source's extension: aiff leads to the entry spelled
        // *.aif.
        QTest::newRow("aiff") << "aiff" << false << "Audio files (*.aif)";
        // Extensions are compared as stored, so upper case finds no filter, just like an unknown
        // type.
        QTest::newRow("MP3 as stored") << "MP3" << false << "";
        QTest::newRow("ogg") << "ogg" << false << "";
    }

    void preselectedFilter()
    {
        QFETCH(QString, ext);
        QFETCH(bool, cdg);
        QFETCH(QString, filter);
        // The end of this function stores a fixed filter, so each row must clear it again to test
        // the first-run path.
        m_settings->remove("app_default_export_type");
        CGlobals::getInstance().sourceHasCdg = cdg;
        ExportMediaDialog dlg;
        QCOMPARE(dlg.getSelectedFilter(ext), filter);
        // The first call stores the default choice.
        QCOMPARE(m_settings->value("app_default_export_type").toString(), QString("Original file type"));
        // A stored filter overrides both the extension and the graphics flag, even in the rows
        // where the extension alone gives nothing.
        m_settings->setValue("app_default_export_type", "Video files (*.mov)");
        QCOMPARE(dlg.getSelectedFilter(ext), QString("Video files (*.mov)"));
    }

    void titleBitRates_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("audio");
        QTest::addColumn<int>("video");
        // Each rate belongs to the word Video or Audio ahead of it, and its decimals are dropped:
        // 1150.0 becomes 1150 and 224.0 becomes 224.
        QTest::newRow("video and audio")
            << "Tunelance 1.0 a.mpg Video 384/288 25.0Fps 1150.0Kbps Audio 224.0Kbps 16Bits 44100Hz" << 224 << 1150;
        QTest::newRow("audio only") << "Tunelance 1.0 a.mp3 Audio 128.0Kbps 16Bits 44100Hz" << 128 << 0;
        QTest::newRow("video only") << "Tunelance 1.0 a.mpg Video 352/240 25.0Fps 800.0Kbps" << 0 << 800;
        // A rate with neither word ahead of it counts for neither output.
        QTest::newRow("neither") << "Tunelance 1.0 a.mpg 800.0Kbps" << 0 << 0;
        // Kbps at the very start leaves no text ahead of it in which to look for a number.
        QTest::newRow("no blank") << "Kbps" << 0 << 0;
        QTest::newRow("no number") << "Tunelance 1.0 Audio xxKbps" << 0 << 0;
        QTest::newRow("no Kbps") << "Tunelance 1.0 a.wav" << 0 << 0;
    }

    void titleBitRates()
    {
        QFETCH(QString, title);
        QFETCH(int, audio);
        QFETCH(int, video);
        // Values the parser would not produce for these rows, so a result of 0 proves that it
        // writes both outputs even when it finds nothing.
        int a = -5;
        int v = -5;
        ExportMediaDialog::parseBitRates(title, a, v);
        QCOMPARE(a, audio);
        QCOMPARE(v, video);
    }

    void bitRateRows()
    {
        ScriptedExportDialog dlg;
        QFileDialog fd;
        // The rows are added to the dialog's own widgets, which exist only when Qt draws the
        // dialog instead of the platform.
        fd.setOption(QFileDialog::DontUseNativeDialog, true);
        dlg.createBitRateGui(&fd);
        QCOMPARE(dlg.audioBox()->count(), 14);
        QCOMPARE(dlg.videoBox()->count(), 12);
        QCOMPARE(dlg.audioBox()->objectName(), QString("m_comboBoxAbr"));
        QVERIFY(fd.findChild<QFrame*>("frame_2"));

        // Changing the title does nothing by itself; the next onFilterSelected() reads it. Here
        // 224 is matched exactly, while 1150 goes to 1024.
        dlg.title = "Tunelance 1.0 s.mpg Video 384/288 25.0Fps 1150.0Kbps Audio 224.0Kbps 16Bits 44100Hz";
        dlg.onFilterSelected("Video files (*.mp4)");
        QCOMPARE(dlg.audioBox()->currentText(), QString("224"));
        QCOMPARE(dlg.videoBox()->currentText(), QString("1024"));
        QCOMPARE(dlg.audioRowShown() + dlg.videoRowShown(), 2);

        dlg.title = "Tunelance 1.0 s.wav Audio 1411.2Kbps 16Bits 44100Hz";
        // An audio type hides the video row, and the 1411 of the WAV title comes down to 320.
        dlg.onFilterSelected("Audio files (*.m4a)");
        QCOMPARE(dlg.audioBox()->currentText(), QString("320"));
        QCOMPARE(dlg.videoRowShown(), 0);
        // The first argument picks the box, 0 for audio and 1 for video. A rate of 36 is 4 away
        // from both neighbours.
        dlg.selectAppropriateBitRate(0, 36); // tie 32/40: the lower
        QCOMPARE(dlg.audioBox()->currentText(), QString("32"));
        // A rate of zero or less counts as unknown: the box shows 4096, not the entry nearest to
        // zero.
        dlg.selectAppropriateBitRate(1, -1);
        QCOMPARE(dlg.videoBox()->currentText(), QString("4096"));
        dlg.selectAppropriateBitRate(1, 0);
        QCOMPARE(dlg.videoBox()->currentText(), QString("4096"));

        dlg.onFilterSelected("Audio files (*.wav)");
        QCOMPARE(dlg.audioRowShown() + dlg.videoRowShown(), 0);
    }

    void acceptedDialogStartsExport()
    {
        // The chosen filter, not the typed extension, decides the type; its extension is appended.
        const QString dir = tltest::freshDir("accept");
        // Without this the fixed filter left in the settings by an earlier test would be
        // preselected, not the one for mp3 with graphics.
        m_settings->setValue("app_default_export_type", "Original file type");
        CGlobals::getInstance().setSongName("Song", "mp3");
        CGlobals::getInstance().sourceHasCdg = true;
        MainViewStandIn view;
        QObject& root = view.root;
        QuietBuilder* builder = view.builder;

        ScriptedExportDialog dlg;
        dlg.root = &root;
        dlg.title = "Tunelance 1.0 Song.mp3 Audio 192.0Kbps 16Bits 44100Hz";
        dlg.chooseFile = dir + "/take";
        dlg.chooseFilter = "Karaoke files (*.zip)";
        dlg.openDialog();
        // The dialog reports the name just as typed. The .zip seen below is added afterwards, on
        // the controller's side.
        QCOMPARE(dlg.chosen, QStringList {dir + "/take"});
        QCOMPARE(dlg.preselected, QString("Karaoke files (*.mp3 *.cdg)"));
        QCOMPARE(dlg.abr, 192);
        QCOMPARE(builder->outputFileName(), QString("take.zip"));
        // No player to export from: a plain message, nothing started.
        QCOMPARE(builder->messages.size(), 1);
        QCOMPARE(builder->titles, QStringList {"Export media file"});
        QVERIFY(builder->messages.first().startsWith("Cannot export media file: "));
        QVERIFY(!builder->isExporting());
    }

    // A kind the dialog lists that nothing here can write is refused at once, with the reason:
    // on Save the dialog says why and stays open for another type, and the controller refuses it
    // before anything starts, however the name came (typed under another entry too).
    void unwritableKindsRefusedAtOnce_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("reason");
        const QString mp1 = "FFmpeg has no encoder for MPEG-1 Audio Layer I, so .mp1 files cannot be written";
        const QString cda = "a .cda file is not a file of sound but the name a CD gives one of its tracks";
        QTest::newRow("mp1") << 10 << "take" << "take.mp1" << mp1;
        QTest::newRow("cda") << 11 << "take" << "take.cda" << cda;
        // Type 4 is plain MP3, but a name that already has an extension keeps it, so the refusal
        // must come from the name, whatever its case.
        QTest::newRow("cda typed under mp3") << 4 << "take.CDA" << "take.CDA" << cda;
    }
    void unwritableKindsRefusedAtOnce()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QString, output);
        QFETCH(QString, reason);
        // Gives each row its own folder, such as refused_cda_typed_under_mp3, so that the final
        // check for leftover files sees this row only.
        const QString dir = tltest::freshDir("refused_" + QString(QTest::currentDataTag()).replace(' ', '_'));
        m_settings->setValue("app_default_export_type", "Original file type");
        CGlobals::getInstance().setSongName("Song", "mp3");
        CGlobals::getInstance().sourceHasCdg = false;
        MainViewStandIn view;
        QObject& root = view.root;
        QuietBuilder* builder = view.builder;
        const QString refusal = "Cannot export media file: " + dir + "/" + output + ": ";

        // The controller: the message names the file and says why; nothing starts.
        builder->exportTo(dir + "/" + name, type, ExportParamaters());
        QCOMPARE(builder->messages.size(), 1);
        QVERIFY2(builder->messages.first().startsWith(refusal) && builder->messages.first().contains(reason),
            qPrintable(builder->messages.first()));
        QCOMPARE(builder->titles, QStringList {"Export media file"});
        QVERIFY(!builder->isExporting());
        // The refusal comes before the output name is stored.
        QVERIFY(builder->outputFileName().isEmpty());
        // Clears the first refusal, so that the counts after the dialog cover only what the dialog
        // passed on.
        builder->messages.clear();
        builder->titles.clear();

        // The save dialog, run as the user runs it.
        ScriptedExportDialog dlg;
        dlg.root = &root;
        // The scripted branch returns Accepted without going through accept(), so the refusal on
        // Save can only be tested with the dialog really running.
        dlg.showDialog = true;
        const QString filter = ExportMediaDialog::exportFilters().at(type);
        QString shown;
        bool typed = false;
        bool stayedOpen = false;
        tltest::DialogAnswerer answerer;
        answerer
            .expect("QFileDialog", "Export Song As",
                [&](QWidget* w) {
                    auto* d = static_cast<QFileDialog*>(w);
                    d->selectNameFilter(filter);
                    emit d->filterSelected(filter);
                    // Kept in a variable because a failing QVERIFY inside the lambda would only
                    // return from the lambda, not end the test.
                    typed = tltest::typeFileName(d, dir + "/" + name);
                    // accept() is protected in QFileDialog but public in QDialog. The call is
                    // virtual, so the file dialog's own handling still runs. The refusal's message
                    // box is answered by the second expectation before this returns.
                    static_cast<QDialog*>(d)->accept();
                    stayedOpen = d->isVisible();
                    // Another type goes through.
                    d->selectNameFilter("Audio files (*.wav)");
                    emit d->filterSelected("Audio files (*.wav)");
                    tltest::typeFileName(d, dir + "/other.wav");
                    static_cast<QDialog*>(d)->accept();
                })
            .expect("QMessageBox", "Export media file", [&shown](QWidget* w) {
                shown = static_cast<QMessageBox*>(w)->text();
                static_cast<QDialog*>(w)->accept();
            });
        // Blocks until the second accept closes the dialog. The lambdas write to locals by
        // reference, so those must live until then.
        dlg.openDialog();
        QVERIFY2(answerer.problems().isEmpty(), qPrintable(answerer.problems()));
        QVERIFY(typed);
        QVERIFY2(shown.startsWith(refusal) && shown.contains(reason), qPrintable(shown));
        QVERIFY2(stayedOpen, "the dialog closed on a kind it cannot write");
        QCOMPARE(builder->outputFileName(), QString("other.wav"));
        // This one message is for other.wav, which passes the type check and then fails for want
        // of a player.
        QCOMPARE(builder->messages.size(), 1);
        QVERIFY2(builder->messages.first().startsWith("Cannot export media file: "),
            qPrintable(builder->messages.first()));
        QVERIFY2(!builder->messages.first().contains(reason), qPrintable(builder->messages.first()));
        QVERIFY(QDir(dir).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void outputNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("completed");
        QTest::newRow("bare") << "/m/song" << 12 << "/m/song.avi";
        // A trailing dot does not count as an extension, so the new one is added with its own dot.
        QTest::newRow("trailing dot") << "/m/song." << 4 << "/m/song..mp3";
        QTest::newRow("has one") << "/m/song.MP3" << 1 << "/m/song.MP3";
        // Only a dot in the file name counts, not one in a folder's name.
        QTest::newRow("dotted folder") << "/m/My.Music/song" << 3 << "/m/My.Music/song.zip";
        QTest::newRow("type out of range") << "/m/song" << 17 << "/m/song";
    }

    void outputNames()
    {
        QFETCH(QString, path);
        QFETCH(int, type);
        QFETCH(QString, completed);
        QCOMPARE(ExportFormatBuilder::checkExtension(path, type), completed);
    }

    void karaokeNeedsGraphics()
    {
        QObject root;
        QObject* progress = new QObject(&root);
        progress->setObjectName("exportFormatBuilderDlg");
        // Lives on the stack without a parent; it is declared after root, so it is destroyed while
        // root still exists.
        QuietBuilder builder;
        builder.root = &root;
        CGlobals::getInstance().sourceHasCdg = false;
        builder.exportTo("/m/song", 1, ExportParamaters());
        QCOMPARE(builder.titles, QStringList {"Export"});
        QCOMPARE(builder.messages,
            QStringList {"Is possible to export into CDG format ONLY if source is also in CDG format"});
        QVERIFY(builder.outputFileName().isEmpty());
        // With the graphics flag off, an .mpg name still passes as a karaoke source while an .mp3
        // name does not.
        QVERIFY(builder.checkIfSourceIsCgd("/m/song.mpg"));
        QVERIFY(!builder.checkIfSourceIsCgd("/m/song.mp3"));
    }

    void progressDialogQml()
    {
        Q_INIT_RESOURCE(qml); // the view's QML lives in the static core library
        // Declared first so that it is destroyed last, after the component and the dialog created
        // from it.
        QQmlEngine engine;
        QQmlComponent component(&engine, QUrl("qrc:/Tl/Dialogs/QExportFormatBuilderDialog.qml"));
        QScopedPointer<QObject> dialog(component.create());
        QVERIFY2(dialog, qPrintable(component.errorString()));
        QCOMPARE(dialog->property("title").toString(), QString("Exporting media file...."));
        QCOMPARE(dialog->property("width").toInt(), 350);
        QObject* bar = dialog->findChild<QObject*>("m_progressBar1");
        QVERIFY(bar && dialog->findChild<QObject*>("m_text_message"));
        // Progress is a fraction from 0 to 1, the same scale that ExportTimer sends.
        QCOMPARE(bar->property("maximumValue").toDouble(), 1.0);

        // The controller opens it, Cancel reports qmlDialogCanceled, hiding reports qmlDialogClosed.
        QSignalSpy canceled(dialog.data(), SIGNAL(qmlDialogCanceled()));
        // The signals are declared in QML and have no C++ member pointer, so the spies name them
        // by string.
        QSignalSpy closed(dialog.data(), SIGNAL(qmlDialogClosed()));
        QVERIFY(QMetaObject::invokeMethod(dialog.data(), "open"));
        QVERIFY(dialog->property("visible").toBool());
        QVERIFY(QMetaObject::invokeMethod(dialog.data(), "reject"));
        QCOMPARE(canceled.count(), 1);
        // Hiding may finish only after reject() returns, so the event loop gets time to deliver
        // the signal.
        QTRY_VERIFY_WITH_TIMEOUT(closed.count() >= 1, tltest::kLongWaitMs);
    }

    void creepingProgress()
    {
        ExportTimer timer;
        QList<float> seen;
        connect(&timer, &ExportTimer::sigPercentDone, [&seen](float f) { seen << f; });
        // Calls the slot directly, so no real time passes. Steps of 0.001 from 0.8 reach 0.98 on
        // call 181 (0.8 + 180 * 0.001), and call 182 shows the wrap back to 0.8.
        for (int i = 0; i < 182; ++i)
            timer.onTimerTimeout();
        QCOMPARE(seen[0], 0.8f);
        QVERIFY(qAbs(seen[1] - 0.801f) < 1e-6f);
        // A range, not an exact value, because 180 float additions gather rounding error.
        QVERIFY(seen[180] > 0.979f && seen[180] <= 0.98f);
        QCOMPARE(seen[181], 0.8f);
    }
};

TL_QTEST_GUI_MAIN(TestExportDialog)
#include "tst_exportdialog.moc"
