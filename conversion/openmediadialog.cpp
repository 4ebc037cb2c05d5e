/*
 * Takes a request for a media dialog and writes its kind to the debug log.
 */
#include "conversion/openmediadialog.h"

#include <QDebug>

OpenMediaDialog::OpenMediaDialog(QObject* parent)
    : QObject(parent)
{
}

void OpenMediaDialog::openDialog(int kind)
{
    qDebug() << "OpenMediaDialog::openDialog" << kind;
}
