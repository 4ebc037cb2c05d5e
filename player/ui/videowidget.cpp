// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ui/videowidget.h"

#include "player/ui/videowidgetsurface.h"

#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QUrl>
#include <QVideoSurfaceFormat>

namespace {
// Entries are lower case and carry no dot, because dropEvent() lower-cases the extension it cuts
// off and then compares exactly; an entry such as ".MP3" would never match.
const QStringList& droppableExtensions()
{
    static const QStringList extensions
        = {"mp3", "aif", "wav", "m4a", "aac", "wma", "mp1", "cda", "cdg", "avi", "mpg", "mp4", "mov", "wmv"};
    return extensions;
}
} // namespace

VideoWidget::VideoWidget(QWidget* parent)
    : QWidget(parent)
    , m_surface(new VideoWidgetSurface(this, this))
{
    setAutoFillBackground(false);
    // Qt no longer clears the widget before a paint, so paintEvent() itself has to fill whatever
    // the picture leaves free.
    setAttribute(Qt::WA_NoSystemBackground, true);
    QPalette p = palette();
    p.setBrush(QPalette::All, QPalette::Window, Qt::black);
    setPalette(p);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    setAcceptDrops(true);
}

VideoWidget::~VideoWidget()
{
    // Stopping first keeps the surface from repainting a widget that is half destroyed.
    m_surface->stop();
}

// The hint follows the running format. The surface's start() calls updateGeometry() so that
// layouts ask for it again.
QSize VideoWidget::sizeHint() const
{
    return m_surface->surfaceFormat().sizeHint();
}

// Has to run after each change of the widget's size or of m_large, since painting and hit testing
// both use the stored rectangle. At 320 × 240 the large box spans (269, 214) to (298, 231).
void VideoWidget::calculateCtrlSizeRect()
{
    const int w = width();
    const int h = height();
    // Corners inclusive: 30 × 18 pixels large, 20 × 10 small, both anchored at the top left.
    if (m_large)
        m_ctrlSizeRect = QRect(QPoint(w - 51, h - 26), QPoint(w - 22, h - 9));
    else
        m_ctrlSizeRect = QRect(QPoint(w - 51, h - 26), QPoint(w - 32, h - 17));
}

void VideoWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (m_surface->isActive()) {
        const QRect videoRect = m_surface->videoRect();
        // A new frame invalidates only the picture's rectangle, so a repaint for that alone skips
        // the bars.
        if (!videoRect.contains(event->rect())) {
            QRegion region = event->region();
            region = region.subtracted(videoRect);
            const QBrush brush = palette().window();
            for (const QRect& rect : region)
                painter.fillRect(rect, brush);
        }
        m_surface->paint(&painter);
        painter.setPen(QPen(Qt::white, 2));
        painter.drawRect(m_ctrlSizeRect);
    } else {
        painter.fillRect(event->rect(), palette().window());
    }
}

void VideoWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Both rectangles are renewed before the signal goes out, so receivers that read them get
    // values for the new size.
    m_surface->updateVideoRect();
    calculateCtrlSizeRect();
    emit sigWidgetResized(event->size());
}

void VideoWidget::mousePressEvent(QMouseEvent* event)
{
    if (m_ctrlSizeRect.contains(event->pos())) {
        m_large = !m_large;
        calculateCtrlSizeRect();
        update();
        emit sigVideoSizeChanged(m_large);
    }
    // The base class ignores the press, so it travels on to the parent widget, even after a hit on
    // the box.
    QWidget::mousePressEvent(event);
}

void VideoWidget::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void VideoWidget::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl& url : urls) {
        // A URL that is not a local file gives an empty path, hence no extension and no signal.
        // "/music/Song.MP3" has its last dot at 11 and yields "mp3".
        const QString path = url.toLocalFile();
        const int dot = path.lastIndexOf('.');
        const QString ext = dot < 0 ? QString() : path.mid(dot + 1).toLower();
        if (droppableExtensions().contains(ext)) {
            emit sigDroppedFile(path);
            qDebug() << "Dropped file:" << path;
        }
    }
}
