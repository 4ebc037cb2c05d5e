// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "playlist/playlistitem.h"

#include <QAbstractListModel>
#include <QList>

// The playlist window's entries, one row each, shown by name. The model holds the entries
// themselves and answers the view from them, so a list of any size is handed over without a
// row being made for it. Rows can be selected and dragged but neither edited in place nor used
// as drop targets, so a dragged row lands between rows.
class PlayListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit PlayListModel(QObject* parent = nullptr);

    // Shows entries instead of the ones shown (taken over, not copied); the entries let go of
    // are returned, so that the caller can free a large list elsewhere.
    QList<PlayListItem> setItems(QList<PlayListItem>&& entries);
    const QList<PlayListItem>& items() const { return m_items; }
    const PlayListItem& item(int row) const { return m_items.at(row); }
    void appendItem(const PlayListItem& entry);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count, const QModelIndex& destinationParent,
        int destinationChild) override;

private:
    QList<PlayListItem> m_items;
};
