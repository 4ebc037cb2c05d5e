// SPDX-License-Identifier: GPL-3.0-or-later
// The QML save dialog over Qt's file dialog: its properties notify on change only, open shows
// the file dialog as the properties say, and the user's choice (file, filter, Save or Cancel)
// comes back to QML. The real dialog is driven as a user would, found among the windows.
#include "testenv.h"
#include "waits.h"

#include "export/ui/filesavedialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>

namespace {

const QStringList kFilters {QStringLiteral("Karaoke files (*.dat)"), QStringLiteral("Karaoke files (*.mp3 *.cdg)")};

// The visible file dialogs among the application's windows.
QList<QFileDialog*> shownFileDialogs()
{
    QList<QFileDialog*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
            found << d;
    return found;
}

} // namespace

class TestFileSaveDialog : public QObject
{
    Q_OBJECT

private:
    QString m_dir;

    // Opens the item's dialog and returns it, the only file dialog shown.
    static QFileDialog* openedDialog(FileSaveDialog& item)
    {
        item.open();
        const QList<QFileDialog*> shown = shownFileDialogs();
        if (shown.size() != 1) {
            qWarning("%d file dialogs shown, expected 1", int(shown.size()));
            return nullptr;
        }
        return shown.first();
    }
    // Types a name into the dialog's file name field, as a user does.
    static bool typeName(QFileDialog* dialog, const QString& name)
    {
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!field)
            return false;
        field->clear();
        QTest::keyClicks(field, name);
        return field->text() == name;
    }
    static QPushButton* button(QFileDialog* dialog, QDialogButtonBox::StandardButton which)
    {
        auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        return box ? box->button(which) : nullptr;
    }

private slots:
    void initTestCase()
    {
        m_dir = tltest::freshDir(QStringLiteral("save"));
        QVERIFY(QDir::setCurrent(m_dir));
    }
    void cleanup()
    {
        // No dialog stays behind for the next case.
        QCOMPARE(shownFileDialogs().size(), 0);
    }

    void validInAWidgetsApplication()
    {
        FileSaveDialog item;
        QVERIFY(item.isValid());
        QCOMPARE(item.property("valid").toBool(), true);
    }

    // Each setter notifies once for a new value and not for the same one again; nameFilter
    // is stored without a signal (its signal reports the user's choice).
    void settersNotifyOnChange_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("notifier");
        QTest::newRow("title") << QByteArray("title") << QVariant(QStringLiteral("Export Song As"))
                               << QByteArray(SIGNAL(titleChanged()));
        QTest::newRow("filename") << QByteArray("filename") << QVariant(QStringLiteral("song.dat"))
                                  << QByteArray(SIGNAL(filenameChanged()));
        QTest::newRow("nameFilters") << QByteArray("nameFilters") << QVariant(kFilters)
                                     << QByteArray(SIGNAL(nameFiltersChanged()));
        QTest::newRow("folder") << QByteArray("folder") << QVariant(QUrl::fromLocalFile(QStringLiteral("/music")))
                                << QByteArray(SIGNAL(folderChanged()));
        QTest::newRow("fileUrl") << QByteArray("fileUrl")
                                 << QVariant(QUrl::fromLocalFile(QStringLiteral("/music/a.dat")))
                                 << QByteArray(SIGNAL(fileUrlChanged()));
        QTest::newRow("nameFilter") << QByteArray("nameFilter") << QVariant(kFilters.at(1))
                                    << QByteArray(SIGNAL(nameFilterChanged(QString)));
    }
    void settersNotifyOnChange()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        QFETCH(QByteArray, notifier);
        FileSaveDialog item;
        QSignalSpy spy(&item, notifier.constData());
        QVERIFY(spy.isValid());
        QVERIFY(item.setProperty(property, value));
        QCOMPARE(item.property(property), value);
        QVERIFY(item.setProperty(property, value));
        const int expected = property == "nameFilter" ? 0 : 1;
        QCOMPARE(spy.count(), expected);
    }

    // Open shows Qt's save dialog with the item's title, filters, chosen filter and file name
    // (relative names resolved against the working folder).
    void openShowsTheDialogAsTheItemSays()
    {
        FileSaveDialog item;
        item.setTitle(QStringLiteral("Export Song As"));
        item.setNameFilters(kFilters);
        item.setNameFilter(kFilters.at(1));
        item.setFilename(QStringLiteral("first.mp3"));
        QFileDialog* dialog = openedDialog(item);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Export Song As"));
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
        QCOMPARE(dialog->nameFilters(), kFilters);
        QCOMPARE(dialog->selectedNameFilter(), kFilters.at(1));
        QCOMPARE(item.selectedFilter(), kFilters.at(1));
        QCOMPARE(dialog->isModal(), true);
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(m_dir).canonicalPath());
        QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), QStringLiteral("first.mp3"));
        item.close();
        QVERIFY(!dialog->isVisible());
    }

    // Hidden files shown in one opening ("Show hidden files") are hidden again in the next.
    void eachOpeningListsNoHiddenFiles()
    {
        FileSaveDialog item;
        QFileDialog* dialog = openedDialog(item);
        QVERIFY(dialog);
        dialog->setFilter(dialog->filter() | QDir::Hidden);
        item.close();
        QCOMPARE(openedDialog(item), dialog);
        QCOMPARE(dialog->filter() & QDir::Hidden, QDir::Filters());
        QVERIFY(dialog->filter().testFlag(QDir::Files) && dialog->filter().testFlag(QDir::AllDirs));
        item.close();
    }

    // Without a folder or a file name the dialog starts in the user's download folder.
    void emptyFolderBecomesTheDownloadFolder()
    {
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QVERIFY(QDir().mkpath(downloads));
        FileSaveDialog item;
        QSignalSpy folder(&item, &FileSaveDialog::folderChanged);
        QFileDialog* dialog = openedDialog(item);
        QVERIFY(dialog);
        QCOMPARE(folder.count(), 1);
        QCOMPARE(item.folder(), QUrl::fromLocalFile(downloads));
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(downloads).canonicalPath());
        item.close();
    }

    // The user's ending: a name typed then Save, a name typed then Cancel, or the item's own
    // accept and reject called from QML while the dialog shows.
    void theUsersChoiceComesBack_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("byButton");
        QTest::addColumn<bool>("save");
        QTest::newRow("Save button") << "song.dat" << true << true;
        QTest::newRow("Cancel button") << "song.dat" << true << false;
        QTest::newRow("accept from QML") << "other.cdg" << false << true;
        QTest::newRow("reject from QML") << "other.cdg" << false << false;
    }
    void theUsersChoiceComesBack()
    {
        QFETCH(QString, typed);
        QFETCH(bool, byButton);
        QFETCH(bool, save);
        FileSaveDialog item;
        item.setNameFilters(kFilters);
        item.setFolder(QUrl::fromLocalFile(m_dir));
        const QUrl before = QUrl::fromLocalFile(QStringLiteral("/earlier/choice.dat"));
        item.setFileUrl(before);
        QSignalSpy accepted(&item, &FileSaveDialog::accepted);
        QSignalSpy rejected(&item, &FileSaveDialog::rejected);
        QSignalSpy url(&item, &FileSaveDialog::fileUrlChanged);
        QFileDialog* dialog = openedDialog(item);
        QVERIFY(dialog);
        QVERIFY(typeName(dialog, typed));
        if (byButton) {
            QPushButton* b = button(dialog, save ? QDialogButtonBox::Save : QDialogButtonBox::Cancel);
            QVERIFY(b);
            QVERIFY(b->isEnabled());
            QTest::mouseClick(b, Qt::LeftButton);
        } else if (save) {
            QVERIFY(QMetaObject::invokeMethod(&item, "accept"));
        } else {
            QVERIFY(QMetaObject::invokeMethod(&item, "reject"));
        }
        QVERIFY(!dialog->isVisible());
        QCOMPARE(accepted.count(), save ? 1 : 0);
        QCOMPARE(rejected.count(), save ? 0 : 1);
        QCOMPARE(url.count(), save ? 1 : 0);
        QCOMPARE(item.fileUrl(), save ? QUrl::fromLocalFile(m_dir + QLatin1Char('/') + typed) : before);
    }

    // Picking a filter in the dialog sends nameFilterChanged with its text; picking from the
    // code does not, nor does setting the property.
    void choosingAFilterIsSent()
    {
        FileSaveDialog item;
        item.setNameFilters(kFilters);
        item.setNameFilter(kFilters.at(0));
        QSignalSpy chosen(&item, &FileSaveDialog::nameFilterChanged);
        QFileDialog* dialog = openedDialog(item);
        QVERIFY(dialog);
        QCOMPARE(chosen.count(), 0);
        auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(combo);
        QCOMPARE(combo->currentText(), kFilters.at(0));
        QTest::keyClick(combo, Qt::Key_Down);
        QCOMPARE(combo->currentText(), kFilters.at(1));
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), kFilters.at(1));
        QCOMPARE(item.selectedFilter(), kFilters.at(1));
        item.close();
        QCOMPARE(chosen.count(), 1);
    }

    // Close hides the dialog and sends neither ending; opening again shows it again.
    void closeEndsWithoutAnAnswer()
    {
        FileSaveDialog item;
        QSignalSpy accepted(&item, &FileSaveDialog::accepted);
        QSignalSpy rejected(&item, &FileSaveDialog::rejected);
        QFileDialog* dialog = openedDialog(item);
        QVERIFY(dialog);
        item.close();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(accepted.count() + rejected.count(), 0);
        QCOMPARE(openedDialog(item), dialog);
        item.close();
    }

    // Declared in QML as the main view does, it opens over the view's window.
    void opensOverItsWindowFromQml()
    {
        qmlRegisterType<FileSaveDialog>("Dialogs", 1, 0, "FileSaveDialog");
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick 2.12\nimport QtQuick.Window 2.12\nimport Dialogs 1.0\n"
                          "Window { visible: true; width: 200; height: 100\n"
                          "  FileSaveDialog { objectName: 'save'; title: 'Export Song As'\n"
                          "    nameFilters: ['Karaoke files (*.dat)', 'Karaoke files (*.mp3 *.cdg)'] } }",
            QUrl());
        std::unique_ptr<QObject> window(component.create());
        QVERIFY2(window, qPrintable(component.errorString()));
        auto* item = window->findChild<FileSaveDialog*>(QStringLiteral("save"));
        QVERIFY(item);
        QVERIFY(item->property("valid").toBool());
        QFileDialog* dialog = openedDialog(*item);
        QVERIFY(dialog);
        QCOMPARE(dialog->nameFilters(), kFilters);
        QVERIFY(dialog->windowHandle());
        QCOMPARE(dialog->windowHandle()->transientParent(), qobject_cast<QWindow*>(window.get()));
        QVERIFY(QMetaObject::invokeMethod(item, "reject"));
    }
};

TL_QTEST_GUI_MAIN(TestFileSaveDialog)
#include "tst_filesavedialog.moc"
