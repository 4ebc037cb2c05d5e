// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class DaoProc;
class QObject;
class QQmlContext;

// The rows of the rip window's track list, published to the view as "myModel". It owns the
// rows: a new list replaces the old one, whose rows go once the view has let go of them.
class RipTrackList
{
public:
    // context gives the view's context at each publishing (the view may change between openings).
    explicit RipTrackList(std::function<QQmlContext*()> context);
    ~RipTrackList();
    RipTrackList(const RipTrackList&) = delete;
    RipTrackList& operator=(const RipTrackList&) = delete;

    // The list view told to drop its buffers before each new list; may be null.
    void setListView(QObject* listView) { m_listView = listView; }
    void publish(const QList<QObject*>& rows);

    const QList<QObject*>& rows() const { return m_rows; }
    // Zero-based index of the first selected row, -1 for none.
    int firstSelected() const;
    // Zero-based indexes of the selected rows joined by ";".
    QString selectedTracks() const;
    // The name of every row by row index (empty names stay, so names line up with tracks).
    QStringList names() const;

    // The external disc-image tool's rows (at most 100, cyan and white by turns), its selection
    // ("0,2"), and four fixed rows for trying the list view out.
    void fillFrom(const DaoProc& tool);
    QString daoSelection() const;
    void fillDebugRows();

private:
    std::function<QQmlContext*()> m_context;
    QPointer<QObject> m_listView;
    QList<QObject*> m_rows;
};
