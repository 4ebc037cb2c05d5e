#include "export/exporttimer.h"

#include <QTimer>

ExportTimer::ExportTimer()
    : m_timer(new QTimer())
{
    connect(m_timer, &QTimer::timeout, this, &ExportTimer::onTimerTimeout);
}

ExportTimer::~ExportTimer()
{
    m_timer->stop();
    delete m_timer;
}

void ExportTimer::start()
{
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
    emit sigPercentDone(m_value);
    m_value = float(double(m_value) + 0.001);
    if (m_value > 0.98f)
        m_value = 0.8f;
}
