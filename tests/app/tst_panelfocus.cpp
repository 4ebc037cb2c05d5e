// SPDX-License-Identifier: GPL-3.0-or-later
// The progress panels of opening and of exporting a song keep the keys from the view while they
// show, also when the user goes to another program and comes back, and when a panel comes up
// while the program is not the active one (a song handed over from another program): the
// keyboard really leaves the program and comes back, on a desktop with a window manager.
#include "dialoganswerer.h"
#include "privatedesktop.h"
#include "testenv.h"
#include "waits.h"

#include "app/ui/quickwidget.h"
#include "conversion/ui/nativeformatbuilder.h"
#include "program/applicationstartup.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <cstdio>
#include <memory>

class TestPanelFocus : public QObject
{
    Q_OBJECT

    std::unique_ptr<QuickWidget> m_window;
    tltest::PrivateDesktop* m_desktop = nullptr;

    QObject* child(const QString& name) const { return m_window->rootObject()->findChild<QObject*>(name); }

    // Gives the keyboard to a window through the window manager, as a click on a task bar does,
    // and waits until the window has it.
    bool activate(const QString& windowId) const
    {
        QProcess p;
        p.setProcessEnvironment(m_desktop->environment());
        p.start(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), windowId});
        return p.waitForFinished(tltest::kLongWaitMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    bool activateMainWindow() const
    {
        return activate(QString::number(m_window->window()->winId()))
            && QTest::qWaitFor(
                [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }, tltest::kLongWaitMs)
            && QTest::qWaitForWindowActive(m_window.get(), tltest::kLongWaitMs);
    }

public:
    explicit TestPanelFocus(tltest::PrivateDesktop* desktop)
        : m_desktop(desktop)
    { }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_desktop->waitForWindowManager(), "the window manager did not come up");
        Q_INIT_RESOURCE(qml); // the view's QML lives in the static core library
        m_window = ApplicationStartup::start({});
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), tltest::kLongWaitMs));
        QVERIFY(activateMainWindow());
        // The conversion controller does its start-up work half a second after the view exists.
        QTRY_VERIFY_WITH_TIMEOUT(
            qobject_cast<NativeFormatBuilder*>(child(QStringLiteral("m_nativeFmtBuildDlg")))->recentFilesMenu(),
            tltest::kLongWaitMs);
    }

    void cleanupTestCase()
    {
        if (m_window)
            ApplicationStartup::shutdown();
        m_window.reset();
    }

    void keepsTheKeysAcrossAnotherProgram_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("shownWhileAway");
        for (const char* name : {"nativeFormatBuilderDlg", "exportFormatBuilderDlg"}) {
            QTest::addRow("%s, shown, then away and back", name) << QString::fromLatin1(name) << false;
            QTest::addRow("%s, shown while away", name) << QString::fromLatin1(name) << true;
        }
    }
    void keepsTheKeysAcrossAnotherProgram()
    {
        QFETCH(QString, name);
        QFETCH(bool, shownWhileAway);
        QObject* named = child(name);
        QVERIFY(named);
        QVERIFY(activateMainWindow());
        QQuickItem* root = m_window->rootObject();
        root->forceActiveFocus();
        QVERIFY(root->hasActiveFocus());
        QQuickItem* focused = m_window->quickWindow()->activeFocusItem();

        // Another program, whose window takes the keyboard.
        QProcess other;
        other.setProcessEnvironment(m_desktop->environment());
        other.start(QStringLiteral("xmessage"),
            {QStringLiteral("-title"), QStringLiteral("Another program"), QStringLiteral("Another program's window")});
        QVERIFY2(other.waitForStarted(tltest::kLongWaitMs), "xmessage (Debian's x11-utils) cannot be started");
        const auto stopOther = qScopeGuard([&other] {
            other.kill();
            other.waitForFinished(tltest::kLongWaitMs);
        });
        const QString otherId
            = QString::fromLatin1(m_desktop->run(QStringLiteral("xdotool"),
                                      {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                                          QStringLiteral("^Another program$")}))
                  .split('\n')
                  .value(0)
                  .trimmed();
        QVERIFY2(!otherId.isEmpty(), "the other program's window did not come up");

        const auto openPanel = [&] {
            QVERIFY(QMetaObject::invokeMethod(named, "open"));
            QObject* item = named->property("item").value<QObject*>();
            QVERIFY2(item, "opening the shell built no panel");
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QQuickItem*>(item)->isVisible(), tltest::kLongWaitMs);
        };
        if (!shownWhileAway)
            openPanel();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(activate(otherId));
        QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::applicationState() != Qt::ApplicationActive, tltest::kLongWaitMs);
        if (shownWhileAway)
            openPanel();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(activateMainWindow());

        auto* panel = qobject_cast<QQuickItem*>(named->property("item").value<QObject*>());
        QVERIFY(panel && panel->isVisible());
        QQuickItem* keys = m_window->quickWindow()->activeFocusItem();
        QVERIFY2(keys && (keys == panel || panel->isAncestorOf(keys)),
            qPrintable(QStringLiteral("the keys went to %1, not to the panel")
                           .arg(keys ? keys->objectName() + " " + keys->metaObject()->className() : "nothing")));

        // The view's shortcuts do nothing under it: Ctrl+O opens no file dialog, Ctrl+Z no undo.
        QSignalSpy used(root, SIGNAL(uiElementUsed(QString, QVariant)));
        QSignalSpy canceled(panel, SIGNAL(qmlDialogCanceled()));
        {
            tltest::DialogAnswerer answerer;
            QTest::keyClick(m_window.get(), Qt::Key_O, Qt::ControlModifier);
            QTest::keyClick(m_window.get(), Qt::Key_Z, Qt::ControlModifier);
            QVERIFY2(answerer.problems().isEmpty(), qPrintable(answerer.problems()));
        }
        QCOMPARE(used.count(), 0);
        QCOMPARE(canceled.count(), 0);

        // Escape cancels it, and the keys go back to the view.
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QCOMPARE(canceled.count(), 1);
        QVERIFY(!panel->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(named->property("visible").toBool(), false, tltest::kLongWaitMs);
        QVERIFY2(root->hasActiveFocus(), "the view lost the keys its shortcuts need");
        if (!shownWhileAway)
            QCOMPARE(m_window->quickWindow()->activeFocusItem(), focused);
        QCOMPARE(used.count(), 0);
    }
};

// The test runs on a desktop of its own (an X server and a window manager that no other test
// shares), so moving the keyboard between programs touches no other test's windows.
int main(int argc, char** argv)
{
    return tltest::runOnPrivateDesktop<TestPanelFocus>(argc, argv, QSize(1280, 1024));
}
#include "tst_panelfocus.moc"
