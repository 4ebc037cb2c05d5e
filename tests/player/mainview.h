// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's own main view for the player's tests, started as the program starts it, so that
// a control the player binds to and the real view lacks fails here.
#include "base/cglobals.h"
#include "program/applicationstartup.h"
#include "app/ui/quickwidget.h"

#include "testenv.h"
#include "waits.h"

#include <QSettings>
#include <QtTest>

#include <memory>

namespace playerfix {

// Starts the main window with main.qml; fails the calling test when it does not come up. Returns
// once the start-up's delayed work (the player and the log setting) is done.
inline void startMainView(std::unique_ptr<QuickWidget>& window)
{
    QCoreApplication::setApplicationName(QStringLiteral("Tunelance"));
    window = ApplicationStartup::start({});
    QVERIFY(window && window->rootObject());
    QVERIFY(QTest::qWaitForWindowExposed(window.get(), tltest::kLongWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(
        CGlobals::getInstance().settings->contains(QStringLiteral("app_logs")), tltest::kLongWaitMs);
}

inline void stopMainView(std::unique_ptr<QuickWidget>& window)
{
    ApplicationStartup::shutdown();
    window.reset();
}

} // namespace playerfix
