// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// One playlist entry: the text shown in the list and the media file it stands for.
struct PlayListItem
{
    PlayListItem(const QString& itemName, const QString& itemPath)
        : name(itemName)
        , path(itemPath)
    { }

    QString name;
    QString path;
};
