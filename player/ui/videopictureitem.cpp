// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ui/videopictureitem.h"

#include "player/ui/videoframeprovider.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <memory>

namespace {

// Holds the picture's node and the texture it shows: the texture lives exactly as long as the
// node shows it, on whichever thread the scene graph renders.
class PictureNode : public QSGNode
{
public:
    explicit PictureNode(QSGImageNode* image)
        : image(image)
    {
        image->setOwnsTexture(false);
        image->setFiltering(QSGTexture::Linear);
        appendChildNode(image);
    }
    void setTexture(QSGTexture* texture)
    {
        image->setTexture(texture);
        m_texture.reset(texture); // after the node let go of the old one
    }
    QSGImageNode* image;

private:
    std::unique_ptr<QSGTexture> m_texture;
};

} // namespace

VideoPictureItem::VideoPictureItem(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

VideoPictureItem::~VideoPictureItem() = default;

QObject* VideoPictureItem::source() const
{
    return m_source.data();
}

void VideoPictureItem::setSource(QObject* source)
{
    auto* provider = qobject_cast<VideoFrameProvider*>(source);
    if (provider == m_source && (provider || !source))
        return;
    disconnect(m_pictureConnection);
    m_source = provider;
    if (provider)
        m_pictureConnection
            = connect(provider, &VideoFrameProvider::pictureChanged, this, &VideoPictureItem::takePicture);
    emit sourceChanged();
    takePicture();
}

void VideoPictureItem::setFill(bool fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    emit fillChanged();
    updatePaintedRect();
    update();
}

QRectF VideoPictureItem::fittedRect(const QSizeF& picture, const QRectF& bounds, bool fill)
{
    if (picture.isEmpty() || bounds.isEmpty())
        return QRectF();
    QSizeF size = picture.scaled(bounds.size(), Qt::KeepAspectRatio);
    if (!fill && size.width() > picture.width())
        size = picture;
    return QRectF(bounds.x() + (bounds.width() - size.width()) / 2, bounds.y() + (bounds.height() - size.height()) / 2,
        size.width(), size.height());
}

void VideoPictureItem::takePicture()
{
    // Converted here, on the GUI thread, once per picture shown. The old picture goes first: a
    // 720p picture is 3.7 MB in RGB, and the texture already shows it (the scene graph keeps its
    // own copy of what it draws).
    m_image = QImage();
    m_image = m_source ? m_source->picture() : QImage();
    m_imageChanged = true;
    updatePaintedRect();
    update();
}

void VideoPictureItem::updatePaintedRect()
{
    const QRectF r = fittedRect(m_image.size(), QRectF(0, 0, width(), height()), m_fill);
    if (r == m_paintedRect)
        return;
    m_paintedRect = r;
    emit paintedRectChanged();
}

void VideoPictureItem::geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChanged(newGeometry, oldGeometry);
    updatePaintedRect();
    update();
}

void VideoPictureItem::releaseResources()
{
    // The window's scene graph goes: the next node is built afresh with a new texture.
    m_imageChanged = true;
}

QSGNode* VideoPictureItem::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    auto* node = static_cast<PictureNode*>(oldNode);
    if (m_image.isNull() || m_paintedRect.isEmpty() || !window()) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new PictureNode(window()->createImageNode());
        m_imageChanged = true;
    }
    if (m_imageChanged) {
        // An opaque picture goes in the scene graph's opaque pass: no blending, and what lies
        // under it (the panel's black and white) is not drawn there at all.
        QSGTexture* texture = window()->createTextureFromImage(
            m_image, m_image.hasAlphaChannel() ? QQuickWindow::CreateTextureOptions() : QQuickWindow::TextureIsOpaque);
        if (!texture) {
            delete node;
            return nullptr;
        }
        node->setTexture(texture);
        m_imageChanged = false;
    }
    node->image->setRect(m_paintedRect);
    node->image->setSourceRect(QRectF(QPointF(0, 0), node->image->texture()->textureSize()));
    return node;
}
