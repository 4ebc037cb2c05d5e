// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/aboutdialog.h"
#include "ui_aboutdialog.h"

#include <QApplication>
#include <QDesktopWidget>

AboutDialog::AboutDialog(QWidget* parent, const QString& version)
    : QDialog(parent)
    , ui(new Ui::AboutDialog)
{
    ui->setupUi(this);
    ui->labelApp->setText(QStringLiteral("Tunelance"));
    ui->labelVersion->setText(version);
    // Comes after setupUi() because it scales the size the form has just set.
    rescaleUI();
    connect(ui->btnYes, SIGNAL(clicked()), this, SLOT(clickedClose()));
}

AboutDialog::~AboutDialog()
{
    delete ui;
}

void AboutDialog::clickedClose()
{
    // Hiding keeps the object and its scaled size for the next showing.
    hide();
}

void AboutDialog::rescaleUI()
{
    // 192 DPI leaves the size as it is and 96 DPI halves it. The factor applies to the current
    // size, not to a stored design size.
    const double x = QApplication::desktop()->logicalDpiX() / 192.0;
    const QSize sized(static_cast<int>(width() * x), static_cast<int>(height() * x));
    // Growing sets the maximum first and shrinking the minimum first, so the two limits
    // never cross on the way.
    if (x >= 1.0) {
        setMaximumSize(sized);
        setMinimumSize(sized);
        resize(sized);
    }
    // These fractions are 200/795 and 50/790. Multiplying before the integer division keeps the
    // precision: a box of 397 x 395 gets a button of 99 x 25.
    ui->btnYes->setFixedSize(sized.width() * 40 / 159, sized.height() * 5 / 79);
    if (x < 1.0) {
        setMinimumSize(sized);
        setMaximumSize(sized);
        resize(sized);
    }
}

void rescaleItemAboutDialog(const QSize& size, QSize& out, int width, int height)
{
    // Computed in double and truncated once: a 200 x 50 item in a 397 x 395 box becomes 99 x 25.
    out = QSize(static_cast<int>(double(size.width()) * width / 795.0),
        static_cast<int>(double(size.height()) * height / 790.0));
}

void setNewSize(double factor, QSize* size)
{
    if (size)
        *size = QSize(static_cast<int>(size->width() * factor), static_cast<int>(size->height() * factor));
}
