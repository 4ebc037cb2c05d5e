// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/cglobals.h"
#include "app/ui/quickwidget.h"

#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace tltest {

// A main window whose QML root offers what the frame dialogs use of main.qml: the GUI scale,
// the menu-layout function and counters that show each call.
class FrameFixture
{
public:
    void setUp(const QString& folder)
    {
        // Offscreen and GL-less X servers cannot render a QQuickWidget with OpenGL.
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        const QString qml = folder + "/root.qml";
        QFile f(qml);
        QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(qml + ": " + f.errorString()));
        const QByteArray text = "import QtQuick 2.4\n"
                                "Item {\n"
                                "  width: 1200; height: 940\n"
                                "  property real uiScaleFactor: 1.0\n"
                                "  property bool fixHiddenMenu: false\n"
                                "  property real defScaleWin: 0\n"
                                "  property int winInitCalls: 0\n"
                                "  property int scaleChangedCalls: 0\n"
                                "  signal uiElementUsed(string elementName, var param)\n"
                                "  signal sigSetMaxHeight(int h, int colapsed)\n"
                                "  signal sigSetMainWindowSize(int w, int h, int colapsed)\n"
                                "  property int screenHeight: 0\n"
                                "  property int screenWidth: 0\n"
                                "  property real defScaleWin2: 0\n"
                                "  function scaleFactorWinInit(bFixMenu, fScale) {\n"
                                "    fixHiddenMenu = bFixMenu; defScaleWin = fScale; winInitCalls++ }\n"
                                "  function onScaleFactorChanged() { scaleChangedCalls++ }\n"
                                "}\n";
        QCOMPARE(f.write(text), qint64(text.size()));
        f.close();
        window.reset(new QuickWidget);
        window->setResizeMode(QQuickWidget::SizeRootObjectToView);
        window->setSource(QUrl::fromLocalFile(qml));
        QVERIFY2(window->rootObject(), "the stand-in main view did not load");
        window->resize(1000, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
        window->connectObjects();
        setMainWindow(window.get());
    }

    void tearDown()
    {
        setMainWindow(nullptr);
        window.reset();
    }

    QObject* root() const { return window->rootObject(); }
    QSettings* store() const { return CGlobals::getInstance().settings; }

    // Every key of the native store with its value, for "nothing was stored" checks.
    QVariantMap snapshot() const
    {
        QVariantMap all;
        for (const QString& key : store()->allKeys())
            all.insert(key, store()->value(key));
        return all;
    }

    std::unique_ptr<QuickWidget> window;
};

} // namespace tltest
