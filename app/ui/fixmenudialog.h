// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

namespace Ui {
class FixMenuDialog;
}

// Switches the "Fix menu" layout of the main view (menu bar moved down) with a live preview,
// and stores the choice in "app_fixed_menu". Built anew for each opening.
class FixMenuDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FixMenuDialog(QWidget* parent = nullptr);
    ~FixMenuDialog() override;

public slots:
    // Previews layout b; stores nothing.
    void onToggled(bool b);
    // Stores the box's state (every time) and accepts.
    void onApply();
    // Rejects: nothing is stored and the stored layout is put back.
    void onCancel();

private:
    Ui::FixMenuDialog* ui;
};
