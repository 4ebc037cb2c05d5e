// SPDX-License-Identifier: GPL-3.0-or-later
#include "rip/ui/riptracklist.h"

#include "rip/daoproc.h"
#include "rip/datatrackobject.h"

#include <QQmlContext>
#include <QVariant>

// Keeps the rip window's rows as QObject pointers and hands each new list to QML through a context
// property. Both fill methods build fresh rows and pass them to publish(), which takes them over.
// The selection queries then read that same list and cast its entries to DataTrackObject, so an
// entry of another type counts as not selected. A row's position serves as its track index, so the
// order of the rows matters.
RipTrackList::RipTrackList(std::function<QQmlContext*()> context)
    : m_context(std::move(context))
{ }

RipTrackList::~RipTrackList()
{
    qDeleteAll(m_rows);
}

void RipTrackList::publish(const QList<QObject*>& rows)
{
    if (m_listView)
        QMetaObject::invokeMethod(m_listView, "resetBuffers");
    // Copies the pointers, not the rows. A row present in both lists would be deleted below while
    // m_rows still holds it, so callers pass newly made objects.
    const QList<QObject*> old = m_rows;
    m_rows = rows;
    if (QQmlContext* ctx = m_context ? m_context() : nullptr)
        ctx->setContextProperty(QStringLiteral("myModel"), QVariant::fromValue(m_rows));
    // The view has the new list now; the old rows may go once it has let go of them.
    for (QObject* row : old)
        row->deleteLater();
}

int RipTrackList::firstSelected() const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        auto* row = qobject_cast<DataTrackObject*>(m_rows.at(i));
        if (row && row->selected())
            return i;
    }
    return -1;
}

QString RipTrackList::selectedTracks() const
{
    QStringList parts;
    for (int i = 0; i < m_rows.size(); ++i) {
        auto* row = qobject_cast<DataTrackObject*>(m_rows.at(i));
        if (row && row->selected())
            parts << QString::number(i);
    }
    return parts.join(QLatin1Char(';'));
}

QStringList RipTrackList::names() const
{
    QStringList names;
    for (QObject* o : m_rows) {
        auto* row = qobject_cast<DataTrackObject*>(o);
        names << (row ? row->name() : QString());
    }
    return names;
}

void RipTrackList::fillFrom(const DaoProc& tool)
{
    QList<QObject*> rows;
    QString name;
    QString duration;
    // Stops at the first index the tool has no data for, so row numbers match the tool's track
    // indexes without gaps.
    for (int i = 0; i < 100 && tool.getTrackInfo(i, name, duration); ++i)
        rows << new DataTrackObject(
            name, duration, i % 2 == 0 ? QStringLiteral("cyan") : QStringLiteral("white"), false);
    publish(rows);
}

// Rows 0 and 2 selected give "0;2" from selectedTracks() and "0,2" here; no selection gives an
// empty text.
QString RipTrackList::daoSelection() const
{
    QString out = selectedTracks();
    out.replace(QLatin1Char(';'), QLatin1Char(','));
    if (out.endsWith(QLatin1Char(',')))
        out.chop(1);
    return out;
}

void RipTrackList::fillDebugRows()
{
    publish({new DataTrackObject(QStringLiteral("Track1"), QStringLiteral("00:02:34"), QStringLiteral("white"), false),
        new DataTrackObject(QStringLiteral("Track2"), QStringLiteral("00:32:54"), QStringLiteral("mintcream"), false),
        new DataTrackObject(QStringLiteral("Track3"), QStringLiteral("10:54:23"), QStringLiteral("white"), false),
        new DataTrackObject(QStringLiteral("Track4"), QStringLiteral("01:09:21"), QStringLiteral("mintcream"), false)});
}
