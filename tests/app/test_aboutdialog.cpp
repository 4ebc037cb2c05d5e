// SPDX-License-Identifier: GPL-3.0-or-later
// The About box and the placeholder CD-rip window. Registered once per desktop resolution
// (QT_FONT_DPI), since the About box fixes its size from the logical DPI.

#include "app/ui/aboutdialog.h"
#include "app/ui/cdripdialog.h"
#include "testenv.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

// Checks the About box's size, texts and hiding, the size helpers of both dialogs and the CD-rip
// window's geometry. The slots build their own dialogs and share no state, so their order does not
// matter. QtTest feeds sizeHelpers() the rows that sizeHelpers_data() adds. The About box's
// expected sizes depend on the logical DPI of the running process, and a resolution without a
// table row skips that check instead of failing it.
class TestAboutDialog : public QObject
{
    Q_OBJECT

private slots:
    void fixedSizeForResolution();
    void textsAndHiding();
    void sizeHelpers_data();
    void sizeHelpers();
    void ripWindow();
};

void TestAboutDialog::fixedSizeForResolution()
{
    struct Expected
    {
        int dpi;
        QSize box;
        QSize button;
    };
    // The rows are the 192 dpi row times dpi / 192, truncated: at 72 dpi the width 798 * 0.375 =
    // 299.25 gives 299 and the button height 50 * 0.375 = 18.75 gives 18.
    static const Expected kTable[] = {
        {72, {299, 296}, {75, 18}},
        {96, {399, 395}, {100, 25}},
        {100, {415, 411}, {104, 26}}, // the offscreen platform's own resolution
        {144, {598, 592}, {150, 37}},
        {192, {798, 790}, {200, 50}},
    };
    const int dpi = QApplication::desktop()->logicalDpiX();
    const Expected* row = nullptr;
    for (const Expected& e : kTable)
        if (e.dpi == dpi)
            row = &e;
    if (!row)
        QSKIP(qPrintable(QStringLiteral("no expected sizes for %1 dpi").arg(dpi)));

    AboutDialog box(nullptr, "1.0.0.20");
    QCOMPARE(box.size(), row->box);
    // Equal minimum and maximum sizes are what keeps the user and the layout from resizing the
    // box.
    QCOMPARE(box.minimumSize(), row->box);
    QCOMPARE(box.maximumSize(), row->box);
    auto* ok = box.findChild<QPushButton*>("btnYes");
    QVERIFY(ok);
    QCOMPARE(ok->minimumSize(), row->button);
    QCOMPARE(ok->maximumSize(), row->button);

    // Shown, hidden and shown again: still the same fixed size.
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box, 30000));
    QCOMPARE(box.size(), row->box);
    ok->click();
    QVERIFY(box.isHidden());
    box.show();
    QCOMPARE(box.size(), row->box);
}

void TestAboutDialog::textsAndHiding()
{
    AboutDialog box(nullptr, "1.0.0.20");
    QCOMPARE(box.windowTitle(), QString("About"));
    QCOMPARE(box.windowModality(), Qt::ApplicationModal);
    QCOMPARE(box.findChild<QLabel*>("labelApp")->text(), QString("Tunelance"));
    QCOMPARE(box.findChild<QLabel*>("label_2")->text(), QString("- Version "));
    QCOMPARE(box.findChild<QLabel*>("labelVersion")->text(), QString("1.0.0.20"));
    for (const char* name : {"label_8", "label_9"}) {
        auto* link = box.findChild<QLabel*>(name);
        QVERIFY2(link->text().contains("<a href="), qPrintable(link->text()));
        QVERIFY(!link->openExternalLinks()); // links are shown, not followed
    }
    const QString site = box.findChild<QLabel*>("label_8")->text();
    QVERIFY2(site.startsWith("<br>Website : "), qPrintable(site));
    const QString help = box.findChild<QLabel*>("label_9")->text();
    QVERIFY2(help.startsWith("Help Desk: "), qPrintable(help));
    auto* ok = box.findChild<QPushButton*>("btnYes");
    QCOMPARE(ok->text(), QString("Ok"));
    QVERIFY(ok->isDefault());
}

void TestAboutDialog::sizeHelpers_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QSize>("scaled");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QSize>("multiplied");

    QTest::newRow("design size") << QSize(795, 790) << 795 << 790 << QSize(795, 790) << 1.0 << QSize(795, 790);
    // The two ways of scaling differ by a pixel here: 150 * 397 / 795 = 74.9 is cut to 74, while
    // 150 * 0.5 is exactly 75.
    QTest::newRow("half") << QSize(150, 46) << 397 << 395 << QSize(74, 23) << 0.5 << QSize(75, 23);
    // Values just below a whole number tell cutting from rounding: 100 * 1192 / 795 = 149.94 and
    // 100 * 1.499 = 149.9 both have to give 149, not 150.
    QTest::newRow("truncates, never rounds")
        << QSize(100, 100) << 1192 << 1184 << QSize(149, 149) << 1.499 << QSize(149, 149);
}

void TestAboutDialog::sizeHelpers()
{
    QFETCH(QSize, size);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, scaled);
    QFETCH(double, factor);
    QFETCH(QSize, multiplied);

    QSize out;
    rescaleItemAboutDialog(size, out, width, height);
    QCOMPARE(out, scaled);
    rescaleItemCDRipDialog(size, out, width, height);
    QCOMPARE(out, scaled);
    // setNewSize() and setRipSize() scale the size in place, so each gets a fresh copy; without
    // the reset below the second would scale an already scaled size.
    QSize s = size;
    setNewSize(factor, &s);
    QCOMPARE(s, multiplied);
    s = size;
    setRipSize(factor, &s);
    QCOMPARE(s, multiplied);
}

void TestAboutDialog::ripWindow()
{
    CDRipDialog dlg;
    QCOMPARE(dlg.windowTitle(), QString("Rip CD"));
    QCOMPARE(dlg.windowModality(), Qt::ApplicationModal);
    QCOMPARE(dlg.size(), QSize(798, 790));
    auto* button = dlg.findChild<QPushButton*>("pushButton");
    QVERIFY(button);
    QCOMPARE(button->geometry(), QRect(610, 700, 150, 46));
    dlg.show();
    dlg.rescaleUI();
    QCOMPARE(dlg.size(), QSize(798, 790));
    dlg.clickedClose();
    QVERIFY(dlg.isHidden());
}

TL_QTEST_GUI_MAIN(TestAboutDialog)
#include "test_aboutdialog.moc"
