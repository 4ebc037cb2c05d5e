// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ui/videoframeprovider.h"

#include "player/ui/videopictureitem.h"

#include <QAbstractVideoSurface>
#include <QCoreApplication>
#include <QQmlEngine>
#include <QVideoFrame>

#include <cstring>

namespace {

// The number of lines of a plane of a picture `height` lines high.
int planeLines(QVideoFrame::PixelFormat format, int plane, int height)
{
    if (plane == 0)
        return height;
    switch (format) {
    case QVideoFrame::Format_YUV420P:
    case QVideoFrame::Format_YV12:
    case QVideoFrame::Format_NV12:
    case QVideoFrame::Format_NV21:
    case QVideoFrame::Format_IMC1:
    case QVideoFrame::Format_IMC2:
    case QVideoFrame::Format_IMC3:
    case QVideoFrame::Format_IMC4:
        return (height + 1) / 2;
    default:
        return height;
    }
}

bool hasAlpha(QVideoFrame::PixelFormat format)
{
    switch (format) {
    case QVideoFrame::Format_ARGB32:
    case QVideoFrame::Format_ARGB32_Premultiplied:
    case QVideoFrame::Format_ARGB8565_Premultiplied:
    case QVideoFrame::Format_BGRA32:
    case QVideoFrame::Format_BGRA32_Premultiplied:
    case QVideoFrame::Format_ABGR32:
    case QVideoFrame::Format_BGRA5658_Premultiplied:
    case QVideoFrame::Format_AYUV444:
    case QVideoFrame::Format_AYUV444_Premultiplied:
        return true;
    default:
        return false;
    }
}

} // namespace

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
    m_keptPixels.clear();
    m_keptFormat = QVideoFrame::Format_Invalid;
    m_keptSize = QSize();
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
        // Pictures of formats without alpha come out of the conversion with every pixel opaque
        // in a format that has an alpha channel; said to be opaque, they are drawn without
        // blending and hide whatever lies under them.
        if (!hasAlpha(m_frame.pixelFormat())
            && (m_picture.format() == QImage::Format_ARGB32
                || m_picture.format() == QImage::Format_ARGB32_Premultiplied))
            m_picture.reinterpretAsFormat(QImage::Format_RGB32);
        m_frame = QVideoFrame();
    }
    return m_picture;
}

bool VideoFrameProvider::sameAsKept(const QVideoFrame& frame)
{
    QVideoFrame f(frame);
    if (!f.map(QAbstractVideoBuffer::ReadOnly)) {
        m_keptPixels.clear();
        return false;
    }
    // The pixels are compared plane by plane, each as many lines long as the format gives it;
    // a frame that maps fewer bytes than that (a layout this does not know) is never taken
    // for the kept one.
    const int planes = f.planeCount();
    QVector<int> lines(planes);
    qint64 total = 0;
    for (int p = 0; p < planes; ++p) {
        lines[p] = f.bytesPerLine(p);
        total += qint64(lines[p]) * planeLines(f.pixelFormat(), p, f.height());
    }
    const bool readable = planes > 0 && total > 0 && total <= f.mappedBytes() && total <= (qint64(1) << 30);
    bool same = readable && f.pixelFormat() == m_keptFormat && f.size() == m_keptSize && lines == m_keptLines
        && total == m_keptPixels.size();
    qint64 at = 0;
    for (int p = 0; same && p < planes; ++p) {
        const qint64 n = qint64(lines[p]) * planeLines(f.pixelFormat(), p, f.height());
        same = std::memcmp(m_keptPixels.constData() + at, f.bits(p), size_t(n)) == 0;
        at += n;
    }
    if (!same) {
        m_keptPixels.clear();
        m_keptFormat = f.pixelFormat();
        m_keptSize = f.size();
        m_keptLines = lines;
        if (readable) {
            m_keptPixels.resize(int(total));
            at = 0;
            for (int p = 0; p < planes; ++p) {
                const qint64 n = qint64(lines[p]) * planeLines(f.pixelFormat(), p, f.height());
                std::memcpy(m_keptPixels.data() + at, f.bits(p), size_t(n));
                at += n;
            }
        }
    }
    f.unmap();
    return same;
}

void VideoFrameProvider::onNewVideoFrameReceived(QVideoFrame* videoFrame)
{
    if (!videoFrame || !videoFrame->isValid() || videoFrame->width() <= 0 || videoFrame->height() <= 0)
        return;
    if (sameAsKept(*videoFrame)) {
        ++m_unchanged;
    } else {
        ++m_taken;
        m_frame = *videoFrame;
        m_picture = QImage();
        m_frameSize = videoFrame->size();
        if (property("originalWidth").toInt() != videoFrame->width())
            setProperty("originalWidth", videoFrame->width());
        emit pictureChanged();
    }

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
