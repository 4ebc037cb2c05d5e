// SPDX-License-Identifier: GPL-3.0-or-later
#include "program/applicationstartup.h"
#include "base/cglobals.h"
#include "app/ui/qmlbinding.h"
#include "app/ui/quickwidget.h"
#include "conversion/ui/nativeformatbuilder.h"
#include "equalizer/ui/eqdlg.h"
#include "export/ui/exportformatbuilder.h"
#include "player/cmediasource.h"
#include "player/ui/playcontroller.h"

#include "testenv.h"
#include "waits.h"

#include <QApplication>
#include <QMessageBox>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {

const char kFixture[] = "BindingFixture";

// The entries the program's own controllers left unresolved (the fixture's are expected).
QStringList programMisses()
{
    QStringList misses = unresolvedQmlBindings();
    misses.erase(std::remove_if(misses.begin(), misses.end(),
                     [](const QString& m) { return m.startsWith(QLatin1String(kFixture)); }),
        misses.end());
    return misses;
}

} // namespace

class SlotRecorder : public QObject
{
    Q_OBJECT
public:
    QList<int> values;
public slots:
    void onValue(int v) { values << v; }
};

// Every binding of every controller resolves against the real main view and the windows it
// builds on first use, so that a renamed object or signal fails here rather than leaving its
// control dead.
class TestBindings : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QuickWidget> m_window;
    QObject* m_root = nullptr;

    QObject* child(const char* name) { return m_root->findChild<QObject*>(QLatin1String(name)); }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Tunelance"));
        m_window = ApplicationStartup::start({});
        QVERIFY(m_window && m_window->rootObject());
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), tltest::kLongWaitMs));
        m_root = m_window->rootObject();
        // The conversion controller creates the player half a second after the view.
        QTRY_VERIFY_WITH_TIMEOUT(
            CGlobals::getInstance().settings->contains(QStringLiteral("app_logs")), tltest::kLongWaitMs);
    }
    void cleanupTestCase()
    {
        ApplicationStartup::shutdown();
        m_window.reset();
    }

    // The rip window's first opening returns before the window is built: it is built in the
    // background and shows once built, filled in by its controller then (the drive list is the
    // controller's). (Runs first: no other test has opened it.)
    void ripWindowIsBuiltInTheBackground()
    {
        QObject* shell = child("dlgobj");
        QVERIFY(shell);
        QVERIFY2(!shell->property("item").value<QObject*>(), "the rip window was built before its first opening");
        QVERIFY(QMetaObject::invokeMethod(child("m_dlg"), "openDialog"));
        QVERIFY2(!shell->property("item").value<QObject*>(), "the opening waited for the rip window to be built");
        QVERIFY(shell->property("visible").toBool());
        QObject* window = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (window = shell->property("item").value<QObject*>()) && window->property("visible").toBool(),
            tltest::kLongWaitMs);
        auto* content = window->findChild<QQuickItem*>(QStringLiteral("ripContent"));
        QVERIFY(content);
        QTRY_VERIFY_WITH_TIMEOUT(content->window() && content->window()->isVisible(), tltest::kLongWaitMs);
        QObject* drives = window->findChild<QObject*>(QStringLiteral("m_comboDisk"));
        QVERIFY(drives);
        QVERIFY2(!drives->property("model").toStringList().isEmpty(), "the controller did not fill the window in");
        QVERIFY(QMetaObject::invokeMethod(shell, "close"));
        QTRY_VERIFY_WITH_TIMEOUT(!content->window()->isVisible(), tltest::kLongWaitMs);
    }

    void everyControllerResolvesItsRows()
    {
        // The rip window, built on its first opening, as the menu opens it.
        QObject* rip = child("m_dlg");
        QVERIFY(rip);
        QVERIFY(QMetaObject::invokeMethod(rip, "openDialog"));
        QTRY_VERIFY_WITH_TIMEOUT(child("dlgobj")->property("item").value<QObject*>(), tltest::kLongWaitMs);
        QVERIFY(QMetaObject::invokeMethod(child("dlgobj"), "close"));

        // The equalizer, through its button in the view.
        QObject* eqButton = child("EqButton");
        QVERIFY(eqButton);
        QVERIFY(QMetaObject::invokeMethod(eqButton, "clicked"));
        EQDlg* eq = PlayController::getInstance()->equalizer();
        QVERIFY(eq);
        QTRY_VERIFY_WITH_TIMEOUT(eq->isVisible(), tltest::kLongWaitMs);
        eq->hide();

        // A song opened (the opening's progress window), then exported and cancelled (the export's).
        auto* opener = qobject_cast<NativeFormatBuilder*>(child("m_nativeFmtBuildDlg"));
        QVERIFY(opener);
        QVERIFY2(QFileInfo::exists(QStringLiteral(TL_DEMO_SONG)), TL_DEMO_SONG);
        opener->openMedia(QStringLiteral(TL_DEMO_SONG));
        QTRY_VERIFY_WITH_TIMEOUT(PlayController::getInstance()->mediaSource()
                && PlayController::getInstance()->mediaSource()->mode() == 2,
            tltest::kLongWaitMs);
        auto* exporter = qobject_cast<ExportFormatBuilder*>(child("m_exportFmtBuildDlg"));
        QVERIFY(exporter);
        exporter->exportTo(tltest::freshDir(QStringLiteral("export")) + QStringLiteral("/take.wav"), 6, {});
        QVERIFY(exporter->isExporting());
        // On a loaded machine this thread may get its turn only after the short song is written:
        // then the cancel comes too late and the program says the export succeeded, in a message
        // box that waits for its OK. Either ending will do here.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->accept();
        });
        answer.start(20);
        exporter->onDialogRejected();
        QTRY_VERIFY_WITH_TIMEOUT(!exporter->isExporting(), tltest::kLongWaitMs);
        answer.stop();

        const QStringList bound = qmlBoundControllers();
        for (const char* controller : {"QuickWidget", "PlayController", "RipDialog", "EQDlg",
                 "NativeFormatBuilder", "ExportFormatBuilder"})
            QVERIFY2(bound.contains(QLatin1String(controller)), controller);
        const QStringList misses = programMisses();
        QVERIFY2(misses.isEmpty(), qPrintable(QStringLiteral("unresolved: ") + misses.join(QStringLiteral("; "))));
    }

    // A row whose object, signal or slot is missing is skipped and reported; the others connect.
    void missingRowsAreSkippedAndReported()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick 2.15\n"
                          "Item { signal valueSet(int v)\n"
                          "  Item { objectName: \"outer\"; Item { objectName: \"inner\"; signal picked(int v) } } }",
            QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        const QmlBinding rows[] = {
            {"", "valueSet(int)", "onValue(int)"},
            {"outer/inner", "picked(int)", "onValue(int)"},
            {"outer/gone", "picked(int)", "onValue(int)"},
            {"outer/inner", "renamed(int)", "onValue(int)"},
            {"outer/inner", "picked(int)", "onRenamed(int)"},
        };
        SlotRecorder receiver;
        const QVector<QmlBinding> missing = bindQml(root.get(), rows, &receiver, kFixture);
        QCOMPARE(missing.size(), 3);
        QCOMPARE(QLatin1String(missing.at(0).object), QLatin1String("outer/gone"));
        QCOMPARE(QLatin1String(missing.at(1).signal), QLatin1String("renamed(int)"));
        QCOMPARE(QLatin1String(missing.at(2).slot), QLatin1String("onRenamed(int)"));
        QVERIFY(QMetaObject::invokeMethod(root.get(), "valueSet", Q_ARG(int, 4)));
        QVERIFY(QMetaObject::invokeMethod(findQmlObject(root.get(), "outer/inner"), "picked", Q_ARG(int, 7)));
        QCOMPARE(receiver.values, (QList<int> {4, 7}));
        // Each miss is reported once, naming the controller, however often it is bound.
        bindQml(root.get(), rows, &receiver, kFixture);
        const QStringList all = unresolvedQmlBindings();
        QCOMPARE(all.filter(QLatin1String(kFixture)).size(), 3);
        QVERIFY(all.contains(QStringLiteral("BindingFixture: \"outer/gone\" is missing")));
    }
};

TL_QTEST_GUI_MAIN(TestBindings)
#include "tst_bindings.moc"
