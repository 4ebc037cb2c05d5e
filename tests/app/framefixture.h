// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/cglobals.h"
#include "app/ui/quickwidget.h"

#include "../player/mainview.h"

#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QVariantList>
#include <QtTest>

#include <memory>
#include <utility>

namespace tltest {

// The program's own main window and main.qml, started as the program starts it, so that the
// frame dialogs meet the view they drive: a property or function they use that the view lacks
// or handles differently fails here.
class FrameFixture
{
public:
    void setUp()
    {
        // Offscreen and GL-less X servers cannot render a QQuickWidget with OpenGL.
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        playerfix::startMainView(window);
        QVERIFY(window);
        // The options dialog takes half the window's size: a fixed one keeps it the same on every
        // screen (the start-up fits the window to the screen).
        window->resize(1000, 800);
    }

    void tearDown() { playerfix::stopMainView(window); }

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

// Every value written to one property of the view while it lives, a value equal to the one the
// property holds included: after each write the property is set to a sentinel, so that the next
// write is a change its notify signal reports. A function of the view that sets the property is
// thus seen once per call. At the end the property gets the last value written back (or the one
// it had, when none was).
class PropertyWrites : public QObject
{
    Q_OBJECT

public:
    PropertyWrites(QObject* object, const char* name, QVariant sentinel)
        : m_property(object, QString::fromLatin1(name))
        , m_sentinel(std::move(sentinel))
        , m_last(m_property.read())
    {
        if (!m_property.hasNotifySignal() || !m_property.write(m_sentinel)
            || !m_property.connectNotifySignal(this, SLOT(onChanged())))
            qFatal("the view's property %s cannot be watched", name);
    }

    ~PropertyWrites() override
    {
        QObject::disconnect(m_property.object(), nullptr, this, nullptr);
        m_property.write(m_last);
    }

    PropertyWrites(const PropertyWrites&) = delete;
    PropertyWrites& operator=(const PropertyWrites&) = delete;

    const QVariantList& values() const { return m_values; }

private slots:
    void onChanged()
    {
        const QVariant now = m_property.read();
        if (now == m_sentinel)
            return; // our own reset
        m_values << now;
        m_last = now;
        m_property.write(m_sentinel);
    }

private:
    QQmlProperty m_property;
    const QVariant m_sentinel;
    QVariant m_last;
    QVariantList m_values;
};

} // namespace tltest
