// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QListView>

// The playlist window's list: rows are reordered by dragging them inside the list, and media
// files dropped from outside the program are reported one by one.
class PlayListView : public QListView
{
    Q_OBJECT

public:
    explicit PlayListView(QWidget* parent = nullptr);

    // True for the lower-cased extensions of the files a drop may add.
    static bool isDroppableExtension(const QString& extension);

signals:
    // The local path of one dropped media file.
    void sigDroppedFile(QString fileName);
    // Rows were reordered by a drag; sent 200 ms after the drop.
    void sigItemMoved();

public slots:
    void onItemMoved();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The drop moves the row itself (see dropEvent), so the drag never removes the source row
    // afterwards, as the item view's own move would.
    void startDrag(Qt::DropActions supportedActions) override;

private:
    // The first row named by the item-model data of a drag, -1 when there is none in range.
    int draggedRow(const QMimeData* data) const;
    // The row before which a drop at pos (viewport coordinates) puts the dragged row.
    int dropRow(const QPoint& pos) const;
};
