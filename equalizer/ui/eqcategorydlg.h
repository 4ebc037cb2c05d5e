// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QVector>

#include <memory>

class EQDlg;
class QCheckBox;
class Ui_EQCategoryDlg;

// Lets the user pick which of the 18 preset categories the equalizer's preset list shows.
// Reads and, on OK, writes "EQProCategories/CategoriesPicked" of the configuration file: one
// character "1" (shown) or "0" per category.
class EQCategoryDlg : public QDialog
{
    Q_OBJECT
public:
    explicit EQCategoryDlg(QWidget* parent = nullptr);
    ~EQCategoryDlg() override;

    void setEQDlg(EQDlg* dlg) { m_eqDlg = dlg; }
    // The check boxes in category order.
    QVector<QCheckBox*> checkBoxes() const;

public slots:
    void on_btnCheckAll_clicked();
    void on_btnCheckNone_clicked();
    void on_btnOk_clicked();
    void on_btnCancel_clicked();

private:
    std::unique_ptr<Ui_EQCategoryDlg> m_ui;
    EQDlg* m_eqDlg = nullptr;
};
