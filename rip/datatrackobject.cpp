// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/datatrackobject.h"

// No parent is passed to QObject, so the row lives until its holder deletes it or gives it a
// parent.
DataTrackObject::DataTrackObject(const QString& name, const QString& duration, const QString& color, bool selected)
    : m_name(name)
    , m_duration(duration)
    , m_color(color)
    , m_selected(selected)
{ }

DataTrackObject::~DataTrackObject() = default;

QString DataTrackObject::rowColor(int index)
{
    return index % 2 == 0 ? QStringLiteral("mintcream") : QStringLiteral("white");
}
