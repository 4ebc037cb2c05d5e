#pragma once

#include <QObject>

// The export file dialog, opened from the main view (QML type Dialogs 1.0).
class ExportMediaDialog : public QObject
{
    Q_OBJECT

public:
    explicit ExportMediaDialog(QObject* parent = nullptr);

    Q_INVOKABLE void openDialog();
};
