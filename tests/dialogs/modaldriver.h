#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace tltest {

// Runs action on the next modal widget once it is showing, so a test can drive a dialog that
// the code under test runs with exec(). Gives up after about five seconds, closing whatever
// modal widget is up, so a test can never wait for a human.
inline void whenModal(std::function<void(QWidget*)> action)
{
    auto* timer = new QTimer(qApp);
    auto* ticks = new int(0);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, ticks, action]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->stop();
            action(modal);
        } else if (++*ticks > 250) {
            timer->stop();
            if (modal)
                modal->close();
        } else {
            return;
        }
        delete ticks;
        timer->deleteLater();
    });
    timer->start();
}

} // namespace tltest
