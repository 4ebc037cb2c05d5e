// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/threadtimer.h"

#include <QDebug>
#include <QThread>

#include <chrono>

// No QObject parent is passed on, because Qt refuses to move an object with a parent to another
// thread.
ThreadTimer::ThreadTimer(QObject* parent)
    : QObject(nullptr)
    , m_thread(std::make_unique<QThread>())
{
    // The direct connection deletes the timer in the thread that destroys the parent, before that
    // destruction goes on.
    if (parent)
        m_parentLink = connect(
            parent, &QObject::destroyed, parent, [this] { delete this; }, Qt::DirectConnection);
    // The move comes before the start, so onStartJob() runs on the new thread.
    moveToThread(m_thread.get());
    connect(m_thread.get(), &QThread::started, this, &ThreadTimer::onStartJob);
    m_thread->start(QThread::InheritPriority);
}

ThreadTimer::~ThreadTimer()
{
    // Cut first, so the parent cannot delete a timer that is already being destroyed.
    disconnect(m_parentLink);
    {
        // Set under the lock so the thread either sees the flag before it waits or is waiting
        // already and receives the wake-up.
        std::lock_guard<std::mutex> locker(m_lock);
        m_stop = true;
        m_wait.notify_all();
    }
    m_thread->quit();
    // The loop uses the mutex and the condition, so the thread must have ended before the members
    // go.
    m_thread->wait();
}

void ThreadTimer::onStartJob()
{
    std::unique_lock<std::mutex> locker(m_lock);
    while (!m_stop) {
        if (m_interval == -1)
            m_wait.wait(locker);
        else
            m_wait.wait_for(locker, std::chrono::milliseconds(m_interval));
        // stop() does not wake the thread: a wait in progress runs out and ends here without a
        // tick.
        if (m_stop || m_interval == -1)
            continue;
        // Emitted without the lock, so a receiver on this thread may restart or stop the timer.
        locker.unlock();
        emit timeout();
        locker.lock();
    }
}

void ThreadTimer::restart(int intervalMs)
{
    std::lock_guard<std::mutex> locker(m_lock);
    // Just a stopped timer is woken, and it ticks at once, then at the interval. On a running
    // timer the new interval applies after the current wait.
    if (m_interval == -1)
        m_wait.notify_all();
    m_interval = intervalMs < 0 ? -1 : intervalMs;
}

void ThreadTimer::stop()
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_interval = -1;
}

void ThreadTimer::increase()
{
    std::lock_guard<std::mutex> locker(m_lock);
    if (m_interval != -1)
        ++m_interval;
    qDebug() << "ThreadTimer interval" << m_interval;
}

void ThreadTimer::decrease()
{
    std::lock_guard<std::mutex> locker(m_lock);
    // The interval does not fall below 1 this way, and a stopped timer stays at -1.
    if (m_interval > 1)
        --m_interval;
}

bool ThreadTimer::isActive()
{
    std::lock_guard<std::mutex> locker(m_lock);
    const bool active = m_interval != -1;
    qDebug() << "ThreadTimer active" << active;
    return active;
}

int ThreadTimer::interval()
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_interval;
}
