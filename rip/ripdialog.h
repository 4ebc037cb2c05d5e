#pragma once

#include <QObject>

// Controller of the rip window "dlgobj", held by the main view as "m_dlg" (QML type Dialogs 1.0).
class RipDialog : public QObject
{
    Q_OBJECT

public:
    explicit RipDialog(QObject* parent = nullptr);

    Q_INVOKABLE void openDialog();
};
