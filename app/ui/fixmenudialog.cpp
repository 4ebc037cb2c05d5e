// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/fixmenudialog.h"
#include "ui_fixmenudialog.h"

#include "base/settingskeys.h"
#include "app/ui/cdefaultfilelocationsdlg.h"
#include "base/cglobals.h"

#include <QSettings>

FixMenuDialog::FixMenuDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::FixMenuDialog)
{
    ui->setupUi(this);
    // Set before the connections, so loading the stored state previews nothing by itself.
    ui->m_checkBox->setChecked(
        CGlobals::getInstance().settings->value(SettingsKey::fixedMenu, false).toBool());
    // Applies the stored layout at once, undoing a preview an earlier opening may have left.
    CDefaultFileLocationsDlg::scaleFactorWinInit(ui->m_checkBox->isChecked());

    connect(ui->m_checkBox, SIGNAL(toggled(bool)), this, SLOT(onToggled(bool)));
    connect(ui->m_pushButtonApply, SIGNAL(clicked(bool)), this, SLOT(onApply()));
    connect(ui->m_pushButtonCancel, SIGNAL(clicked(bool)), this, SLOT(onCancel()));
    // Cancel, Escape and the window's close button all reject. A rejected preview must not
    // outlive the dialog: the view would show a layout the store does not hold.
    connect(this, &QDialog::rejected, this, [] { CDefaultFileLocationsDlg::restoreFixMenu(); });
}

FixMenuDialog::~FixMenuDialog()
{
    delete ui;
}

void FixMenuDialog::onToggled(bool b)
{
    CDefaultFileLocationsDlg::scaleFactorWinInit(b);
}

void FixMenuDialog::onApply()
{
    CGlobals::getInstance().settings->setValue(SettingsKey::fixedMenu, ui->m_checkBox->isChecked());
    done(QDialog::Accepted);
}

void FixMenuDialog::onCancel()
{
    reject();
}
