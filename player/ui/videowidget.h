// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QWidget>

class VideoWidgetSurface;

// A widget that shows video through its own surface, with a small box in the lower right corner
// that switches between the large and the small size. Accepts dropped media files.
class VideoWidget : public QWidget
{
    Q_OBJECT
public:
    explicit VideoWidget(QWidget* parent = nullptr);
    ~VideoWidget() override;

    VideoWidgetSurface* videoSurface() const { return m_surface; }
    QSize sizeHint() const override;
    // The size box from the widget's current size and size state.
    void calculateCtrlSizeRect();
    QRect ctrlSizeRect() const { return m_ctrlSizeRect; }
    bool isLargeSize() const { return m_large; }

signals:
    void sigDroppedFile(QString path);
    void sigWidgetResized(QSize size);
    void sigVideoSizeChanged(bool large);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    VideoWidgetSurface* m_surface;
    QRect m_ctrlSizeRect;
    bool m_large = true;
};
