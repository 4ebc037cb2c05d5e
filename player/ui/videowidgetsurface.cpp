// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ui/videowidgetsurface.h"

#include <QPainter>
#include <QVideoSurfaceFormat>
#include <QWidget>

VideoWidgetSurface::VideoWidgetSurface(QWidget* widget, QObject* parent)
    : QAbstractVideoSurface(parent)
    , m_widget(widget)
{ }

QList<QVideoFrame::PixelFormat> VideoWidgetSurface::supportedPixelFormats(
    QAbstractVideoBuffer::HandleType handleType) const
{
    // paint() maps a frame into memory and wraps it as a QImage, so no format is offered for
    // frames that live behind a handle, such as textures.
    if (handleType != QAbstractVideoBuffer::NoHandle)
        return {};
    return {QVideoFrame::Format_RGB32, QVideoFrame::Format_ARGB32, QVideoFrame::Format_ARGB32_Premultiplied,
        QVideoFrame::Format_RGB565, QVideoFrame::Format_RGB555};
}

bool VideoWidgetSurface::isFormatSupported(const QVideoSurfaceFormat& format) const
{
    return QVideoFrame::imageFormatFromPixelFormat(format.pixelFormat()) != QImage::Format_Invalid
        && !format.frameSize().isEmpty() && format.handleType() == QAbstractVideoBuffer::NoHandle;
}

bool VideoWidgetSurface::start(const QVideoSurfaceFormat& format)
{
    if (!isFormatSupported(format))
        return false;
    m_imageFormat = QVideoFrame::imageFormatFromPixelFormat(format.pixelFormat());
    m_imageSize = format.frameSize();
    m_sourceRect = format.viewport();
    // The base class stores the format here. updateVideoRect() and the widget's sizeHint() read it
    // back, so the two calls below have to come after it.
    QAbstractVideoSurface::start(format);
    m_widget->updateGeometry();
    updateVideoRect();
    return true;
}

void VideoWidgetSurface::updateVideoRect()
{
    QSize size = surfaceFormat().sizeHint();
    // Bounding by the picture's own size lets it shrink but never grow: 640 × 480 becomes 320 ×
    // 240 in a 320 × 400 widget and stays 640 × 480 in one of 1000 × 1000.
    size.scale(m_widget->size().boundedTo(size), Qt::KeepAspectRatio);
    m_targetRect = QRect(QPoint(0, 0), size);
    m_targetRect.moveCenter(m_widget->rect().center());
}

void VideoWidgetSurface::stop()
{
    m_currentFrame = QVideoFrame();
    m_targetRect = QRect();
    QAbstractVideoSurface::stop();
    // Repaints the whole widget, since the picture's rectangle is already cleared; paintEvent()
    // then finds the surface inactive and fills everything.
    m_widget->update();
}

bool VideoWidgetSurface::present(const QVideoFrame& frame)
{
    // A change of pixel format or size in mid-stream stops the surface; frames of the new kind
    // need another start() first.
    if (surfaceFormat().pixelFormat() != frame.pixelFormat() || surfaceFormat().frameSize() != frame.size()) {
        setError(IncorrectFormatError);
        stop();
        return false;
    }
    m_currentFrame = frame;
    // Schedules a paint of the picture's area; present may be called from a decoder's slot.
    m_widget->update(m_targetRect);
    return true;
}

void VideoWidgetSurface::paint(QPainter* painter)
{
    if (!m_currentFrame.map(QAbstractVideoBuffer::ReadOnly))
        return;
    // The image uses the mapped memory without copying it, so drawing has to finish before
    // unmap().
    const QImage image(m_currentFrame.bits(), m_currentFrame.width(), m_currentFrame.height(),
        m_currentFrame.bytesPerLine(), m_imageFormat);
    painter->drawImage(m_targetRect, image, m_sourceRect);
    m_currentFrame.unmap();
}
