// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ui/shiftdialogui.h"

#include "ui_shiftdialogui.h"

// Each step button adds its signed amount to one running total. The total is sent out whole, not
// as a difference, and then shown in seconds. Since steps are reported at once, closing the dialog
// either way neither applies nor undoes them.
ShiftDialogUI::ShiftDialogUI(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::ShiftDialogUI>())
{
    // Creates the widgets that the lines below dereference, so it has to run first.
    m_ui->setupUi(this);
    setWindowFlags(Qt::Tool);
    m_ui->m_pBSS->setBaseImage(QStringLiteral("/Tl/Icons/sshift_large decrement-"));
    m_ui->m_pBS->setBaseImage(QStringLiteral("/Tl/Icons/sshift_small decrement-"));
    m_ui->m_pBD->setBaseImage(QStringLiteral("/Tl/Icons/sshift_small  increment-"));
    m_ui->m_pBDD->setBaseImage(QStringLiteral("/Tl/Icons/sshift_large  increment-"));
    m_ui->m_pBDone->setBaseImage(QStringLiteral("/Tl/Icons/sshift_done-"));
    connect(m_ui->m_pBSS, &QPushButton::clicked, this, &ShiftDialogUI::onLLeftClicked);
    connect(m_ui->m_pBS, &QPushButton::clicked, this, &ShiftDialogUI::onLeftClicked);
    connect(m_ui->m_pBD, &QPushButton::clicked, this, &ShiftDialogUI::onRightClicked);
    connect(m_ui->m_pBDD, &QPushButton::clicked, this, &ShiftDialogUI::onRRightClicked);
    connect(m_ui->m_pBDone, &QPushButton::clicked, this, &ShiftDialogUI::onDlgDone);
}

ShiftDialogUI::~ShiftDialogUI() = default;

void ShiftDialogUI::step(int ms)
{
    m_shift += ms;
    // The display is refreshed after the signal, so if a directly connected slot calls
    // resetValue(), its value is the one shown.
    emit sigShiftClicked(m_shift);
    update_display();
}

void ShiftDialogUI::onLLeftClicked(bool)
{
    step(-500);
}

void ShiftDialogUI::onLeftClicked(bool)
{
    step(-100);
}

void ShiftDialogUI::onRightClicked(bool)
{
    step(100);
}

void ShiftDialogUI::onRRightClicked(bool)
{
    step(500);
}

void ShiftDialogUI::onDlgDone(bool)
{
    done(QDialog::Accepted);
}

void ShiftDialogUI::onCancel()
{
    reject();
}

void ShiftDialogUI::resetValue(int ms)
{
    m_shift = ms;
    update_display();
}

void ShiftDialogUI::update_display()
{
    // The g format drops trailing zeros: -1500 ms reads "-1.5 sec" and 2000 ms reads "2 sec".
    m_ui->m_label->setText(tr("%1 sec").arg(double(m_shift) / 1000.0, 0, 'g', 6));
}

QString ShiftDialogUI::displayText() const
{
    return m_ui->m_label->text();
}
