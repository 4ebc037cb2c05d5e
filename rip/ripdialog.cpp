/*
 * Logs a debug message when openDialog() is called.
 */
#include "rip/ripdialog.h"

#include <QDebug>

RipDialog::RipDialog(QObject* parent)
    : QObject(parent)
{
}

void RipDialog::openDialog()
{
    qDebug() << "RipDialog::openDialog";
}
