// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class ShiftDialogUI;
}

// The "Shift Audio" tool window: counts the total shift of the sound against the pictures in
// milliseconds (steps of 100 and 500) and reports each new total; the player carries it out.
class ShiftDialogUI : public QDialog
{
    Q_OBJECT
public:
    explicit ShiftDialogUI(QWidget* parent = nullptr);
    ~ShiftDialogUI() override;

    int shift() const { return m_shift; }
    // Sets the total without reporting it.
    void resetValue(int ms);
    void update_display();
    QString displayText() const;

signals:
    void sigShiftClicked(int ms);

public slots:
    void onLLeftClicked(bool);
    void onLeftClicked(bool);
    void onRightClicked(bool);
    void onRRightClicked(bool);
    void onDlgDone(bool);
    void onCancel();

private:
    void step(int ms);

    std::unique_ptr<Ui::ShiftDialogUI> m_ui;
    int m_shift = 0;
};
