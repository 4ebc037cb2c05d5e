// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/exporttimer.h"

#include <QTimer>

ExportTimer::ExportTimer()
    : m_timer(std::make_unique<QTimer>())
{
    connect(m_timer.get(), &QTimer::timeout, this, &ExportTimer::onTimerTimeout);
}

// The timer stops itself when it is destroyed.
ExportTimer::~ExportTimer() = default;

void ExportTimer::start()
{
    // Starts where the render's share of the bar ends.
    m_value = 0.8f;
    m_timer->start(1000);
}

void ExportTimer::stop()
{
    m_timer->stop();
}

bool ExportTimer::isActive() const
{
    return m_timer->isActive();
}

void ExportTimer::onTimerTimeout()
{
    // Sent before the step, so the first tick reports 0.8. Going from there to 0.98 takes about
    // 180 ticks, or three minutes, before the value starts over.
    emit sigPercentDone(m_value);
    m_value = float(double(m_value) + 0.001);
    if (m_value > 0.98f)
        m_value = 0.8f;
}
