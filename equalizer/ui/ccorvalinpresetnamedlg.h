// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class Ui_CCorvalinPresetNameDlg;

// Asks for the name of a new equalizer preset. The accepted name stays empty until OK.
class CCorvalinPresetNameDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CCorvalinPresetNameDlg(QWidget* parent = nullptr);
    ~CCorvalinPresetNameDlg() override;

    QString presetName() const { return m_name; }

public slots:
    void on_buttonBox_accepted();

private:
    std::unique_ptr<Ui_CCorvalinPresetNameDlg> m_ui;
    QString m_name;
};
