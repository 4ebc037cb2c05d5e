// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QSize>

namespace Ui {
class CDRipDialog;
}

// A placeholder CD-rip window; the rip dialog in use is the QML one. Only the main window's
// diskRipShow() builds it.
class CDRipDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CDRipDialog(QWidget* parent = nullptr);
    ~CDRipDialog() override;

    // Keeps the design size.
    void rescaleUI() { }

public slots:
    void clickedClose();

private:
    Ui::CDRipDialog* ui;
};

// out = (size.width * width / 795, size.height * height / 790), truncated.
void rescaleItemCDRipDialog(const QSize& size, QSize& out, int width, int height);
// Multiplies both dimensions of *size by factor, truncating.
void setRipSize(double factor, QSize* size);
