// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/iconshadowprovider.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QUrl>

// Turns an icon's id into a black, half-transparent silhouette of that icon for QML. requestImage
// passes the id through pathOf to get a local or resource path, then has shadowOf load, size and
// tint the picture. Each failure on the way becomes a null image, so a rejected id reports size 0
// by 0. The work uses only arguments, locals and constants, so calls share no state.
IconShadowProvider::IconShadowProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{ }

QString IconShadowProvider::pathOf(const QString& id)
{
    if (id.startsWith(QLatin1Char(':')) || id.startsWith(QLatin1Char('/')))
        return id;
    // "qrc:/icons/a.svg" becomes ":/icons/a.svg", the form QFile opens; an http URL matches
    // neither case below and ends as an empty path.
    const QUrl url(id);
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    if (url.isLocalFile())
        return url.toLocalFile();
    return QString();
}

namespace {

bool usableSize(const QSize& size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= IconShadowProvider::kMaxSide
        && size.height() <= IconShadowProvider::kMaxSide;
}

// The requested size with a side left 0 (or less) taken from the picture's own proportions.
QSize sizeFor(const QSize& own, const QSize& requested)
{
    if (requested.width() > 0 && requested.height() > 0)
        return requested;
    // A 200x100 picture asked for at width 64 gives 100 * 64 / 200 = 32, so 64x32. The product is
    // 64-bit so it cannot overflow, and qMax keeps a very flat picture at least 1 pixel high.
    if (requested.width() > 0 && own.width() > 0)
        return QSize(requested.width(), qMax(1, int(qint64(own.height()) * requested.width() / own.width())));
    if (requested.height() > 0 && own.height() > 0)
        return QSize(qMax(1, int(qint64(own.width()) * requested.height() / own.height())), requested.height());
    return own;
}

} // namespace

QImage IconShadowProvider::shadowOf(const QString& path, const QSize& requestedSize)
{
    if (path.isEmpty())
        return QImage();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return QImage();
    // Asking for one byte over the limit catches a file that grew, or whose reported size was too
    // small.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.isEmpty() || bytes.size() > kMaxFileBytes)
        return QImage();

    QImage image;
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer svg(bytes);
        if (!svg.isValid())
            return QImage();
        const QSize size = sizeFor(svg.defaultSize(), requestedSize);
        if (!usableSize(size))
            return QImage();
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p);
    } else {
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer);
        const QSize own = reader.size();
        // Checked before decoding, so a small file that declares huge dimensions never has its
        // pixels allocated. A format that cannot tell its size is refused here too.
        if (!usableSize(own))
            return QImage();
        const QSize size = sizeFor(own, requestedSize);
        if (!usableSize(size))
            return QImage();
        if (size != own)
            reader.setScaledSize(size);
        if (!reader.read(&image))
            return QImage();
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    // The picture's alpha, kept; its colour, black at half that alpha.
    QPainter p(&image);
    // SourceIn multiplies the fill by the alpha already there: an opaque pixel ends at 128, a
    // clear one stays clear.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), QColor(0, 0, 0, qRound(255 * kAlpha)));
    return image;
}

QImage IconShadowProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const QImage image = shadowOf(pathOf(id), requestedSize);
    if (size)
        *size = image.size();
    return image;
}
