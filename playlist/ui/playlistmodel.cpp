// SPDX-License-Identifier: GPL-3.0-or-later
#include "playlist/ui/playlistmodel.h"

PlayListModel::PlayListModel(QObject* parent)
    : QStringListModel(parent)
{ }

Qt::ItemFlags PlayListModel::flags(const QModelIndex& /*index*/) const
{
    // The same for every index, the root included.
    return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
}
