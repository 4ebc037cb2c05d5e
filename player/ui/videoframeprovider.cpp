// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ui/videoframeprovider.h"

#include "player/ui/videopictureitem.h"

#include <QAbstractVideoSurface>
#include <QCoreApplication>
#include <QQmlEngine>
#include <QVideoFrame>

VideoFrameProvider::VideoFrameProvider(QObject* parent)
    : QObject(parent)
{ }

VideoFrameProvider::~VideoFrameProvider() = default;

QAbstractVideoSurface* VideoFrameProvider::videoSurface() const
{
    return m_surface;
}

void VideoFrameProvider::setVideoSurface(QAbstractVideoSurface* surface)
{
    if (m_surface && m_surface != surface && m_surface->isActive())
        m_surface->stop();
    m_surface = surface;
    if (m_surface && m_format.isValid()) {
        m_format = m_surface->nearestFormat(m_format);
        m_surface->start(m_format);
    }
}

void VideoFrameProvider::stopSurface()
{
    if (m_surface && m_surface->isActive())
        m_surface->stop();
    const bool had = m_frame.isValid() || !m_picture.isNull();
    m_frame = QVideoFrame();
    m_picture = QImage();
    m_frameSize = QSize();
    if (had)
        emit pictureChanged();
}

void VideoFrameProvider::setFormat(int width, int height, int pixelFormat)
{
    m_format = QVideoSurfaceFormat(QSize(width, height), QVideoFrame::PixelFormat(pixelFormat));
    if (!m_surface)
        return;
    if (m_surface->isActive())
        m_surface->stop();
    m_format = m_surface->nearestFormat(m_format);
    m_surface->start(m_format);
}

QImage VideoFrameProvider::picture() const
{
    if (m_picture.isNull() && m_frame.isValid()) {
        // Converts any of the decoder's formats (planar YUV included) to RGB; the frame maps
        // and unmaps itself.
        m_picture = m_frame.image();
        m_frame = QVideoFrame();
    }
    return m_picture;
}

void VideoFrameProvider::onNewVideoFrameReceived(QVideoFrame* videoFrame)
{
    if (!videoFrame || !videoFrame->isValid() || videoFrame->width() <= 0 || videoFrame->height() <= 0)
        return;
    m_frame = *videoFrame;
    m_picture = QImage();
    m_frameSize = videoFrame->size();
    if (property("originalWidth").toInt() != videoFrame->width())
        setProperty("originalWidth", videoFrame->width());
    emit pictureChanged();

    if (!m_surface)
        return;
    const QVideoSurfaceFormat current = m_surface->surfaceFormat();
    if (!m_surface->isActive() || videoFrame->pixelFormat() != current.pixelFormat()
        || videoFrame->size() != current.frameSize()) {
        m_format = QVideoSurfaceFormat(videoFrame->size(), videoFrame->pixelFormat());
        m_surface->stop();
        if (!m_surface->start(m_format))
            return;
    }
    if (!m_surface->present(*videoFrame))
        m_surface->stop();
}

void registerVideoPanelTypes()
{
    qmlRegisterType<VideoPictureItem>("VideoGL", 1, 0, "VideoPicture");
}

// The video panel's types are there before any view loads, whoever builds the view.
Q_COREAPP_STARTUP_FUNCTION(registerVideoPanelTypes)
