#include "player/ui/videoframeprovider.h"

#include <QAbstractVideoSurface>
#include <QDebug>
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
}

void VideoFrameProvider::setFormat(int width, int height, int pixelFormat)
{
    m_format = QVideoSurfaceFormat(QSize(width, height), QVideoFrame::PixelFormat(pixelFormat));
    if (!m_surface)
        return;
    if (m_surface->isActive())
        m_surface->stop();
    m_format = m_surface->nearestFormat(m_format);
    qDebug() << m_format.pixelFormat();
    m_surface->start(m_format);
}

void VideoFrameProvider::onNewVideoFrameReceived(QVideoFrame* videoFrame)
{
    if (!m_surface || !videoFrame || !videoFrame->isValid())
        return;
    const QVideoSurfaceFormat current = m_surface->surfaceFormat();
    if (!m_surface->isActive() || videoFrame->pixelFormat() != current.pixelFormat()
        || videoFrame->size() != current.frameSize()) {
        m_format = QVideoSurfaceFormat(videoFrame->size(), videoFrame->pixelFormat());
        m_surface->stop();
        if (!m_surface->start(m_format))
            return;
        setProperty("originalWidth", videoFrame->width());
    }
    if (!m_surface->present(*videoFrame))
        m_surface->stop();
}
