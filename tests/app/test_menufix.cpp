// SPDX-License-Identifier: GPL-3.0-or-later
// The player's "Menu_Fix" action (Ctrl+Shift+Q in the main view) runs the fix-menu dialog.
// Linked against the whole application core, as the running program is.

#include "app/ui/fixmenudialog.h"
#include "framefixture.h"
#include "modaldriver.h"
#include "player/ui/playcontroller.h"
#include "testenv.h"

#include <QCheckBox>
#include <QPushButton>
#include <QtTest>

class TestMenuFix : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void menuFixRunsANewDialogEachTime();

private:
    tltest::FrameFixture m_frame;
};

void TestMenuFix::initTestCase()
{
    m_frame.setUp();
    m_frame.store()->clear();
    QVERIFY(PlayController::getInstance()); // made by the start-up, answers the view's uiElementUsed
}

void TestMenuFix::cleanupTestCase()
{
    m_frame.tearDown();
}

void TestMenuFix::menuFixRunsANewDialogEachTime()
{
    QuickWidget* window = m_frame.window.get();
    QList<bool> shownChecked;
    QList<bool> modal;
    QList<QWidget*> parents;
    auto tickAndApply = [&](FixMenuDialog* dlg) {
        auto* box = dlg->findChild<QCheckBox*>("m_checkBox");
        auto* apply = dlg->findChild<QPushButton*>("m_pushButtonApply");
        QVERIFY2(box && apply, "the fix-menu dialog has no check box or no Apply button");
        shownChecked << box->isChecked();
        modal << dlg->isModal();
        parents << dlg->parentWidget();
        box->setChecked(!box->isChecked());
        apply->click();
    };

    for (int i = 0; i < 2; ++i) {
        auto dialog = tltest::answerOnce<FixMenuDialog>("Fix Menu Dialog", tickAndApply);
        QVERIFY(QMetaObject::invokeMethod(
            m_frame.root(), "uiElementUsed", Q_ARG(QString, "Menu_Fix"), Q_ARG(QVariant, QVariant("triggered"))));
        TL_VERIFY_ANSWERED(dialog);
        // exec() has returned and the dialog is gone.
        QCOMPARE(window->findChildren<FixMenuDialog*>().size(), 0);
    }
    QCOMPARE(shownChecked, (QList<bool> {false, true})); // the second dialog read what the first stored
    QCOMPARE(modal, (QList<bool> {true, true}));
    QCOMPARE(parents, (QList<QWidget*> {window, window}));
    QCOMPARE(m_frame.store()->value("app_fixed_menu").toBool(), false);
    QCOMPARE(m_frame.root()->property("fixHiddenMenu").toBool(), false);
}

TL_QTEST_GUI_MAIN(TestMenuFix)
#include "test_menufix.moc"
