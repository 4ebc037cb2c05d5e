// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractVideoSurface>
#include <QImage>
#include <QRect>
#include <QVideoFrame>

class QPainter;
class QWidget;

// Draws packed RGB video frames into a widget: the frame is fitted into the widget with its
// aspect ratio kept and centred.
class VideoWidgetSurface : public QAbstractVideoSurface
{
    Q_OBJECT
public:
    VideoWidgetSurface(QWidget* widget, QObject* parent = nullptr);

    QList<QVideoFrame::PixelFormat> supportedPixelFormats(
        QAbstractVideoBuffer::HandleType handleType = QAbstractVideoBuffer::NoHandle) const override;
    bool isFormatSupported(const QVideoSurfaceFormat& format) const override;
    bool start(const QVideoSurfaceFormat& format) override;
    void stop() override;
    bool present(const QVideoFrame& frame) override;

    QRect videoRect() const { return m_targetRect; }
    void updateVideoRect();
    void paint(QPainter* painter);

private:
    QWidget* m_widget;
    QImage::Format m_imageFormat = QImage::Format_Invalid;
    QSize m_imageSize;
    QRect m_sourceRect;
    QRect m_targetRect;
    QVideoFrame m_currentFrame;
};
