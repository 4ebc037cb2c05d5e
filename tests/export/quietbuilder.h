// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/ui/exportformatbuilder.h"

#include <QStringList>

// The export controller with a root item of the test's choosing and its message boxes recorded
// (title and text) instead of shown.
class QuietBuilder : public ExportFormatBuilder
{
public:
    QObject* root = nullptr;
    QStringList titles;
    QStringList messages;

protected:
    QObject* rootItem() const override { return root; }
    void showMessage(QMessageBox::Icon, const QString& title, const QString& text) override
    {
        titles << title;
        messages << text;
    }
};
