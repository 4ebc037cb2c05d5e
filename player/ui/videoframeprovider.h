#pragma once

#include <QObject>
#include <QPointer>
#include <QVideoSurfaceFormat>

class QAbstractVideoSurface;
class QVideoFrame;

// The source of the video panel's VideoOutput (QML type VideoGL 1.0): presents the frames the
// player hands it on the output's surface, restarting the surface when the picture size or
// pixel format changes. GUI thread only.
class VideoFrameProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QAbstractVideoSurface* videoSurface READ videoSurface WRITE setVideoSurface)

public:
    explicit VideoFrameProvider(QObject* parent = nullptr);
    ~VideoFrameProvider() override;

    QAbstractVideoSurface* videoSurface() const;
    void setVideoSurface(QAbstractVideoSurface* surface);
    void stopSurface();
    void setFormat(int width, int height, int pixelFormat);

public slots:
    void onNewVideoFrameReceived(QVideoFrame* videoFrame);

private:
    QPointer<QAbstractVideoSurface> m_surface;
    QVideoSurfaceFormat m_format;
};
