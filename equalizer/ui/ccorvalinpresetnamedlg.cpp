// SPDX-License-Identifier: GPL-3.0-or-later
#include "equalizer/ui/ccorvalinpresetnamedlg.h"

#include "ui_ccorvalinpresetnamedlg.h"

CCorvalinPresetNameDlg::CCorvalinPresetNameDlg(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui_CCorvalinPresetNameDlg>())
{
    // Creates the child widgets, so it must come before any use of lePresetName.
    m_ui->setupUi(this);
    setWindowTitle(QStringLiteral("New Preset Name"));
    m_ui->lePresetName->setEnabled(true);
    m_ui->lePresetName->setReadOnly(false);
}

CCorvalinPresetNameDlg::~CCorvalinPresetNameDlg() = default;

void CCorvalinPresetNameDlg::on_buttonBox_accepted()
{
    // Taken as typed, without trimming, so an empty field leaves presetName() empty even after OK.
    m_name = m_ui->lePresetName->text();
}
