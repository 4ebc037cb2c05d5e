// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QVector>
#include <QVideoFrame>
#include <QVideoSurfaceFormat>

#include <memory>

class QAbstractVideoSurface;
class PictureConverter;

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

    // The latest converted picture, in an RGB format; null when there is none yet or the frame
    // could not be read.
    QImage picture() const { return m_picture; }
    // The size of the latest picture; empty when there is none.
    QSize pictureSize() const { return m_frameSize; }

    // How many frames were taken as new pictures, and how many were left out because their
    // pixels equalled the picture kept.
    int picturesTaken() const { return m_taken; }
    int picturesUnchanged() const { return m_unchanged; }
    // How many picture buffers the converter keeps for reuse at the current picture size.
    int pictureBuffers() const;

signals:
    // The picture of a new frame (one that differs from the picture kept) is ready, or the
    // picture was dropped.
    void pictureChanged();

public slots:
    void onNewVideoFrameReceived(QVideoFrame* videoFrame);

private:
    // True when frame holds the same pixels as the picture kept; otherwise keeps a copy of
    // frame's pixels for the next comparison (nothing, when frame cannot be read).
    friend class PictureConverter;
    bool sameAsKept(const QVideoFrame& frame);
    void takeConverted(const QImage& picture, quint64 serial);

    QPointer<QAbstractVideoSurface> m_surface;
    QVideoSurfaceFormat m_format;
    QImage m_picture;
    QSize m_frameSize;
    // Frames handed to the converter are numbered; a converted picture older than the one kept,
    // or from before the picture was dropped, is not taken.
    quint64 m_submitted = 0;
    quint64 m_shown = 0;
    std::unique_ptr<PictureConverter> m_converter; // last: its thread ends before anything else goes
    // The kept picture's pixels as the frame held them (every plane, with its line length), by
    // their digest, and its pixel format and size; not readable when its pixels could not be read.
    quint64 m_keptDigest = 0;
    bool m_keptReadable = false;
    QVideoFrame::PixelFormat m_keptFormat = QVideoFrame::Format_Invalid;
    QSize m_keptSize;
    QVector<int> m_keptLines;
    int m_taken = 0;
    int m_unchanged = 0;
};

// Registers the QML types of the video panel (VideoGL 1.0: VideoPicture). Runs by itself as
// the application object is built, in every program that links the provider.
void registerVideoPanelTypes();
