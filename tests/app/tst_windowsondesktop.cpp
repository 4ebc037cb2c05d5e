// SPDX-License-Identifier: GPL-3.0-or-later
// The program's windows as a desktop with a window manager shows them, read from outside (the X
// server's own account: xwininfo, xprop, the window under the pointer): a progress panel is never
// covered by the program's other windows, the rip window opens framed inside the work area and
// keeps its place while its message grows, and taking the view down while a panel shows leaves
// no error behind.
#include "privatedesktop.h"
#include "testenv.h"
#include "waits.h"

#include "app/ui/quickwidget.h"
#include "conversion/ui/nativeformatbuilder.h"
#include "equalizer/ui/eqdlg.h"
#include "player/ui/playcontroller.h"
#include "program/applicationstartup.h"

#include <QApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

QStringList g_messages;
QtMessageHandler g_previous = nullptr;
void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_messages << message;
    if (g_previous)
        g_previous(type, context, message);
}

// Every place the window manager shows its windows' frames at, as the X server reports it to a
// client of its own watching the root window: a window that shows anywhere else first, even for
// a moment, is seen there.
class RootWatch
{
public:
    explicit RootWatch(const QByteArray& display)
        : m_connection(xcb_connect(display.constData(), nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        // Checked: a round trip, so the watch is in place once this returns.
        xcb_generic_error_t* error =
            xcb_request_check(m_connection, xcb_change_window_attributes_checked(m_connection, m_root, XCB_CW_EVENT_MASK, &mask));
        m_ok = !error;
        std::free(error);
    }
    ~RootWatch() { xcb_disconnect(m_connection); }
    RootWatch(const RootWatch&) = delete;
    RootWatch& operator=(const RootWatch&) = delete;

    bool ok() const { return m_ok; }

    // The outer rectangles of the frame around a window at each report while the frame showed,
    // up to now.
    QList<QRect> shownPlacesOfFrameAround(xcb_window_t window)
    {
        // A round trip: every report the server sent before it has arrived.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            m_events.append(QByteArray(reinterpret_cast<const char*>(event), sizeof(xcb_generic_event_t)));
            std::free(event);
        }
        xcb_window_t frame = XCB_NONE;
        for (const QByteArray& e : qAsConst(m_events)) {
            const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(e.constData());
            if ((reparent->response_type & 0x7f) == XCB_REPARENT_NOTIFY && reparent->window == window)
                frame = reparent->parent;
        }
        QList<QRect> places;
        QRect place;
        bool shown = false;
        for (const QByteArray& e : qAsConst(m_events)) {
            switch (e.at(0) & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                const auto* c = reinterpret_cast<const xcb_create_notify_event_t*>(e.constData());
                if (c->window == frame)
                    place = QRect(c->x, c->y, c->width + 2 * c->border_width, c->height + 2 * c->border_width);
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                const auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(e.constData());
                if (c->window == frame) {
                    place = QRect(c->x, c->y, c->width + 2 * c->border_width, c->height + 2 * c->border_width);
                    if (shown)
                        places << place;
                }
                break;
            }
            case XCB_MAP_NOTIFY:
                if (reinterpret_cast<const xcb_map_notify_event_t*>(e.constData())->window == frame) {
                    shown = true;
                    places << place;
                }
                break;
            case XCB_UNMAP_NOTIFY:
                if (reinterpret_cast<const xcb_unmap_notify_event_t*>(e.constData())->window == frame)
                    shown = false;
                break;
            default:
                break;
            }
        }
        return places;
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_NONE;
    bool m_ok = false;
    QList<QByteArray> m_events;
};

QString rectText(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class TestWindowsOnDesktop : public QObject
{
    Q_OBJECT

    std::unique_ptr<QuickWidget> m_window;
    tltest::PrivateDesktop* m_desktop = nullptr;

    QObject* child(const QString& name) const { return m_window->rootObject()->findChild<QObject*>(name); }

    // A window as the X server has it: its content's place on the screen and size, and the
    // frame the window manager put around it (left, right, top, bottom); no frame when it has
    // none.
    struct XWindow
    {
        QRect content;
        QList<int> frame;
        QRect outer() const
        {
            return frame.size() == 4 ? content.adjusted(-frame[0], -frame[2], frame[1], frame[3]) : content;
        }
        QString text() const
        {
            return QStringLiteral("%1,%2 %3x%4 frame [%5]")
                .arg(content.x())
                .arg(content.y())
                .arg(content.width())
                .arg(content.height())
                .arg(frame.size() == 4 ? QStringLiteral("%1 %2 %3 %4").arg(frame[0]).arg(frame[1]).arg(frame[2]).arg(frame[3])
                                       : QStringLiteral("none"));
        }
    };
    XWindow xwindow(WId id) const
    {
        XWindow w;
        const QString info = QString::fromLatin1(m_desktop->run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)}));
        const auto number = [&info](const char* label) {
            const QRegularExpression re(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(label)));
            return re.match(info).captured(1).toInt();
        };
        w.content = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height"));
        const QString extents = QString::fromLatin1(
            m_desktop->run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(id), QStringLiteral("_NET_FRAME_EXTENTS")}));
        const QRegularExpression re(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"));
        const QRegularExpressionMatch m = re.match(extents);
        if (m.hasMatch())
            w.frame = {m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt()};
        return w;
    }
    // The screen's work area, as the window manager announces it.
    QRect workArea() const
    {
        const QString line = QString::fromLatin1(m_desktop->root(QStringLiteral("_NET_WORKAREA")));
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(line);
        return m.hasMatch() ? QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt())
                            : QRect();
    }
    // Whether the topmost window at a point of the screen (what the pointer there is over) is
    // the window id or holds it (the window manager's frame around it).
    bool topmostAt(const QPoint& at, WId id) const
    {
        m_desktop->run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        const QString where = QString::fromLatin1(
            m_desktop->run(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation"), QStringLiteral("--shell")}));
        const QString top = QRegularExpression(QStringLiteral("WINDOW=(\\d+)")).match(where).captured(1);
        if (top.isEmpty())
            return false;
        if (top.toULongLong() == id)
            return true;
        const QString tree = QString::fromLatin1(m_desktop->run(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), top}));
        return tree.contains(QStringLiteral("0x%1 ").arg(id, 0, 16));
    }
    // Waits until the X server has the window at rest: the same place twice running.
    XWindow settledXWindow(WId id) const
    {
        XWindow last = xwindow(id);
        for (int i = 0; i < 50; ++i) {
            QTest::qWait(100);
            const XWindow now = xwindow(id);
            if (now.content == last.content && now.frame == last.frame)
                return now;
            last = now;
        }
        return last;
    }

public:
    explicit TestWindowsOnDesktop(tltest::PrivateDesktop* desktop)
        : m_desktop(desktop)
    { }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_desktop->waitForWindowManager(), "the window manager did not come up");
        Q_INIT_RESOURCE(qml); // the view's QML lives in the static core library
        m_window = ApplicationStartup::start({});
        QVERIFY(m_window);
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), tltest::kLongWaitMs));
        // The conversion controller does its start-up work half a second after the view exists
        // (the player, and with it the equalizer, comes then).
        QTRY_VERIFY_WITH_TIMEOUT(
            qobject_cast<NativeFormatBuilder*>(child(QStringLiteral("m_nativeFmtBuildDlg")))->recentFilesMenu(),
            tltest::kLongWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(PlayController::getInstance()->equalizer(), tltest::kLongWaitMs);
    }

    void cleanupTestCase()
    {
        if (m_window)
            ApplicationStartup::shutdown();
        m_window.reset();
    }

    // With the equalizer open over the main view, a progress panel (an export's, a song's
    // opening) is the topmost thing at its Cancel, and the equalizer comes back where it was
    // once the panel has gone.
    void progressPanelIsNeverCovered_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("export") << QStringLiteral("exportFormatBuilderDlg");
        QTest::newRow("opening a song") << QStringLiteral("nativeFormatBuilderDlg");
    }
    void progressPanelIsNeverCovered()
    {
        QFETCH(QString, name);
        EQDlg* eq = PlayController::getInstance()->equalizer();
        QVERIFY(QMetaObject::invokeMethod(PlayController::getInstance(), "onEqClicked"));
        QVERIFY(QTest::qWaitForWindowExposed(eq, tltest::kLongWaitMs));
        // Over the middle of the main view, where the panels show.
        const QRect main = m_window->geometry();
        eq->move(main.center() - QPoint(eq->width() / 2, eq->height() / 2));
        const XWindow eqBefore = settledXWindow(eq->winId());
        QVERIFY2(eqBefore.content.contains(xwindow(m_window->winId()).content.center()),
            qPrintable("the equalizer is not over the main view's middle: " + eqBefore.text()));

        QObject* shell = child(name);
        QVERIFY(shell);
        QVERIFY(QMetaObject::invokeMethod(shell, "open"));
        auto* panel = qobject_cast<QQuickItem*>(shell->property("item").value<QObject*>());
        QVERIFY2(panel, "opening the shell built no panel");
        QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible() && panel->width() > 0, tltest::kLongWaitMs);
        auto* cancel = panel->findChild<QQuickItem*>(QStringLiteral("progressCancel"));
        QVERIFY(cancel);
        const QPointF inView = cancel->mapToScene(QPointF(cancel->width() / 2, cancel->height() / 2));
        const QPoint onScreen = xwindow(m_window->winId()).content.topLeft() + inView.toPoint();
        QTRY_VERIFY2_WITH_TIMEOUT(topmostAt(onScreen, m_window->winId()),
            qPrintable(QStringLiteral("the panel's Cancel at %1,%2 lies under another window (the equalizer at %3)")
                           .arg(onScreen.x())
                           .arg(onScreen.y())
                           .arg(xwindow(eq->winId()).text())),
            tltest::kLongWaitMs);

        QVERIFY(QMetaObject::invokeMethod(shell, "close"));
        QTRY_VERIFY_WITH_TIMEOUT(eq->isVisible(), tltest::kLongWaitMs);
        const XWindow eqAfter = settledXWindow(eq->winId());
        QVERIFY2(eqAfter.content == eqBefore.content && eqAfter.frame == eqBefore.frame,
            qPrintable(QStringLiteral("the equalizer came back at %1, it was at %2").arg(eqAfter.text(), eqBefore.text())));
        eq->hide();
    }

    // Every opening of the rip window is framed, its frame inside the work area; a message that
    // needs more lines grows it downward without moving it.
    void ripWindowOpensFramedAndKeepsItsPlace()
    {
        QObject* controller = child(QStringLiteral("m_dlg"));
        QObject* shell = child(QStringLiteral("dlgobj"));
        QVERIFY(controller && shell);
        const QRect room = workArea();
        QVERIFY2(room.isValid(), "the window manager announces no work area");
        for (int opening = 1; opening <= 20; ++opening) {
            const QString what = QStringLiteral("opening %1").arg(opening);
            RootWatch watch(m_desktop->display().toLatin1());
            QVERIFY2(watch.ok(), "the root window cannot be watched");
            QVERIFY(QMetaObject::invokeMethod(controller, "openDialog"));
            QTRY_VERIFY_WITH_TIMEOUT(shell->property("item").value<QObject*>(), tltest::kLongWaitMs);
            auto* content = m_window->rootObject()->findChild<QQuickItem*>(QStringLiteral("ripContent"));
            QVERIFY(content);
            QTRY_VERIFY_WITH_TIMEOUT(content->window() && content->window() != m_window->quickWindow()
                                         && content->window()->isExposed(),
                tltest::kLongWaitMs);
            QQuickWindow* window = content->window();
            const XWindow opened = settledXWindow(window->winId());
            QVERIFY2(opened.frame.size() == 4 && opened.frame[2] > 0,
                qPrintable(what + ": the rip window has no title bar: " + opened.text()));
            QVERIFY2(room.contains(opened.outer()),
                qPrintable(what + QStringLiteral(": the rip window %1 leaves the work area %2,%3 %4x%5")
                                      .arg(opened.text())
                                      .arg(room.x())
                                      .arg(room.y())
                                      .arg(room.width())
                                      .arg(room.height())));
            // Nor did it show anywhere else on its way there: it shows at one place, growing
            // downward as its rows are laid out (a window placed only once mapped showed first
            // where the window manager put it, then at the screen's top).
            const QList<QRect> places = watch.shownPlacesOfFrameAround(xcb_window_t(window->winId()));
            QStringList placesText;
            for (const QRect& place : places)
                placesText << rectText(place);
            QVERIFY2(!places.isEmpty() && std::all_of(places.cbegin(), places.cend(), [&](const QRect& place) {
                return room.contains(place) && place.topLeft() == places.first().topLeft();
            }),
                qPrintable(what + QStringLiteral(": the rip window's frame showed at %1 (the work area %2)")
                                      .arg(placesText.join(QStringLiteral(", ")), rectText(room))));
            if (opening == 2 || opening == 3) {
                // A message of two lines, then back to one. (Not on the first opening: the
                // window's controls lay themselves out only once it shows, so it opens lower
                // than centred; a window grown past the work area's bottom moves up to stay in.)
                auto* message = content->findChild<QObject*>(QStringLiteral("m_text_message"));
                QVERIFY(message);
                const QString before = message->property("text").toString();
                message->setProperty("text", QStringLiteral("Ripping track 3 of 12\nto Track 03.mp3"));
                QTRY_VERIFY_WITH_TIMEOUT(xwindow(window->winId()).content.height() > opened.content.height(),
                    tltest::kLongWaitMs);
                const XWindow grown = settledXWindow(window->winId());
                QVERIFY2(grown.content.topLeft() == opened.content.topLeft() && room.contains(grown.outer()),
                    qPrintable(what + QStringLiteral(": the message moved the window from %1 to %2")
                                          .arg(opened.text(), grown.text())));
                message->setProperty("text", before);
                QTRY_VERIFY_WITH_TIMEOUT(xwindow(window->winId()).content.height() < grown.content.height(),
                    tltest::kLongWaitMs);
                const XWindow shrunk = settledXWindow(window->winId());
                QVERIFY2(shrunk.content.topLeft() == opened.content.topLeft(),
                    qPrintable(what + QStringLiteral(": a shorter message moved the window from %1 to %2")
                                          .arg(opened.text(), shrunk.text())));
            }
            if (opening == 4) {
                // The window system puts the window at the screen's top, its title bar above the
                // screen (as a late report of the place it had before it was placed can): it comes
                // back framed inside the work area.
                QSignalSpy reported(window, &QWindow::yChanged);
                m_desktop->run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(window->winId()),
                                                           QString::number(opened.content.x()), QStringLiteral("0")});
                QTRY_VERIFY_WITH_TIMEOUT(std::any_of(reported.cbegin(), reported.cend(),
                                             [](const QList<QVariant>& args) { return args.at(0).toInt() == 0; }),
                    tltest::kLongWaitMs);
                const XWindow back = settledXWindow(window->winId());
                QVERIFY2(back.frame.size() == 4 && back.frame[2] > 0 && room.contains(back.outer()),
                    qPrintable(what + QStringLiteral(": put at the screen's top, the rip window stays at %1 outside the "
                                                     "work area %2,%3 %4x%5")
                                          .arg(back.text())
                                          .arg(room.x())
                                          .arg(room.y())
                                          .arg(room.width())
                                          .arg(room.height())));
            }
            QVERIFY(QMetaObject::invokeMethod(shell, "close"));
            QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), tltest::kLongWaitMs);
        }
    }

    // Last: the view taken down while a progress panel shows, as quitting does then.
    void closingWithAPanelShownLeavesNoError()
    {
        QObject* shell = child(QStringLiteral("nativeFormatBuilderDlg"));
        QVERIFY(shell);
        QVERIFY(QMetaObject::invokeMethod(shell, "open"));
        auto* panel = qobject_cast<QQuickItem*>(shell->property("item").value<QObject*>());
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), tltest::kLongWaitMs);
        g_messages.clear();
        g_previous = qInstallMessageHandler(recordMessage);
        ApplicationStartup::shutdown();
        m_window.reset();
        qInstallMessageHandler(g_previous);
        const QStringList errors = g_messages.filter(QRegularExpression(QStringLiteral("\\.qml:\\d+|TypeError|ReferenceError")));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));
    }
};

// The test runs on a desktop of its own (an X server of 1366x768 and a window manager that no
// other test shares).
int main(int argc, char** argv)
{
    return tltest::runOnPrivateDesktop<TestWindowsOnDesktop>(argc, argv, QSize(1366, 768));
}
#include "tst_windowsondesktop.moc"
