// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/builtdialog.h"

#include <QMetaObject>
#include <QVariant>

QObject* builtDialog(QObject* found)
{
    // indexOfMethod() needs the full signature and returns -1 when the object has no such method.
    if (!found || found->metaObject()->indexOfMethod("build()") < 0)
        return found;
    // Stays invalid if the call fails, and value() then yields null.
    QVariant built;
    QMetaObject::invokeMethod(found, "build", Q_RETURN_ARG(QVariant, built));
    return built.value<QObject*>();
}
