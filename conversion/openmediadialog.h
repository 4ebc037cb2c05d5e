#pragma once

#include <QObject>

// The open-media dialog (QML type Dialogs 1.0). kind: -1 all supported files, 1 audio,
// 2 video, 3 karaoke.
class OpenMediaDialog : public QObject
{
    Q_OBJECT

public:
    explicit OpenMediaDialog(QObject* parent = nullptr);

    Q_INVOKABLE void openDialog(int kind);
};
