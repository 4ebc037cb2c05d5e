// SPDX-License-Identifier: GPL-3.0-or-later
#include "program/applicationstartup.h"

#include "testenv.h"
#include "waits.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

// The shared QML units and controls: the unit scale, the four-state icon names, the separator
// and the button's own press signal. Loaded from the program's resources.
class TestQmlControls : public QObject
{
    Q_OBJECT

private:
    // One engine serves every test, so state held inside it, such as the scale set through
    // Units.ppu, carries over from one test to the next.
    QQmlEngine m_engine;
    QStringList m_messages;

    // Creates an item from QML text that sits beside main.qml in the resources.
    std::unique_ptr<QObject> create(const QByteArray& qml)
    {
        // The component is needed only while the object is built. The caller owns the result
        // through the unique_ptr, so each item dies at the end of the test that made it.
        QQmlComponent component(&m_engine);
        // The URL only gives the text a place in the resources: relative imports such as
        // "Tl/Units" resolve against qrc:/, and no file of that name has to exist.
        component.setData(qml, QUrl(QStringLiteral("qrc:/controls_test.qml")));
        std::unique_ptr<QObject> object(component.create());
        if (!object)
            qWarning("%s", qPrintable(component.errorString()));
        // Null when the QML did not compile or could not be created. The reason has been printed
        // by then, so callers only need to check the pointer before using it.
        return object;
    }

private slots:
    void initTestCase()
    {
        // Has to come before the first create(). Qt Test runs initTestCase ahead of the other
        // slots.
        ApplicationStartup::registerQmlTypes();
        // Warnings are only gathered here and fail nothing on the spot; noQmlWarnings judges them
        // at the end.
        connect(&m_engine, &QQmlEngine::warnings, this, [this](const QList<QQmlError>& w) {
            for (const QQmlError& e : w)
                m_messages << e.toString();
        });
    }

    void unitsFollowTheScale_data()
    {
        QTest::addColumn<double>("ppu");
        QTest::addColumn<double>("sixteenUnits");
        QTest::newRow("1.25") << 1.25 << 20.0;
        QTest::newRow("1.00") << 1.0 << 16.0;
        // 16 * 0.78 = 12.48: a scaled length must not be rounded to whole pixels.
        QTest::newRow("0.78 keeps its fraction") << 0.78 << 12.48;
    }
    void unitsFollowTheScale()
    {
        QFETCH(double, ppu);
        QFETCH(double, sixteenUnits);
        // The scale is assigned in Component.onCompleted, after px has been bound, so the expected
        // value appears only if the binding follows a later change of Units.ppu.
        auto item = create(QByteArray("import QtQuick 2.4\nimport \"Tl/Units\"\nimport \"Tl/Controls\" as T\n"
                                      "Item { property real px: Units.u2px(16)\n"
                                      "  property alias label: label\n"
                                      "  Component.onCompleted: Units.ppu = ")
            + QByteArray::number(ppu) + "\n  T.Label { id: label; text: \"x\" } }");
        QVERIFY(item);
        // Compared with a tolerance because a product such as 16 * 0.78 need not be exact in
        // binary floating point.
        QVERIFY(qAbs(item->property("px").toDouble() - sixteenUnits) < 1e-9);
        auto* label = item->property("label").value<QObject*>();
        // Font pixel sizes are whole numbers, so the fraction is cut here: 12.48 gives 12, while
        // px above keeps 12.48.
        QCOMPARE(label->property("font").value<QFont>().pixelSize(), int(sixteenUnits));
        QCOMPARE(label->property("color").value<QColor>(), QColor("#ffffff"));
        // Puts the shared scale back to 1.0 for the tests that follow. The item is dropped at
        // once; only its onCompleted matters.
        create("import QtQuick 2.4\nimport \"Tl/Units\"\nItem { Component.onCompleted: Units.ppu = 1.0 }");
    }

    void iconStates_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("suffix");
        // The empty string is an item's default state in Qt Quick.
        QTest::newRow("normal") << ""
                                << "-U.svg";
        QTest::newRow("disabled") << "disabled"
                                  << "-X.svg";
        QTest::newRow("pressed") << "pressed"
                                 << "-D.svg";
        QTest::newRow("hovered") << "hovered"
                                 << "-F.svg";
    }
    void iconStates()
    {
        QFETCH(QString, state);
        QFETCH(QString, suffix);
        auto icon = create("import QtQuick 2.4\nimport \"Tl/Controls\" as T\nT.Icon { name: \"Button-Play-Icon\" }");
        QVERIFY(icon);
        // Changing the state after creation must switch the source: "pressed" leads to
        // Button-Play-Icon-D.svg.
        icon->setProperty("state", state);
        QCOMPARE(icon->property("source").toUrl(), QUrl(QStringLiteral("qrc:/Tl/Icons/Button-Play-Icon") + suffix));
        // Read without waiting, so the image has to be loaded by the time the state change
        // returns.
        QCOMPARE(icon->property("status").toInt(), 1); // Image.Ready: the file exists
    }

    // Linux file names are case- and blank-sensitive: every named set has its four files.
    void everyArtworkFileExists()
    {
        // The blanks are part of the names: "sshift_large increment" is listed with one blank and
        // with two, as separate sets. Don't tidy them.
        const char* sets[] = {"Button-Collapse", "Button-Uncollapse", "Button-Eq-Background", "Button-Eq-Icon",
            "Button-FastForward-Background", "Button-FastForward-Icon", "Button-FastRewind-Background",
            "Button-FastRewind-Icon", "Button-Loop-Icon-Off", "Button-Loop-Icon-On", "Button-Mute-Icon-Off",
            "Button-Mute-Icon-On", "Button-Pause-Background", "Button-Pause-Icon", "Button-PitchTempo-Background",
            "Button-PitchTempoLeft-Background", "Button-PitchTempoRight-Background", "Button-Play-Background",
            "Button-Play-Icon", "Button-ResetLevel", "Button-ResetPitchTempo", "Button-Stop-Background",
            "Button-Stop-Icon", "Slider-Level-Handle", "Slider-SeekBar-Handle", "Slider-Volume-Handle", "sshift_done",
            "sshift_lock", "sshift_unlock", "sshift_small decrement", "sshift_small  increment",
            "sshift_large decrement", "sshift_large  increment", "sshift_large increment"};
        for (const char* set : sets)
            for (const char* s : {"-U.svg", "-X.svg", "-D.svg", "-F.svg"})
                QVERIFY2(QFile::exists(QStringLiteral(":/Tl/Icons/") + QLatin1String(set) + QLatin1String(s)), set);
        // These have no states, so they are looked up by their full names.
        for (const char* single : {"Logo.svg", "Background-PlaybackIndicator.svg", "Background-WaveFormTitle.svg",
                 "sshift_close.svg", "continuous.png", "random.png"})
            QVERIFY2(QFile::exists(QStringLiteral(":/Tl/Icons/") + QLatin1String(single)), single);
    }

    void separator()
    {
        // The vertical separator sets no orientation, which also checks the default. Each one is 2
        // thick and takes its length from the 300 x 40 parent.
        auto holder = create("import QtQuick 2.4\nimport \"Tl/Controls\" as T\n"
                             "Item { width: 300; height: 40\n"
                             "  property alias h: h; property alias v: v\n"
                             "  T.Separator { id: h; orientation: Qt.Horizontal }\n"
                             "  T.Separator { id: v } }");
        QVERIFY(holder);
        auto* h = holder->property("h").value<QQuickItem*>();
        auto* v = holder->property("v").value<QQuickItem*>();
        QCOMPARE(h->width(), 300.0);
        QCOMPARE(h->height(), 2.0);
        QCOMPARE(v->width(), 2.0);
        QCOMPARE(v->height(), 40.0);
        // Must precede the assignment that triggers the message. Qt Test also fails the test if
        // the announced message never comes.
        QTest::ignoreMessage(QtDebugMsg,
            QRegularExpression(QStringLiteral("^\\[.*\\] Wrong orientation property value\\. Only Qt\\.Vertical or "
                                              "Qt\\.Horizontal are supported\\.$")));
        // 7 is neither Qt.Horizontal (1) nor Qt.Vertical (2).
        h->setProperty("orientation", 7);
    }

    // The button's own signal reports the press, and the press still makes a click.
    void buttonPressReachesTheButton()
    {
        QQuickWindow window;
        window.resize(200, 100);
        auto button = create("import QtQuick 2.4\nimport \"Tl/Controls\" as T\n"
                             "T.Button { width: 100; height: 50; text: \"b\" }");
        QVERIFY(button);
        auto* item = qobject_cast<QQuickItem*>(button.get());
        // Sets only the visual parent; the unique_ptr still owns the button and, being declared
        // after the window, destroys it first.
        item->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, tltest::kLongWaitMs));
        // The string form of SIGNAL is needed because a signal declared in QML has no C++ member
        // to point to.
        QSignalSpy pressed(button.get(), SIGNAL(mousePressed(int)));
        QSignalSpy clicked(button.get(), SIGNAL(clicked()));
        // The centre of the 100 x 50 button, which sits at the window's origin.
        QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, QPoint(50, 25));
        QCOMPARE(pressed.count(), 1);
        // 1 is the value of Qt::LeftButton, the button clicked above.
        QCOMPARE(pressed.at(0).at(0).toInt(), 1);
        QCOMPARE(clicked.count(), 1);
    }

    // Keep this slot last: Qt Test runs slots in the order of declaration, and this one reports
    // what all the earlier tests gathered.
    void noQmlWarnings() { QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join('\n'))); }
};

TL_QTEST_GUI_MAIN(TestQmlControls)
#include "tst_qmlcontrols.moc"
