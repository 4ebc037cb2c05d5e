/*
 * Takes the open call that QML can make and logs it.
 */
#include "export/exportmediadialog.h"

#include <QDebug>

ExportMediaDialog::ExportMediaDialog(QObject* parent)
    : QObject(parent)
{
}

void ExportMediaDialog::openDialog()
{
    qDebug() << "ExportMediaDialog::openDialog";
}
