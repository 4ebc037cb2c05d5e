#include "conversion/guimessagebox.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QMetaObject>

void showCriticalBoxOnGuiThread(const QString& title, const QString& text)
{
    qWarning().noquote() << title << ":" << text;
    QCoreApplication* app = QCoreApplication::instance();
    if (!qobject_cast<QApplication*>(app))
        return;
    // Queued to the application object, so the box is built by the GUI thread's event loop.
    QMetaObject::invokeMethod(
        app,
        [title, text]() {
            auto* box = new QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setModal(false);
            box->show();
        },
        Qt::QueuedConnection);
}
