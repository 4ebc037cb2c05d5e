// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/logonoffdialog.h"
#include "ui_logonoffdialog.h"

#include "base/cglobals.h"
#include "base/loghandler.h"
#include "base/settingskeys.h"

#include <QSettings>

// Shows the stored logging setting in a check box and, once the dialog is accepted, saves a
// changed value and passes it to enableLoginHandler. m_state holds the last stored value, so
// accepting an unchanged box writes nothing.
LogOnOffDialog::LogOnOffDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::LogOnOffDialog)
{
    ui->setupUi(this);
    QSettings* s = CGlobals::getInstance().settings;
    // An absent key is stored as false, which matches m_state's initial value.
    if (s->contains(SettingsKey::logs))
        m_state = s->value(SettingsKey::logs).toBool();
    else
        s->setValue(SettingsKey::logs, false);
    ui->m_checkBox->setChecked(m_state);
    connect(this, SIGNAL(accepted()), this, SLOT(onAccepted()));
}

LogOnOffDialog::~LogOnOffDialog()
{
    delete ui;
}

void LogOnOffDialog::onAccepted()
{
    if (ui->m_checkBox->isChecked() == m_state)
        return;
    m_state = ui->m_checkBox->isChecked();
    CGlobals::getInstance().settings->setValue(SettingsKey::logs, m_state);
    enableLoginHandler(m_state);
}
