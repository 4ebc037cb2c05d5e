// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/ui/playlistmodel.h"

#include <utility>

PlayListModel::PlayListModel(QObject* parent)
    : QAbstractListModel(parent)
{ }

QList<PlayListItem> PlayListModel::setItems(QList<PlayListItem>&& entries)
{
    beginResetModel();
    QList<PlayListItem> previous = std::exchange(m_items, std::move(entries));
    endResetModel();
    return previous;
}

void PlayListModel::appendItem(const PlayListItem& entry)
{
    const int row = m_items.size();
    beginInsertRows(QModelIndex(), row, row);
    m_items.append(entry);
    endInsertRows();
}

int PlayListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_items.size();
}

QVariant PlayListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_items.at(index.row()).name;
    return QVariant();
}

Qt::ItemFlags PlayListModel::flags(const QModelIndex& /*index*/) const
{
    // The same for every index, the root included.
    return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
}

bool PlayListModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || count <= 0 || row < 0 || row + count > m_items.size())
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_items.erase(m_items.begin() + row, m_items.begin() + row + count);
    endRemoveRows();
    return true;
}

bool PlayListModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
    const QModelIndex& destinationParent, int destinationChild)
{
    if (sourceParent.isValid() || destinationParent.isValid() || count <= 0 || sourceRow < 0
        || sourceRow + count > m_items.size() || destinationChild < 0 || destinationChild > m_items.size()
        || (destinationChild >= sourceRow && destinationChild <= sourceRow + count))
        return false;
    if (!beginMoveRows(QModelIndex(), sourceRow, sourceRow + count - 1, QModelIndex(), destinationChild))
        return false;
    // Rows [sourceRow, sourceRow + count) now stand before the old row destinationChild.
    const int to = destinationChild > sourceRow ? destinationChild - count : destinationChild;
    QList<PlayListItem> moved = m_items.mid(sourceRow, count);
    m_items.erase(m_items.begin() + sourceRow, m_items.begin() + sourceRow + count);
    for (int i = 0; i < count; ++i)
        m_items.insert(to + i, moved.at(i));
    endMoveRows();
    return true;
}
