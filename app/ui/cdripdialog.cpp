// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/cdripdialog.h"
#include "ui_cdripdialog.h"

#include "app/ui/aboutdialog.h"

CDRipDialog::CDRipDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::CDRipDialog)
{
    ui->setupUi(this);
}

CDRipDialog::~CDRipDialog()
{
    delete ui;
}

void CDRipDialog::clickedClose()
{
    hide();
}

// The rip window shares the About box's design size, so it scales the same way.
void rescaleItemCDRipDialog(const QSize& size, QSize& out, int width, int height)
{
    rescaleItemAboutDialog(size, out, width, height);
}

void setRipSize(double factor, QSize* size)
{
    setNewSize(factor, size);
}
