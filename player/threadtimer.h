// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class QThread;

// A timer that ticks on a thread of its own, so its ticks do not wait for a busy event loop.
// timeout() is emitted on that thread (receivers elsewhere get it queued). The interval is in
// milliseconds, -1 while stopped.
//
// The timer lives on its own thread and so cannot be a QObject child; a given parent deletes
// it when the parent is destroyed.
class ThreadTimer : public QObject
{
    Q_OBJECT
public:
    explicit ThreadTimer(QObject* parent = nullptr);
    ~ThreadTimer() override;

    void restart(int intervalMs);
    void stop();
    void increase();
    void decrease();
    bool isActive();
    int interval();

signals:
    void timeout();

private slots:
    void onStartJob();

private:
    // Standard primitives, so the thread sanitizer build sees every hand-over.
    std::mutex m_lock;
    std::condition_variable m_wait;
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop {false};
    int m_interval = -1;
    QMetaObject::Connection m_parentLink;
};
