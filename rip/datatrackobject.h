// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

// One row of the rip window's track list: name, duration, background colour and selection.
// Rows are replaced rather than changed, so the setters notify nothing.
class DataTrackObject : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString duration READ duration WRITE setDuration NOTIFY durationChanged)
    Q_PROPERTY(QString rcolor READ rcolor WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectionChanged)
public:
    DataTrackObject(const QString& name, const QString& duration, const QString& color, bool selected);
    ~DataTrackObject() override;

    QString name() const { return m_name; }
    void setName(const QString& v) { m_name = v; }
    QString duration() const { return m_duration; }
    void setDuration(const QString& v) { m_duration = v; }
    QString rcolor() const { return m_color; }
    void setColor(const QString& v) { m_color = v; }
    bool selected() const { return m_selected; }
    void setSelected(bool v) { m_selected = v; }

    // "mintcream" for even row indexes, "white" for odd ones.
    static QString rowColor(int index);

signals:
    void nameChanged(QString name);
    void durationChanged(QString duration);
    void colorChanged(QString color);
    void selectionChanged(bool bSelected);

private:
    QString m_name;
    QString m_duration;
    QString m_color;
    bool m_selected = false;
};
