// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ui/videopictureitem.h"

#include "player/ui/videoframeprovider.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRendererInterface>
#include <QSGTexture>

#include <memory>

namespace {

// An OpenGL texture that keeps its texture object and its storage: a picture of the size it
// already has is written into it in place, on the next bind, so that playing allocates nothing
// per picture. Desktop OpenGL (BGRA uploads with a row length).
class PictureTexture : public QSGTexture
{
public:
    ~PictureTexture() override
    {
        if (m_id)
            if (QOpenGLContext* gl = QOpenGLContext::currentContext())
                gl->functions()->glDeleteTextures(1, &m_id);
    }
    // The picture to show from the next bind on; it is let go of once uploaded.
    void setImage(const QImage& image)
    {
        m_image = image;
        m_size = image.size();
    }
    int textureId() const override
    {
        if (!m_id)
            if (QOpenGLContext* gl = QOpenGLContext::currentContext())
                gl->functions()->glGenTextures(1, &m_id);
        return int(m_id);
    }
    QSize textureSize() const override { return m_size; }
    bool hasAlphaChannel() const override { return false; }
    bool hasMipmaps() const override { return false; }
    void bind() override
    {
        QOpenGLContext* context = QOpenGLContext::currentContext();
        if (!context || !textureId())
            return;
        QOpenGLFunctions* gl = context->functions();
        gl->glBindTexture(GL_TEXTURE_2D, m_id);
        bool fresh = false;
        if (!m_image.isNull()) {
            const QImage image = std::move(m_image);
            m_image = QImage();
            gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, int(image.bytesPerLine() / 4));
            if (image.size() == m_storage) {
                gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width(), image.height(), GL_BGRA, GL_UNSIGNED_BYTE,
                    image.constBits());
            } else {
                gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width(), image.height(), 0, GL_BGRA,
                    GL_UNSIGNED_BYTE, image.constBits());
                m_storage = image.size();
                fresh = true;
            }
            gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
        updateBindOptions(fresh);
    }

    // Desktop OpenGL in the current context: what the uploads above need.
    static bool usable(QQuickWindow* window)
    {
        QSGRendererInterface* r = window->rendererInterface();
        QOpenGLContext* context = QOpenGLContext::currentContext();
        return r && r->graphicsApi() == QSGRendererInterface::OpenGL && context && !context->isOpenGLES();
    }

private:
    mutable GLuint m_id = 0;
    QImage m_image;
    QSize m_size;
    QSize m_storage;
};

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
        reusable = dynamic_cast<PictureTexture*>(texture);
    }
    QSGImageNode* image;
    // The texture when it takes each new picture in place; null otherwise.
    PictureTexture* reusable = nullptr;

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
    // The provider has converted it already, into one of a few buffers it reuses.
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
        const bool inPlace = m_image.format() == QImage::Format_RGB32 && PictureTexture::usable(window());
        if (inPlace && node->reusable) {
            node->reusable->setImage(m_image);
            node->image->markDirty(QSGNode::DirtyMaterial);
        } else if (inPlace) {
            auto* texture = new PictureTexture;
            texture->setImage(m_image);
            node->setTexture(texture);
        } else {
            // An opaque picture goes in the scene graph's opaque pass: no blending, and what lies
            // under it (the panel's black and white) is not drawn there at all.
            QSGTexture* texture = window()->createTextureFromImage(m_image,
                m_image.hasAlphaChannel() ? QQuickWindow::CreateTextureOptions() : QQuickWindow::TextureIsOpaque);
            if (!texture) {
                delete node;
                return nullptr;
            }
            node->setTexture(texture);
        }
        m_imageChanged = false;
    }
    node->image->setRect(m_paintedRect);
    node->image->setSourceRect(QRectF(QPointF(0, 0), node->image->texture()->textureSize()));
    return node;
}
