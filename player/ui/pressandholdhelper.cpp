// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ui/pressandholdhelper.h"

#include <QTimer>

// Turns press, click and release reports into sigClicked signals: a click emits at once, while a
// press only starts the timer, whose timeouts emit the stored major and minor until a later call
// stops it.
PressAndHoldHelper::PressAndHoldHelper(QObject* parent)
    : QObject(parent)
    , m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &PressAndHoldHelper::onTimerTimeout);
}

PressAndHoldHelper::~PressAndHoldHelper() = default;

void PressAndHoldHelper::setMajorMinor(int major, int minor)
{
    m_major = major;
    m_minor = minor;
    if (major == 0) {
        m_timer->stop();
        emit sigClicked(0, minor);
        return;
    }
    if (minor == kClicked) {
        m_timer->stop();
        m_firstRepeat = false;
        emit sigClicked(major, kClicked);
    } else if (minor == kPressed) {
        m_firstRepeat = true;
        m_timer->start(kFirstRepeatMs);
    } else if (minor == kReleased) {
        // Released outside the button: no click, but the repeat must end.
        m_timer->stop();
        m_firstRepeat = false;
    }
}

bool PressAndHoldHelper::isRepeating() const
{
    return m_timer->isActive();
}

void PressAndHoldHelper::onTimerTimeout()
{
    emit sigClicked(m_major, m_minor);
    // Checked after the emit, so a click or release made from a directly connected slot clears the
    // flag and the timer stays stopped.
    if (m_firstRepeat) {
        m_timer->start(kRepeatMs);
        m_firstRepeat = false;
    }
}
