// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QVariant>

// Records the emissions of a signal that a job sends from its own thread, as QSignalSpy does, but
// in the thread that made the spy: each emission is queued to it. QSignalSpy records on the
// emitting thread, so reading it while the job runs races with the job, and its wait() misses a
// signal sent before the wait began. Read it, and wait for it with QTRY_*, in the spy's thread.
class QueuedSpy : public QObject
{
public:
    template<typename Object, typename Sender, typename... Args>
    QueuedSpy(const Object* sender, void (Sender::*signal)(Args...))
    {
        connect(
            sender, signal, this, [this](Args... args) { m_calls.append(QVariantList {QVariant::fromValue(args)...}); },
            Qt::QueuedConnection);
    }

    int size() const { return m_calls.size(); }
    bool isEmpty() const { return m_calls.isEmpty(); }
    const QVariantList& at(int i) const { return m_calls.at(i); }
    const QVariantList& first() const { return m_calls.first(); }
    const QVariantList& last() const { return m_calls.last(); }
    const QList<QVariantList>& calls() const { return m_calls; }

private:
    QList<QVariantList> m_calls;
};
