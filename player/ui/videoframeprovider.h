// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QVideoFrame>
#include <QVideoSurfaceFormat>

class QAbstractVideoSurface;

// The receiver of the pictures the player shows (QML type VideoGL 1.0 VideoFrameProvider). It
// keeps the latest picture for the video panel's VideoPicture item, which draws it on every
// scene-graph backend, and presents each frame on a video surface too when one is set (a
// VideoOutput, a test's recording surface), restarting that surface when the picture size or
// pixel format changes. GUI thread only.
class VideoFrameProvider : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QAbstractVideoSurface* videoSurface READ videoSurface WRITE setVideoSurface)
    Q_PROPERTY(QSize pictureSize READ pictureSize NOTIFY pictureChanged)

public:
    explicit VideoFrameProvider(QObject* parent = nullptr);
    ~VideoFrameProvider() override;

    QAbstractVideoSurface* videoSurface() const;
    void setVideoSurface(QAbstractVideoSurface* surface);
    // Stops the surface and drops the picture: a song without video shows none.
    void stopSurface();
    void setFormat(int width, int height, int pixelFormat);

    // The latest picture in an RGB format, converted on first use after it arrived; null when
    // there is none or the frame could not be read.
    QImage picture() const;
    // The size of the latest picture; empty when there is none.
    QSize pictureSize() const { return m_frameSize; }

signals:
    // A new picture arrived, or the picture was dropped.
    void pictureChanged();

public slots:
    void onNewVideoFrameReceived(QVideoFrame* videoFrame);

private:
    QPointer<QAbstractVideoSurface> m_surface;
    QVideoSurfaceFormat m_format;
    // The latest frame until picture() converts it; the converted picture after that.
    mutable QVideoFrame m_frame;
    mutable QImage m_picture;
    QSize m_frameSize;
};

// Registers the QML types of the video panel (VideoGL 1.0: VideoPicture). Runs by itself as
// the application object is built, in every program that links the provider.
void registerVideoPanelTypes();
