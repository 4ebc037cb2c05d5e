// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The equalizer dialog's form: a frameless graphics view filling the dialog, which the QML panel
// covers. setupUi sizes the dialog to its fixed 1000 x 530 (the dialog sets its own size and
// title afterwards); retranslateUi gives it the form's own title.

#include <QCoreApplication>
#include <QDialog>
#include <QGraphicsView>
#include <QGridLayout>

class Ui_EQDlg
{
public:
    QGridLayout* gridLayout = nullptr;
    QGraphicsView* graphicsView = nullptr;

    void setupUi(QDialog* dialog)
    {
        if (dialog->objectName().isEmpty())
            dialog->setObjectName(QStringLiteral("EQDlg"));
        dialog->resize(1000, 530);
        dialog->setMinimumSize(QSize(1000, 530));
        dialog->setMaximumSize(QSize(1000, 530));
        gridLayout = new QGridLayout(dialog);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        gridLayout->setSpacing(0);
        gridLayout->setContentsMargins(0, 0, 0, 0);
        graphicsView = new QGraphicsView(dialog);
        graphicsView->setObjectName(QStringLiteral("graphicsView"));
        graphicsView->setFrameShape(QFrame::NoFrame);
        graphicsView->setFrameShadow(QFrame::Plain);
        graphicsView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        graphicsView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        graphicsView->setViewportUpdateMode(QGraphicsView::MinimalViewportUpdate);
        gridLayout->addWidget(graphicsView, 0, 0, 1, 1);
        retranslateUi(dialog);
        QMetaObject::connectSlotsByName(dialog);
    }

    void retranslateUi(QDialog* dialog)
    {
        dialog->setWindowTitle(QCoreApplication::translate("EQDlg", "Dialog"));
    }
};
