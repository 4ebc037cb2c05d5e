// SPDX-License-Identifier: GPL-3.0-or-later
#include "equalizer/ui/eqcategorydlg.h"

#include "base/cglobals.h"
#include "base/settingskeys.h"
#include "equalizer/base/eqprobanddata.h"
#include "ui_eqcategorydlg.h"

#include <QSettings>

namespace {
const char* const kPickedKey = ConfigKey::categoriesPicked.latin1();
}

EQCategoryDlg::EQCategoryDlg(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui_EQCategoryDlg>())
{
    m_ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(QStringLiteral("EQ Pro Categoreis"));
    const QString picked = g_eq_settings ? g_eq_settings->value(QLatin1String(kPickedKey)).toString() : QString();
    const QVector<QCheckBox*> boxes = checkBoxes();
    // A missing or empty setting checks every box. Otherwise a box needs its own "1": "101" checks
    // the first and third, and clears the second and all from the fourth on. Clearing every box
    // saves a string of zeros, which is not empty, so that choice survives.
    for (int i = 0; i < boxes.size(); ++i)
        boxes[i]->setChecked(picked.isEmpty() || (i < picked.size() && picked.at(i) == QLatin1Char('1')));
}

EQCategoryDlg::~EQCategoryDlg() = default;

QVector<QCheckBox*> EQCategoryDlg::checkBoxes() const
{
    // This order is also the saved format: box i here is character i of the setting. Moving or
    // inserting a box would make saved strings apply to the wrong categories; one added at the end
    // starts unchecked for existing strings.
    return {m_ui->chkBasic, m_ui->chkBass, m_ui->chkClarinet, m_ui->chkCymbals, m_ui->chkDrums, m_ui->chkFlute,
        m_ui->chkFiddle, m_ui->chkGuitar, m_ui->chkHarmonica, m_ui->chkOboe, m_ui->chkOrgan, m_ui->chkPiano,
        m_ui->chkSax, m_ui->chkTrombone, m_ui->chkTrumbet, m_ui->chkVioline, m_ui->chkVocals, m_ui->chkCustom};
}

void EQCategoryDlg::on_btnCheckAll_clicked()
{
    for (QCheckBox* b : checkBoxes())
        b->setChecked(true);
}

void EQCategoryDlg::on_btnCheckNone_clicked()
{
    for (QCheckBox* b : checkBoxes())
        b->setChecked(false);
}

void EQCategoryDlg::on_btnOk_clicked()
{
    QString picked;
    for (QCheckBox* b : checkBoxes())
        picked += b->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    // Without a settings object the choice is not stored, yet the dialog still closes as accepted.
    if (g_eq_settings) {
        g_eq_settings->setValue(QLatin1String(kPickedKey), picked);
        g_eq_settings->sync();
    }
    accept();
}

void EQCategoryDlg::on_btnCancel_clicked()
{
    reject();
}
