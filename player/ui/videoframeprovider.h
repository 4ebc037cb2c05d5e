// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QVector>
#include <QVideoFrame>
#include <QVideoSurfaceFormat>

class QAbstractVideoSurface;

// The receiver of the pictures the player shows (QML type VideoGL 1.0 VideoFrameProvider). It
// keeps the latest picture for the video panel's VideoPicture item, which draws it on every
// scene-graph backend, and presents each frame on a video surface too when one is set (a
// VideoOutput, a test's recording surface), restarting that surface when the picture size or
// pixel format changes. A frame whose pixels equal the picture already kept (a CD+G screen that
// did not change, a still) is presented on the surface but changes nothing else: no conversion,
// no pictureChanged, so the view is not drawn again for it. GUI thread only.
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

    // How many frames were taken as new pictures, and how many were left out because their
    // pixels equalled the picture kept.
    int picturesTaken() const { return m_taken; }
    int picturesUnchanged() const { return m_unchanged; }

signals:
    // A new picture arrived (one that differs from the picture kept), or the picture was dropped.
    void pictureChanged();

public slots:
    void onNewVideoFrameReceived(QVideoFrame* videoFrame);

private:
    // True when frame holds the same pixels as the picture kept; otherwise keeps a copy of
    // frame's pixels for the next comparison (nothing, when frame cannot be read).
    bool sameAsKept(const QVideoFrame& frame);

    QPointer<QAbstractVideoSurface> m_surface;
    QVideoSurfaceFormat m_format;
    // The latest frame until picture() converts it; the converted picture after that.
    mutable QVideoFrame m_frame;
    mutable QImage m_picture;
    QSize m_frameSize;
    // The kept picture's pixels as the frame held them (every plane, with its line length),
    // its pixel format and size; empty when it could not be read.
    QByteArray m_keptPixels;
    QVideoFrame::PixelFormat m_keptFormat = QVideoFrame::Format_Invalid;
    QSize m_keptSize;
    QVector<int> m_keptLines;
    int m_taken = 0;
    int m_unchanged = 0;
};

// Registers the QML types of the video panel (VideoGL 1.0: VideoPicture). Runs by itself as
// the application object is built, in every program that links the provider.
void registerVideoPanelTypes();
