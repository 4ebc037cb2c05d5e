// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QQuickImageProvider>

// "image://iconshadow/<picture>": an icon's drop shadow, the icon's own picture in translucent
// black (half of its alpha). Drawn by the scene graph as a plain image, so every renderer (the
// software one too) shows it the same way. <picture> is the icon's source: a qrc: or file: URL,
// or a resource (":/...") or absolute path; SVG pictures are drawn at the requested size (or
// their own), others are read and scaled. A picture that is missing, unreadable, too large or
// asked for at an unreasonable size gives an empty image.
class IconShadowProvider : public QQuickImageProvider
{
public:
    static constexpr const char* kName = "iconshadow";
    // Bounds of the input: the largest file read and the largest side drawn, in pixels.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;
    static constexpr int kMaxSide = 2048;
    // The shadow's alpha as a share of the icon's.
    static constexpr double kAlpha = 0.5;

    IconShadowProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The shadow of the picture at path (a local or resource path), as requestImage draws it.
    static QImage shadowOf(const QString& path, const QSize& requestedSize);
    // The local or resource path an id names; empty for anything else (a network URL).
    static QString pathOf(const QString& id);
};
