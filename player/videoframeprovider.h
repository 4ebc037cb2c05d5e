#pragma once

#include <QObject>

// Hands decoded video frames to the video panel (QML type VideoGL 1.0).
class VideoFrameProvider : public QObject
{
    Q_OBJECT

public:
    explicit VideoFrameProvider(QObject* parent = nullptr);
};
