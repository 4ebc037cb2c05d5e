// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>

class VideoFrameProvider;

// The video panel's picture (QML type VideoGL 1.0 VideoPicture): draws the latest picture of
// its source (a VideoFrameProvider) as a textured node, which every scene-graph backend draws,
// the software one included. The picture keeps its aspect ratio, centred; what it leaves of
// the item stays empty for the black panel behind it to show as bars. With fill on the picture
// is as large as the item allows; with fill off it is at most its own size.
class VideoPictureItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QObject* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool fill READ fill WRITE setFill NOTIFY fillChanged)
    Q_PROPERTY(QSize pictureSize READ pictureSize NOTIFY paintedRectChanged)
    Q_PROPERTY(QRectF paintedRect READ paintedRect NOTIFY paintedRectChanged)

public:
    explicit VideoPictureItem(QQuickItem* parent = nullptr);
    ~VideoPictureItem() override;

    QObject* source() const;
    void setSource(QObject* source);
    bool fill() const { return m_fill; }
    void setFill(bool fill);
    QSize pictureSize() const { return m_image.size(); }
    // Where the picture is drawn, in item coordinates; empty without a picture.
    QRectF paintedRect() const { return m_paintedRect; }

    // The rectangle of a picture of size picture within bounds: aspect ratio kept, centred,
    // as large as bounds allow, or (fill off) no larger than the picture itself. Empty when
    // either size is empty.
    static QRectF fittedRect(const QSizeF& picture, const QRectF& bounds, bool fill);

signals:
    void sourceChanged();
    void fillChanged();
    void paintedRectChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;
    void geometryChanged(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void releaseResources() override;

private:
    void takePicture();
    void updatePaintedRect();

    QPointer<VideoFrameProvider> m_source;
    QMetaObject::Connection m_pictureConnection;
    QImage m_image;
    bool m_imageChanged = false;
    bool m_fill = true;
    QRectF m_paintedRect;
};
