// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/ui/playlistview.h"

#include "conversion/base/inputkinds.h"

#include <QDataStream>
#include <QDebug>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace {
const char* const kItemModelMime = "application/x-qabstractitemmodeldatalist";
const int kMoveReportDelayMs = 200;
} // namespace

PlayListView::PlayListView(QWidget* parent)
    : QListView(parent)
{
    setAcceptDrops(true);
    setDragEnabled(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(true);
    setMovement(QListView::Free);
    // Every row is one line of text: the view places rows without asking each one its size, so
    // a list of a million entries is laid out at once.
    setUniformItemSizes(true);
}

bool PlayListView::isDroppableExtension(const QString& extension)
{
    return InputKinds::takes(InputKinds::PlaylistDrop, extension);
}

void PlayListView::onItemMoved()
{
    emit sigItemMoved();
}

void PlayListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QAbstractItemView::dragEnterEvent(event);
}

void PlayListView::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void PlayListView::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            const QString path = url.toLocalFile();
            const int dot = path.lastIndexOf('.');
            const QString extension = dot < 0 ? QString() : path.mid(dot + 1).toLower();
            if (!isDroppableExtension(extension))
                continue;
            emit sigDroppedFile(path);
            qDebug() << "Dropped file:" << path;
        }
        event->acceptProposedAction();
        return;
    }

    // A row dragged inside the list: move it in the model, so the model's order changes by
    // row and rows with equal names keep their own entries. Rows dragged from another view of
    // this program name rows of another model and move nothing.
    const QObject* source = event->source();
    const int from = source && source != this ? -1 : draggedRow(data);
    if (from >= 0) {
        const int to = dropRow(event->pos());
        if (to != from && to != from + 1 && model()->moveRow(QModelIndex(), from, QModelIndex(), to))
            setCurrentIndex(model()->index(to > from ? to - 1 : to, 0));
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    QTimer::singleShot(kMoveReportDelayMs, this, &PlayListView::onItemMoved);
}

void PlayListView::startDrag(Qt::DropActions /*supportedActions*/)
{
    const QModelIndexList rows = selectedIndexes();
    if (rows.isEmpty() || !model())
        return;
    QMimeData* data = model()->mimeData(rows);
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
}

int PlayListView::draggedRow(const QMimeData* data) const
{
    if (!model() || !data->hasFormat(kItemModelMime))
        return -1;
    QByteArray encoded = data->data(kItemModelMime);
    QDataStream stream(&encoded, QIODevice::ReadOnly);
    while (!stream.atEnd()) {
        int row = -1;
        int column = -1;
        QMap<int, QVariant> roles;
        stream >> row >> column >> roles;
        if (stream.status() != QDataStream::Ok)
            return -1;
        if (row >= 0 && row < model()->rowCount())
            return row;
    }
    return -1;
}

int PlayListView::dropRow(const QPoint& pos) const
{
    const QModelIndex target = indexAt(pos);
    if (!target.isValid())
        return model()->rowCount();
    return pos.y() >= visualRect(target).center().y() ? target.row() + 1 : target.row();
}
