// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringListModel>

// The names of the playlist window's entries, one row each; the window keeps the string list
// equal to its entries' names. Rows can be selected and dragged but neither edited in place nor
// used as drop targets, so a dragged row lands between rows.
class PlayListModel : public QStringListModel
{
    Q_OBJECT

public:
    explicit PlayListModel(QObject* parent = nullptr);

    Qt::ItemFlags flags(const QModelIndex& index) const override;
};
