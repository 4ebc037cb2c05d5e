// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

namespace Ui {
class LogOnOffDialog;
}

// A logging switch: its box turns the log file on or off and stores the choice in "app_logs".
// Nothing in the running program opens it; the Help menu's logging item does the same job.
class LogOnOffDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LogOnOffDialog(QWidget* parent = nullptr);
    ~LogOnOffDialog() override;

public slots:
    // On OK: when the box differs from the stored state, stores it and switches the log
    // handler accordingly.
    void onAccepted();

private:
    Ui::LogOnOffDialog* ui;
    bool m_state = false; // the logging state last stored
};
