// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QSize>
#include <QString>

namespace Ui {
class AboutDialog;
}

// The About box: the program's name and version, links to the web site and the help desk,
// the legal notice and the time-stretch credit. The main window builds it once and shows it
// again on each "About" choice; its size is fixed for the desktop's resolution.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    AboutDialog(QWidget* parent, const QString& version);
    ~AboutDialog() override;

    // Fixes the box at its design size times (logical DPI / 192), the Ok button likewise.
    void rescaleUI();

public slots:
    void clickedClose();

private:
    Ui::AboutDialog* ui;
};

// out = (size.width * width / 795, size.height * height / 790), truncated.
void rescaleItemAboutDialog(const QSize& size, QSize& out, int width, int height);
// Multiplies both dimensions of *size by factor, truncating.
void setNewSize(double factor, QSize* size);
