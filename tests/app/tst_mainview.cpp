// SPDX-License-Identifier: GPL-3.0-or-later
#include "program/applicationstartup.h"
#include "base/cglobals.h"
#include "base/loghandler.h"
#include "app/ui/cdefaultfilelocationsdlg.h"
#include "app/ui/quickwidget.h"
#include "conversion/ui/nativeformatbuilder.h"
#include "player/cmediasource.h"
#include "player/playbackengine.h"
#include "player/ui/playcontroller.h"
#include "player/ui/undoredo.h"

#include "dialoganswerer.h"
#include "testenv.h"
#include "waits.h"

#include <algorithm>
#include <functional>

#include <QAbstractButton>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QQuickItemGrabResult>
#include <QQuickWidget>
#include <QToolTip>
#include <QLineEdit>
#include <QDialog>
#include <QProcess>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QQmlListReference>
#include <QQuickItem>
#include <QScreen>
#include <QSettings>

namespace {

// Every message while the view runs, to check what the receivers did and in which order.
QStringList g_messages;
QtMessageHandler g_previous = nullptr;
void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_messages << message;
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

// Stands in for the dialogs the menu bar and the shortcuts open (the real ones are modal), and
// records each call among the messages so its order shows.
class DialogRecorder : public QObject
{
    Q_OBJECT
public:
    explicit DialogRecorder(const QString& name)
        : m_name(name)
    { }
    Q_INVOKABLE void openDialog() { g_messages << m_name + QStringLiteral("::openDialog"); }
    Q_INVOKABLE void openDialog(int kind) { g_messages << m_name + QStringLiteral("::openDialog %1").arg(kind); }

private:
    QString m_name;
};

// Stands in for the conversion controller under the menu bar: records the songs it is asked to open.
class OpenRecorder : public QObject
{
    Q_OBJECT
public:
    QStringList paths;
    Q_INVOKABLE bool openMedia(const QString& path)
    {
        paths << path;
        return false;
    }
};

// Receives the URLs the player opens (help pages, the log folder) instead of the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// Counts the activations of a window by the window system.
class ActivationCounter : public QObject
{
public:
    explicit ActivationCounter(QWidget* window)
        : m_window(window)
    {
        window->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::WindowActivate)
            ++count;
        return false;
    }

private:
    QWidget* m_window;
};

// The main view loaded from the resources, with its real receivers: the root's own handler,
// the main window and the player.
class TestMainView : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QuickWidget> m_window;
    QObject* m_root = nullptr;
    UrlCatcher m_urls;
    DialogRecorder m_openMedia {QStringLiteral("OpenMediaDialog")};
    DialogRecorder m_export {QStringLiteral("ExportMediaDialog")};
    DialogRecorder m_rip {QStringLiteral("RipDialog")};
    // The menu bar's own dialog objects, which the recorders above stand in for.
    QObject* m_realOpenMedia = nullptr;
    QObject* m_realExport = nullptr;
    QObject* m_realRip = nullptr;

    static QSettings& store() { return *CGlobals::getInstance().settings; }

    // The menu bar's top items: the delegates of its row, found through the item tree.
    QList<QQuickItem*> topItems()
    {
        QList<QQuickItem*> items;
        auto* row = m_root->findChild<QQuickItem*>(QStringLiteral("rowTopMenu"));
        for (QQuickItem* child : row->childItems())
            if (child->objectName().startsWith(QLatin1String("topMenuItem_")))
                items << child;
        return items;
    }
    QQuickItem* topItem(const QString& title)
    {
        for (QQuickItem* item : topItems())
            if (item->objectName() == QStringLiteral("topMenuItem_") + title)
                return item;
        return nullptr;
    }
    // The menu item with this text, searched in every popup menu of the bar.
    QObject* menuItem(const QString& text)
    {
        for (QQuickItem* top : topItems()) {
            QQmlListReference items(top->property("menu").value<QObject*>(), "items");
            for (int i = 0; i < items.count(); ++i)
                if (items.at(i)->property("text").toString() == text)
                    return items.at(i);
        }
        return nullptr;
    }
    // The title of the file dialog the player answers a playlist command with; empty for the
    // commands that open none.
    static QString playerDialogTitle(const QString& element)
    {
        const QString command = element.section(QLatin1Char('|'), 0, 0);
        if (command == QLatin1String("Menu_create_play_list"))
            return QStringLiteral("Create Play List");
        if (command == QLatin1String("Menu_import_play_list"))
            return QStringLiteral("Select Source File...");
        if (command == QLatin1String("Menu_open_play_list") || command == QLatin1String("Menu_edit_play_list")
            || command == QLatin1String("Menu_delete_play_list"))
            return QStringLiteral("Open Play List");
        return QString();
    }
    void emitElement(const QString& name, const QVariant& param = QStringLiteral("clicked"))
    {
        QMetaObject::invokeMethod(m_root, "uiElementUsed", Q_ARG(QString, name), Q_ARG(QVariant, param));
    }
    QStringList elementsOf(const QSignalSpy& spy)
    {
        QStringList names;
        for (const QList<QVariant>& args : spy)
            names << args.at(0).toString() + QLatin1Char('|') + args.at(1).toString();
        return names;
    }

    // The item and all its descendants.
    static void allItems(QQuickItem* item, QList<QQuickItem*>& out)
    {
        out << item;
        for (QQuickItem* child : item->childItems())
            allItems(child, out);
    }

    // The topmost item at a scene point, in drawing order (z, then the order of the children),
    // among the visible items that draw something (drawing) or take a left press (!drawing).
    // A clipping item hides its children outside itself, as it does on the screen.
    // The item a layer effect (a shadow) draws; null for any other item.
    // (The effect is a graphical effect item, or a shader within one, whose source is the
    // item or the layer's texture of it.)
    static QQuickItem* layeredItem(const QQuickItem* effect)
    {
        int depth = 0;
        for (const QQuickItem* e = effect; e && depth < 3; e = e->parentItem(), ++depth) {
            const QVariant source = e->property("source");
            auto* layer = source.canConvert<QObject*>() ? source.value<QObject*>() : nullptr;
            if (!layer || layer == e)
                continue;
            if (auto* item = qobject_cast<QQuickItem*>(layer->property("sourceItem").value<QObject*>()))
                return item;
            if (auto* item = qobject_cast<QQuickItem*>(layer))
                return item; // a glow or shadow of an item itself
        }
        return nullptr;
    }
    static bool effectivelyVisible(const QQuickItem* item)
    {
        for (const QQuickItem* p = item; p; p = p->parentItem())
            if (!p->isVisible() || p->opacity() <= 0.0)
                return false;
        return true;
    }
    static QQuickItem* topmostAt(QQuickItem* item, const QPointF& scenePos, bool drawing)
    {
        if (!item->isVisible() || item->opacity() <= 0.0 || (!drawing && !item->isEnabled()))
            return nullptr;
        // A shadow or glow draws next to its item (a few pixels off it, fading) and nothing for
        // a hidden item; the rest of the effect's box is transparent.
        if (drawing) {
            if (const QQuickItem* layered = layeredItem(item)) {
                const QRectF shadowed = layered->mapRectToScene(QRectF(0, 0, layered->width(), layered->height()));
                if (!effectivelyVisible(layered) || !shadowed.adjusted(-8, -8, 8, 8).contains(scenePos))
                    return nullptr;
            }
        }
        const bool inside = item->contains(item->mapFromScene(scenePos));
        if (item->clip() && !inside)
            return nullptr;
        QList<QQuickItem*> children = item->childItems();
        std::stable_sort(
            children.begin(), children.end(), [](const QQuickItem* a, const QQuickItem* b) { return a->z() < b->z(); });
        for (auto it = children.crbegin(); it != children.crend(); ++it)
            if (QQuickItem* hit = topmostAt(*it, scenePos, drawing))
                return hit;
        const bool takes = drawing ? bool(item->flags() & QQuickItem::ItemHasContents)
                                   : bool(item->acceptedMouseButtons() & Qt::LeftButton);
        return inside && takes ? item : nullptr;
    }
    static QString describe(const QQuickItem* item)
    {
        if (!item)
            return QStringLiteral("nothing");
        return QStringLiteral("%1 \"%2\"").arg(QLatin1String(item->metaObject()->className()), item->objectName());
    }
    // The item and the named items it lies in, innermost first.
    static QString describePath(const QQuickItem* item)
    {
        QString path = describe(item);
        for (const QQuickItem* p = item ? item->parentItem() : nullptr; p; p = p->parentItem())
            if (!p->objectName().isEmpty())
                path += QStringLiteral(" in \"%1\"").arg(p->objectName());
        return path;
    }
    static QString text(const QRectF& r)
    {
        return QStringLiteral("(%1, %2) %3 x %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    // Why a user could not see or reach the control at its centre; empty when they can.
    QString unreachable(QQuickItem* control)
    {
        if (!control)
            return QStringLiteral("no such item");
        for (QQuickItem* p = control; p; p = p->parentItem())
            if (!p->isVisible() || p->opacity() <= 0.0)
                return QStringLiteral("hidden by ") + describe(p);
        const QRectF rect = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        const QRectF window(0, 0, m_window->width(), m_window->height());
        if (rect.isEmpty() || !window.contains(rect))
            return QStringLiteral("%1 lies outside the window %2").arg(text(rect), text(window));
        for (QQuickItem* p = control->parentItem(); p; p = p->parentItem())
            if (p->clip() && !p->mapRectToScene(QRectF(0, 0, p->width(), p->height())).contains(rect.center()))
                return QStringLiteral("its centre is cut off by ") + describe(p);
        auto* root = qobject_cast<QQuickItem*>(m_root);
        for (bool drawing : {true, false}) {
            QQuickItem* hit = topmostAt(root, rect.center(), drawing);
            if (hit != control && !control->isAncestorOf(hit))
                return QStringLiteral("the topmost item %1 at its centre is %2")
                    .arg(drawing ? "drawn" : "taking the press", describe(hit));
        }
        return QString();
    }
    // The first of the interface's labels whose text starts with this.
    QQuickItem* labelStartingWith(const QString& prefix)
    {
        QList<QQuickItem*> items;
        allItems(qobject_cast<QQuickItem*>(m_root), items);
        for (QQuickItem* i : items)
            if (i->property("colorPressed").isValid() && i->property("text").toString().startsWith(prefix))
                return i;
        return nullptr;
    }
    // The pixels within rect that differ between two pictures of the window.
    static int differingPixels(const QImage& a, const QImage& b, const QRect& rect)
    {
        int count = 0;
        const QRect r = rect & a.rect() & b.rect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y))
                    ++count;
        return count;
    }
    // The window's picture after a frame rendered from now on.
    QImage renderedFrame()
    {
        QQuickWindow* window = m_window->quickWindow();
        QSignalSpy rendered(window, &QQuickWindow::afterRendering);
        window->update();
        if (!rendered.wait(tltest::kLongWaitMs))
            return QImage();
        return m_window->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }
    // The checkable button in the HQ/EHQ switch labelled text.
    QQuickItem* qualityButton(const QString& text)
    {
        auto* sw = m_root->findChild<QQuickItem*>(QStringLiteral("ehqHqSwitch"));
        if (!sw)
            return nullptr;
        for (QQuickItem* child : sw->childItems()) {
            auto* label = child->property("foreground").value<QObject*>();
            if (label && label->property("text").toString() == text)
                return child;
        }
        return nullptr;
    }
    void clickCentre(QQuickItem* item)
    {
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, centre);
    }


    // The name a run's screenshots start with: the backend and the GUI scale.
    static QString backendName()
    {
        return qgetenv("QT_QUICK_BACKEND") == "software" ? QStringLiteral("software") : QStringLiteral("opengl");
    }
    // Saves a picture as <build>/screenshots/<backend>-<scale>-<name>.png for people to look at.
    static void saveScreenshot(const QImage& picture, const QString& scale, const QString& name)
    {
        const QString dir = QStringLiteral(TL_SCREENSHOT_DIR);
        QVERIFY2(QDir().mkpath(dir), qPrintable(dir));
        const QString path = QStringLiteral("%1/%2-%3-%4.png").arg(dir, backendName(), scale, name);
        QVERIFY2(picture.save(path), qPrintable(QStringLiteral("cannot write ") + path));
    }

    // Whether the item is a layer's effect drawn for one of the control's items (a shadow): on
    // the screen it is the control's own picture.
    static bool drawsFor(const QQuickItem* hit, const QQuickItem* control)
    {
        if (!hit)
            return false;
        if (hit == control || control->isAncestorOf(hit))
            return true;
        const QQuickItem* layered = layeredItem(hit);
        return layered && (layered == control || control->isAncestorOf(layered));
    }

    // The controls a user can press in the view: the visual items that hold (or are) a
    // visible, enabled item taking the left button, as the user sees them (a mouse area that
    // fills its parent stands for that parent).
    static QList<QQuickItem*> pressableControls(QQuickItem* root)
    {
        QList<QQuickItem*> all;
        allItems(root, all);
        QList<QQuickItem*> controls;
        for (QQuickItem* item : all) {
            // Texts take the left button only for the links they might hold.
            if (!(item->acceptedMouseButtons() & Qt::LeftButton) || item->width() <= 0 || item->height() <= 0
                || item->metaObject()->indexOfProperty("font") >= 0)
                continue;
            bool shown = true;
            for (QQuickItem* p = item; p && shown; p = p->parentItem())
                shown = p->isVisible() && p->isEnabled() && p->opacity() > 0.0;
            if (!shown)
                continue;
            QQuickItem* control = item;
            QQuickItem* parent = item->parentItem();
            if (!(item->flags() & QQuickItem::ItemHasContents) && parent && qFuzzyCompare(item->width(), parent->width())
                && qFuzzyCompare(item->height(), parent->height()) && item->position().isNull())
                control = parent;
            // A press area inside a control belongs to it: the outermost control type counts.
            for (QQuickItem* p = control->parentItem(); p; p = p->parentItem())
                if (QByteArray(p->metaObject()->className()).contains("_QMLTYPE_")
                    && (p->property("checkable").isValid() || p->property("maximumValue").isValid()))
                    control = p;
            if (!controls.contains(control))
                controls << control;
        }
        return controls;
    }
    // The share of a picture's pixels that stand apart from its commonest colour (its
    // background, transparent or not) by a clear step in grey or in opacity. A blank or
    // uniform picture, or a dot in an empty square, has next to none.
    static double inkShare(const QImage& picture)
    {
        if (picture.isNull() || picture.width() * picture.height() == 0)
            return 0.0;
        const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
        QHash<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ++counts[image.pixel(x, y)];
        QRgb background = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                background = it.key();
            }
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qAbs(qGray(p) * qAlpha(p) / 255 - qGray(background) * qAlpha(background) / 255) >= 40
                    || qAbs(qAlpha(p) - qAlpha(background)) >= 96)
                    ++ink;
            }
        return double(ink) / (image.width() * image.height());
    }
    // An icon worth the name covers at least this share of its picture.
    static constexpr double kIconInk = 0.06;
    // The picture an Image item shows, drawn from its file at the item's size.
    static QImage imageOf(const QQuickItem* image)
    {
        const QUrl url = image->property("source").toUrl();
        const QString path = url.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + url.path() : url.toLocalFile();
        QImageReader reader(path);
        const QSize size = QSizeF(image->width(), image->height()).toSize().expandedTo(QSize(1, 1));
        if (reader.supportsOption(QImageIOHandler::ScaledSize))
            reader.setScaledSize(size);
        return reader.read();
    }
    // What the control shows a user: the first text, or else the first loaded image within it
    // that draws a real icon (not a blank, uniform or dot placeholder), or else its own frame;
    // empty when it shows none of these. A placeholder image it shows is named in why.
    static QString shownContent(QQuickItem* control, QString* why = nullptr)
    {
        QList<QQuickItem*> items;
        allItems(control, items);
        QString image;
        QString placeholder;
        QString frame;
        for (QQuickItem* i : items) {
            bool shown = true;
            for (QQuickItem* p = i; p && p != control && shown; p = p->parentItem())
                shown = p->isVisible() && p->opacity() > 0.0;
            if (!shown || i->width() <= 0 || i->height() <= 0)
                continue;
            const QString t = i->property("text").toString();
            if (i->metaObject()->indexOfProperty("font") >= 0 && !t.trimmed().isEmpty())
                return QStringLiteral("text \"%1\"").arg(t);
            // A control that is itself drawn as a frame (a border of some width and colour)
            // shows that frame.
            if (const QObject* border = i == control ? i->property("border").value<QObject*>() : nullptr) {
                if (border->property("width").toReal() >= 1
                    && border->property("color").value<QColor>().alpha() > 0)
                    frame = QStringLiteral("frame %1").arg(border->property("color").value<QColor>().name());
            }
            // An Image that loaded (status Ready) a picture of some size, which draws an icon.
            if (image.isEmpty() && i->metaObject()->indexOfProperty("sourceSize") >= 0
                && i->property("status").toInt() == 1 && !i->property("source").toUrl().isEmpty()) {
                const QString source = i->property("source").toUrl().toString();
                const double ink = inkShare(imageOf(i));
                if (ink >= kIconInk)
                    image = QStringLiteral("image %1").arg(source);
                else if (placeholder.isEmpty())
                    placeholder = QStringLiteral("%1 covers %2 % of its picture, expected at least %3 %")
                                      .arg(source)
                                      .arg(ink * 100, 0, 'f', 1)
                                      .arg(kIconInk * 100);
            }
        }
        if (why)
            *why = placeholder;
        return image.isEmpty() ? frame : image;
    }
    // The controls that show a value rather than a label: sliders, the seek bar, the
    // waveform strips and the panels' drag edges.
    static bool showsAValue(QQuickItem* control)
    {
        if (control->property("maximumValue").isValid() || control->property("stepSize").isValid())
            return true;
        // A list or a scrolled area shows what it holds, which may be nothing yet: the
        // flickable itself, or a scroll view's own press area just within it.
        int depth = 0;
        for (const QQuickItem* p = control; p && depth < 3; p = p->parentItem(), ++depth)
            if (p->inherits("QQuickFlickable") || p->property("flickableItem").isValid())
                return true;
        for (QQuickItem* p = control; p; p = p->parentItem()) {
            const QString name = p->objectName();
            if (name == QLatin1String("seekBarCtrl") || name == QLatin1String("playbackInicatorCtrl")
                || name.startsWith(QLatin1String("waveform")) || name == QLatin1String("volumeBalance"))
                return true;
        }
        // A panel's background (its drag edge) is pressed at its border, not at its centre.
        for (QQuickItem* p = control->parentItem(); p; p = p->parentItem())
            if (p->property("background").value<QObject*>() == control)
                return true;
        return false;
    }
    // Whether the control lies in a list or scrolled area that shows not even its centre now.
    static bool scrolledOut(const QQuickItem* control, const QRectF& rect)
    {
        bool inList = false;
        for (const QQuickItem* p = control->parentItem(); p && !inList; p = p->parentItem())
            inList = p->inherits("QQuickFlickable");
        if (!inList)
            return false;
        for (const QQuickItem* p = control->parentItem(); p; p = p->parentItem())
            if (p->clip() && !p->mapRectToScene(QRectF(0, 0, p->width(), p->height())).contains(rect.center()))
                return true;
        return false;
    }
    // Every problem a user meets with the view's controls: each must lie inside the window,
    // be the topmost item drawn and taking the press at its centre, and show a text or an icon.
    QStringList controlProblems()
    {
        return controlProblems(qobject_cast<QQuickItem*>(m_root), QRectF(0, 0, m_window->width(), m_window->height()));
    }
    // The same for the items under root, shown in a window of that size.
    static QStringList controlProblems(QQuickItem* root, const QRectF& window)
    {
        QStringList problems;
        for (QQuickItem* control : pressableControls(root)) {
            const QString name = describePath(control);
            const QRectF rect = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
            // A list's entry scrolled out of its view is not shown; the user scrolls to it.
            if (scrolledOut(control, rect))
                continue;
            if (!window.contains(rect.adjusted(0.5, 0.5, -0.5, -0.5))) {
                problems << QStringLiteral("%1 %2 lies outside the window %3").arg(name, text(rect), text(window));
                continue;
            }
            QString cut;
            for (QQuickItem* p = control->parentItem(); p && cut.isEmpty(); p = p->parentItem())
                if (p->clip() && !p->mapRectToScene(QRectF(0, 0, p->width(), p->height())).contains(rect.center()))
                    cut = describe(p);
            if (!cut.isEmpty()) {
                problems << QStringLiteral("%1: centre cut off by %2").arg(name, cut);
                continue;
            }
            QQuickItem* pressed = topmostAt(root, rect.center(), false);
            if (!drawsFor(pressed, control) && !(pressed && pressed->isAncestorOf(control)))
                problems << QStringLiteral("%1: a press at its centre goes to %2").arg(name, describePath(pressed));
            // A slider, and a button that shows no text, say in a tooltip what they do.
            // (A slider, not a progress or scroll bar: it is dragged to a value.)
            const bool slider
                = control->property("maximumValue").isValid() && control->property("updateValueWhileDragging").isValid();
            const bool button = control->property("checkable").isValid() && !slider;
            bool labelled = false;
            if (button) {
                QList<QQuickItem*> inside;
                allItems(control, inside);
                for (QQuickItem* i : inside)
                    labelled = labelled
                        || (i->metaObject()->indexOfProperty("font") >= 0 && i->isVisible()
                            && !i->property("text").toString().trimmed().isEmpty());
            }
            if ((slider || (button && !labelled)) && control->property("tooltip").toString().trimmed().isEmpty())
                problems << QStringLiteral("%1 %2 shows no text and has no tooltip").arg(name, text(rect));
            if (!showsAValue(control)) {
                QQuickItem* drawn = topmostAt(root, rect.center(), true);
                if (!drawsFor(drawn, control) && !(drawn && drawn->isAncestorOf(control)))
                    problems << QStringLiteral("%1 %2: covered by %3 %4%5")
                                    .arg(name, text(rect), describePath(drawn),
                                        drawn ? text(drawn->mapRectToScene(QRectF(0, 0, drawn->width(), drawn->height())))
                                              : QString(),
                                        drawn && layeredItem(drawn)
                                            ? QStringLiteral(", the shadow of ") + describePath(layeredItem(drawn))
                                            : QString());
                QString placeholder;
                if (shownContent(control, &placeholder).isEmpty())
                    problems << QStringLiteral("%1 %2 shows neither text nor icon%3")
                                    .arg(name, text(rect),
                                        placeholder.isEmpty() ? QString() : QStringLiteral(": ") + placeholder);
            }
        }
        return problems;
    }
    // The same for a widget dialog: every visible button, label, field and list lies inside
    // it, is the widget found at its centre and shows a text or an icon (fields may be empty).
    static QStringList widgetProblems(QWidget* dialog)
    {
        QStringList problems;
        const QRect inside = dialog->rect();
        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(dialog) || w->isWindow())
                continue;
            const bool button = qobject_cast<QAbstractButton*>(w);
            const bool label = qobject_cast<QLabel*>(w);
            const bool field = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w);
            if (!button && !label && !field)
                continue;
            if (qobject_cast<QLineEdit*>(w) && qobject_cast<QComboBox*>(w->parentWidget()))
                continue; // a combo box's own editor
            const QString name = QStringLiteral("%1 \"%2\"").arg(QLatin1String(w->metaObject()->className()),
                w->objectName());
            const QRect rect(w->mapTo(dialog, QPoint(0, 0)), w->size());
            if (!inside.contains(rect)) {
                problems << QStringLiteral("%1 %2 lies outside the dialog %3")
                                .arg(name, text(rect), text(inside));
                continue;
            }
            QWidget* at = dialog->childAt(rect.center());
            if (at != w && !w->isAncestorOf(at))
                problems << QStringLiteral("%1: its centre shows %2").arg(name,
                    at ? QLatin1String(at->metaObject()->className()) + QLatin1Char(' ') + at->objectName()
                       : QStringLiteral("nothing"));
            QString shown;
            if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                if (!b->text().isEmpty())
                    shown = QStringLiteral("x");
                else if (!b->icon().isNull())
                    shown = inkShare(b->icon().pixmap(b->iconSize()).toImage()) >= kIconInk ? QStringLiteral("x")
                                                                                             : QString();
                else {
                    // A button that draws its picture itself: the middle of it, where a
                    // plain button shows only its face.
                    const QRect r = b->rect();
                    const QRect middle = r.adjusted(r.width() / 5, r.height() / 5, -r.width() / 5, -r.height() / 5);
                    shown = inkShare(b->grab(middle).toImage()) >= kIconInk ? QStringLiteral("x") : QString();
                }
            }
            else if (auto* l = qobject_cast<QLabel*>(w))
                shown = l->text().isEmpty() && l->pixmap(Qt::ReturnByValue).isNull() ? QString() : QStringLiteral("x");
            else
                shown = QStringLiteral("x");
            if (shown.isEmpty())
                problems << name + QStringLiteral(" shows neither text nor icon");
        }
        return problems;
    }
    // Gives the menu bar its own dialogs, or the recorders that stand in for them.
    void useRealDialogs(bool real)
    {
        QQuickItem* menuBar = m_root->findChild<QQuickItem*>(QStringLiteral("rowTopMenu"))->parentItem();
        menuBar->setProperty("openMediaDialog", QVariant::fromValue<QObject*>(real ? m_realOpenMedia : &m_openMedia));
        menuBar->setProperty("exportDialog", QVariant::fromValue<QObject*>(real ? m_realExport : &m_export));
        menuBar->setProperty("ripDialog", QVariant::fromValue<QObject*>(real ? m_realRip : &m_rip));
    }
    // The shown top-level widget of that class, or null.
    static QWidget* shownWindow(const char* className)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits(className))
                return w;
        return nullptr;
    }
    // The window after it has drawn a few frames from now on: what the user sees once its
    // layout has settled. False when it draws none.
    static bool settled(QQuickWindow* window)
    {
        for (int i = 0; i < 3; ++i) {
            QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
            window->update();
            if (!swapped.wait(tltest::kLongWaitMs))
                return false;
        }
        return true;
    }
    // What a window of its own shows. The software backend cannot read a second window back
    // on the test platform; there its scene is drawn into a picture instead.
    static QImage pictureOf(QQuickWindow* window)
    {
        QImage picture = window->grabWindow();
        if (!picture.isNull())
            return picture;
        QSharedPointer<QQuickItemGrabResult> grab = window->contentItem()->grabToImage();
        if (!grab)
            return QImage();
        QSignalSpy ready(grab.data(), &QQuickItemGrabResult::ready);
        if (!ready.wait(tltest::kLongWaitMs))
            return QImage();
        return grab->image();
    }
    // The rip window's drawing root, once the menu opened it; null when it did not show. (Its
    // first opening builds it in the background.)
    QQuickItem* ripWindowContent()
    {
        QQuickItem* content = nullptr;
        const auto shown = [&] {
            content = m_root->findChild<QQuickItem*>(QStringLiteral("ripContent"));
            return content && content->window() && content->window()->isVisible()
                && content->window() != m_window->quickWindow();
        };
        return QTest::qWaitFor(shown, tltest::kLongWaitMs) ? content : nullptr;
    }

    // Sets the GUI scale and gives the window its full size at that scale, whatever the
    // screen (the test platform's screen may be smaller than the window).
    void showAtScale(float scale)
    {
        m_window->setMaximumHeight(QWIDGETSIZE_MAX);
        CDefaultFileLocationsDlg::setScaleFactor(scale);
        m_window->resize(static_cast<int>(1200 * scale), static_cast<int>(940 * scale));
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Tunelance"));
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_urls, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
        g_previous = qInstallMessageHandler(recordMessage);
        // What the no-sound device plays goes to this file too.
        qputenv("TUNELANCE_CAPTURE_WAV", QFile::encodeName(tltest::freshDir(QStringLiteral("capture")) + "/play.wav"));
        m_window = ApplicationStartup::start({});
        QVERIFY(m_window);
        m_root = m_window->rootObject();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), tltest::kLongWaitMs));
        QQuickItem* menuBar = m_root->findChild<QQuickItem*>(QStringLiteral("rowTopMenu"))->parentItem();
        m_realOpenMedia = menuBar->property("openMediaDialog").value<QObject*>();
        m_realExport = menuBar->property("exportDialog").value<QObject*>();
        m_realRip = menuBar->property("ripDialog").value<QObject*>();
        QVERIFY(m_realOpenMedia && m_realExport && m_realRip);
        useRealDialogs(false);
        // The conversion controller creates the player half a second after the view.
        QTRY_VERIFY_WITH_TIMEOUT(store().contains(QStringLiteral("app_logs")), tltest::kLongWaitMs);
    }
    void cleanupTestCase()
    {
        ApplicationStartup::shutdown();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        qInstallMessageHandler(g_previous);
        m_window.reset();
    }
    void init() { g_messages.clear(); }

    void loadsWithoutQmlErrorsOrWarnings()
    {
        QVERIFY(m_window->errors().isEmpty());
        for (const QString& m : g_messages)
            QVERIFY2(!m.contains(QLatin1String("qrc:/")), qPrintable(m));
    }

    void hostedObjectsAndRootDefaults()
    {
        for (const char* name :
            {"rowTopMenu", "m_palyListPanel", "m_nativeFmtBuildDlg", "nativeFormatBuilderDlg", "m_exportFmtBuildDlg",
                "exportFormatBuilderDlg", "dlgobj", "m_dlg", "m_fileSaveDlg", "m_qmlTimer", "m_panelVideoRactangle"})
            QVERIFY2(m_root->findChild<QObject*>(QLatin1String(name)), name);
        QVERIFY(qobject_cast<NativeFormatBuilder*>(m_root->findChild<QObject*>("m_nativeFmtBuildDlg")));
        QObject* fileSave = m_root->findChild<QObject*>("m_fileSaveDlg");
        QCOMPARE(fileSave->property("title").toString(), QStringLiteral("Export Song As"));
        QCOMPARE(fileSave->property("filename").toString(), QStringLiteral("MUSIC02.dat"));
        QCOMPARE(m_root->findChild<QQuickItem*>("m_palyListPanel")->isVisible(), false);
        QCOMPARE(m_root->property("uiVolumeValue").toDouble(), 50.0);
        QCOMPARE(m_root->property("uiPlayDuration").toDouble(), 300000.0);
        QCOMPARE(m_root->property("uiSongName").toString(), QStringLiteral("Song Name"));
        QCOMPARE(m_root->property("uiHqChecked").toBool(), true);
        QCOMPARE(m_root->property("width").toDouble(), static_cast<double>(m_window->width()));
        QCOMPARE(m_root->property("defScaleWin2").toDouble(), m_window->logicalDpiX() / 96.0);
        QVERIFY(m_root->property("screenWidth").toInt() > 0);

        // The level sliders start at the live preamps (0 dB reads 100), not at what the sliders
        // passed through while they were built.
        auto* balance = m_root->findChild<QQuickItem*>(QStringLiteral("volumeBalance"));
        QVERIFY(balance);
        QList<QObject*> sliders;
        for (QObject* o : balance->findChildren<QObject*>())
            if (o->metaObject()->indexOfProperty("tickmarksEnabled") >= 0)
                sliders << o;
        QCOMPARE(sliders.size(), 2);
        for (QObject* slider : sliders)
            QCOMPARE(slider->property("value").toDouble(), 100.0);
        QCOMPARE(m_root->property("uiLeftLevelValue").toDouble(), 100.0);
        QCOMPARE(m_root->property("uiRightLevelValue").toDouble(), 100.0);
    }

    // The windows nothing shows at start are not built at start: each is a light shell under its
    // name until its first use, and none of its controls exist yet. (Runs before any test opens
    // one of them.) Building it gives the window with the controls its controller looks up, once.
    void hiddenWindowsAreBuiltOnFirstUse_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("controls");
        QTest::newRow("rip window") << QStringLiteral("dlgobj")
                                    << QStringList {"ripContent", "m_comboDisk", "m_progressBar1", "m_text_message"};
        QTest::newRow("open-song progress")
            << QStringLiteral("nativeFormatBuilderDlg") << QStringList {"m_progressBar1", "m_text_message", "m_text_step"};
        QTest::newRow("export progress")
            << QStringLiteral("exportFormatBuilderDlg") << QStringList {"m_progressBar1", "m_text_message", "m_text_step"};
    }
    void hiddenWindowsAreBuiltOnFirstUse()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, controls);
        QObject* shell = m_root->findChild<QObject*>(name);
        QVERIFY2(shell, qPrintable(name));
        QCOMPARE(shell->property("visible").toBool(), false);
        const QVariant before = shell->property("item");
        QVERIFY2(before.isValid(), qPrintable(name + QStringLiteral(" is not a shell built on first use")));
        QVERIFY2(!before.value<QObject*>(), qPrintable(name + QStringLiteral(" was built at start")));
        for (const QString& control : controls)
            QVERIFY2(!shell->findChild<QObject*>(control), qPrintable(name + QStringLiteral(" holds ") + control));

        QVariant built;
        QVERIFY(QMetaObject::invokeMethod(shell, "build", Q_RETURN_ARG(QVariant, built)));
        QObject* window = built.value<QObject*>();
        QVERIFY2(window, qPrintable(name + QStringLiteral(" built nothing")));
        QCOMPARE(shell->property("item").value<QObject*>(), window);
        QCOMPARE(window->property("visible").toBool(), false);
        // Found under the name too, as the tests and benches look controls up.
        for (const QString& control : controls)
            QVERIFY2(window->findChild<QObject*>(control) && shell->findChild<QObject*>(control),
                qPrintable(name + QStringLiteral(" lacks ") + control));
        QVariant again;
        QVERIFY(QMetaObject::invokeMethod(shell, "build", Q_RETURN_ARG(QVariant, again)));
        QCOMPARE(again.value<QObject*>(), window);
    }

    // The test runs on the backend its environment gives; softwareBackend() runs these checks
    // again in a child process on the software backend.
    void backendIsAsAsked()
    {
        const QSGRendererInterface::GraphicsApi api = m_window->quickWindow()->rendererInterface()->graphicsApi();
        qInfo("scene graph backend: %d, window %d x %d", int(api), m_window->width(), m_window->height());
        if (qgetenv("QT_QUICK_BACKEND") == "software")
            QCOMPARE(api, QSGRendererInterface::Software);
    }

    // The controls a user needs are shown, lie inside the window and are the topmost item
    // (drawn and taking the press) at their centres: nothing covers or clips them.
    void controlsAreReachable_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {"buttonStop", "buttonFastRewind", "buttonPlay", "buttonFastForward", "playLoopButton",
                 "seekBarCtrl", "playbackInicatorCtrl", "EqButton"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void controlsAreReachable()
    {
        QFETCH(QString, name);
        const QString problem = unreachable(m_root->findChild<QQuickItem*>(name));
        QVERIFY2(problem.isEmpty(), qPrintable(name + QStringLiteral(": ") + problem));
    }

    // The mute button shows what the output does. A move of the volume slider plays the new
    // volume at once, muted or not, so a move while muted turns the button off with the mute.
    void muteButtonFollowsTheSound()
    {
        PlaybackEngine* engine = PlayController::getInstance()->engine();
        auto* mute = m_root->findChild<QQuickItem*>(QStringLiteral("muteButton"));
        auto* slider = m_root->findChild<QQuickItem*>(QStringLiteral("volumeSlider"));
        QVERIFY(engine && mute && slider);
        const double volumeBefore = m_root->property("uiVolumeValue").toDouble();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get(), tltest::kLongWaitMs));
        QVERIFY(!mute->property("checked").toBool());
        clickCentre(mute);
        QTRY_VERIFY_WITH_TIMEOUT(mute->property("checked").toBool(), tltest::kLongWaitMs);
        QVERIFY(engine->isMuted());

        // A click at three quarters of the slider's length.
        QSignalSpy used(m_root, SIGNAL(uiElementUsed(QString, QVariant)));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier,
            slider->mapToScene(QPointF(slider->width() * 0.75, slider->height() / 2)).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(engine->volume() - volumeBefore) >= 10, tltest::kLongWaitMs);
        QCOMPARE(engine->volume(), m_root->property("uiVolumeValue").toDouble());
        QVERIFY2(!engine->isMuted(), "the volume moved and the output is still muted");
        QVERIFY2(!mute->property("checked").toBool(), "the output plays and the mute button shows muted");
        QCOMPARE(elementsOf(used).mid(0, 2),
            QStringList({QStringLiteral("Button_Mute|false"),
                QStringLiteral("Slider_Volume|") + QString::number(engine->volume())}));

        m_root->setProperty("uiVolumeValue", volumeBefore);
        QCOMPARE(engine->volume(), volumeBefore);
        QVERIFY(!engine->isMuted());
    }

    // The open-song progress is a panel of the view: its width follows the desktop's scale, its
    // bar and text heights too, and each time it shows it is centred in the view, whatever the
    // window's size against the screen's; a window resized while it shows keeps it centred.
    void openProgressPanelSizeAndPlace_data()
    {
        QTest::addColumn<double>("desktopScale");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("resized");
        QTest::newRow("1.0, full window") << 1.0 << QSize(1200, 940) << QSize(1000, 800);
        QTest::newRow("1.5, small window") << 1.5 << QSize(900, 500) << QSize(1100, 700);
        QTest::newRow("1.0, collapsed to the top") << 1.0 << QSize(1200, 300) << QSize(1200, 940);
    }
    void openProgressPanelSizeAndPlace()
    {
        QFETCH(double, desktopScale);
        QFETCH(QSize, window);
        QFETCH(QSize, resized);
        QObject* shell = m_root->findChild<QObject*>(QStringLiteral("nativeFormatBuilderDlg"));
        QVariant built;
        QVERIFY(QMetaObject::invokeMethod(shell, "build", Q_RETURN_ARG(QVariant, built)));
        auto* panel = qobject_cast<QQuickItem*>(built.value<QObject*>());
        QVERIFY(panel);
        auto* bar = panel->findChild<QQuickItem*>(QStringLiteral("m_progressBar1"));
        auto* message = panel->findChild<QQuickItem*>(QStringLiteral("m_text_message"));
        QVERIFY(bar && message);
        const QSize sizeBefore = m_window->size();
        const double scaleBefore = m_root->property("defScaleWin2").toDouble();
        struct Restore
        {
            std::function<void()> undo;
            ~Restore() { undo(); }
        } restore {[&] {
            QMetaObject::invokeMethod(shell, "close");
            m_root->setProperty("defScaleWin2", scaleBefore);
            m_window->resize(sizeBefore);
        }};
        m_root->setProperty("defScaleWin2", desktopScale);
        m_window->setMaximumHeight(QWIDGETSIZE_MAX);
        const auto placedIn = [&](const QSize& size) {
            m_window->resize(size);
            QTRY_COMPARE_WITH_TIMEOUT(QSizeF(m_root->property("width").toReal(), m_root->property("height").toReal()),
                QSizeF(size), tltest::kLongWaitMs);
            const QRectF r = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
            const QRectF view(0, 0, size.width(), size.height());
            QVERIFY2(view.contains(r), qPrintable(QStringLiteral("panel at %1 outside the view %2").arg(text(r), text(view))));
            QVERIFY2(qAbs(r.center().x() - view.center().x()) <= 1 && qAbs(r.center().y() - view.center().y()) <= 1,
                qPrintable(QStringLiteral("panel at %1 is not centred in the view %2").arg(text(r), text(view))));
        };
        m_window->resize(window);
        QVERIFY(QMetaObject::invokeMethod(shell, "open"));
        QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), tltest::kLongWaitMs);
        QCOMPARE(panel->width(), desktopScale * 400);
        QCOMPARE(bar->height(), qreal(int(desktopScale * 36)));
        QVERIFY(message->height() >= int(desktopScale * 26));
        placedIn(window);
        if (QTest::currentTestFailed())
            return;
        placedIn(resized);
    }

    void playButtonClickAnnouncesPlay()
    {
        auto* play = m_root->findChild<QQuickItem*>(QStringLiteral("buttonPlay"));
        QVERIFY(play);
        m_root->setProperty("uiPlayingState", QStringLiteral("stopped"));
        QSignalSpy spy(m_root, SIGNAL(uiElementUsed(QString, QVariant)));
        clickCentre(play);
        QCOMPARE(elementsOf(spy), QStringList(QStringLiteral("Button_Play|clicked")));
        m_root->setProperty("uiPlayingState", QStringLiteral("stopped"));
    }

    // Every label draws its text, whatever the backend: hiding the label changes the pixels
    // under it.
    void labelsDrawText_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("menu title") << "File";
        QTest::newRow("quality") << "HQ";
        QTest::newRow("key") << "KEY:";
        QTest::newRow("tempo") << "TEMPO:";
        QTest::newRow("play time") << "00:";
    }
    void labelsDrawText()
    {
        QFETCH(QString, prefix);
        QQuickItem* label = labelStartingWith(prefix);
        QVERIFY2(label, qPrintable(prefix));
        // Labels take no presses: the check is that the text is shown, inside the window, uncut.
        QString problem;
        for (QQuickItem* p = label; p && problem.isEmpty(); p = p->parentItem())
            if (!p->isVisible() || p->opacity() <= 0.0)
                problem = QStringLiteral("hidden by ") + describe(p);
        const QRect rect = label->mapRectToScene(QRectF(0, 0, label->width(), label->height())).toAlignedRect();
        if (problem.isEmpty() && (rect.isEmpty() || !QRect(0, 0, m_window->width(), m_window->height()).contains(rect)))
            problem = QStringLiteral("outside the window");
        for (QQuickItem* p = label->parentItem(); p && problem.isEmpty(); p = p->parentItem())
            if (p->clip() && !p->mapRectToScene(QRectF(0, 0, p->width(), p->height())).contains(rect))
                problem
                    = QStringLiteral("%1 cut off by %2 %3")
                          .arg(text(rect), describe(p), text(p->mapRectToScene(QRectF(0, 0, p->width(), p->height()))));
        QVERIFY2(problem.isEmpty(), qPrintable(prefix + QStringLiteral(": ") + problem));
        const QImage shown = renderedFrame();
        QVERIFY2(!shown.isNull(), "no frame rendered");
        label->setOpacity(0.0);
        const QImage hidden = renderedFrame();
        label->setOpacity(1.0);
        QVERIFY2(!hidden.isNull(), "no frame rendered");
        const int textPixels = differingPixels(shown, hidden, rect);
        QVERIFY2(textPixels >= 20,
            qPrintable(QStringLiteral("%1: %2 pixels of text in %3, expected at least 20")
                           .arg(prefix)
                           .arg(textPixels)
                           .arg(text(rect))));
    }

    // A click on the quality that is on changes nothing: no change to the player (which would
    // re-create the time stretch and record an undo step), no announcement.
    void clickOnTheActiveQualitySendsNothing()
    {
        QQuickItem* hq = qualityButton(QStringLiteral("HQ"));
        QQuickItem* ehq = qualityButton(QStringLiteral("EHQ"));
        QVERIFY(hq && ehq);
        auto* sw = m_root->findChild<QQuickItem*>(QStringLiteral("ehqHqSwitch"));
        QVERIFY2(unreachable(ehq).isEmpty(), qPrintable(unreachable(ehq)));
        struct Step
        {
            QQuickItem* button;
            int changes;
            QStringList elements;
            bool ehqOn;
        };
        // Starts with HQ on (the default).
        QCOMPARE(m_root->property("uiHqChecked").toBool(), true);
        const Step steps[] = {
            {hq, 0, {}, false},
            {ehq, 1, {"Button_Ehq|true", "Button_Hq|false"}, true},
            {ehq, 0, {}, true},
            {hq, 1, {"Button_Hq|true", "Button_Ehq|false"}, false},
            {hq, 0, {}, false},
        };
        int n = 0;
        for (const Step& step : steps) {
            QSignalSpy changed(sw, SIGNAL(qmlEhqHqChanged()));
            QSignalSpy used(m_root, SIGNAL(uiElementUsed(QString, QVariant)));
            const int undoSteps = UndoRedo::getInstance()->count();
            clickCentre(step.button);
            const QString where = QStringLiteral("click %1").arg(++n);
            QVERIFY2(changed.count() == step.changes,
                qPrintable(where + QStringLiteral(": %1 changes, expected %2").arg(changed.count()).arg(step.changes)));
            QVERIFY2(UndoRedo::getInstance()->count() - undoSteps == step.changes,
                qPrintable(where
                    + QStringLiteral(": %1 undo steps, expected %2")
                          .arg(UndoRedo::getInstance()->count() - undoSteps)
                          .arg(step.changes)));
            QCOMPARE(elementsOf(used), step.elements);
            QVERIFY2(m_root->property("uiEhqChecked").toBool() == step.ehqOn, qPrintable(where));
            QVERIFY2(m_root->property("uiHqChecked").toBool() == !step.ehqOn, qPrintable(where));
            QVERIFY2(ehq->property("checked").toBool() == step.ehqOn, qPrintable(where));
            QVERIFY2(hq->property("checked").toBool() == !step.ehqOn, qPrintable(where));
        }
        UndoRedo::getInstance()->clear(); // the undo tests below start from an empty stack
    }


    // The scale used at start is the stored one when its window fits the room the screen
    // gives, else the largest listed one that fits (0.75 when none does). The window at scale
    // s is 1200 s x 940 s, so the rows below follow from min(width / 1200, height / 940)
    // rounded down to hundredths: 768 / 940 = 0.817 gives 0.81, 1174 / 940 = 1.2489 gives 1.24,
    // 1280 / 1200 = 1.0667 gives 1.06, and 600 / 940 = 0.64 is below the smallest, 0.75.
    void scaleThatFitsTheScreen_data()
    {
        QTest::addColumn<float>("wanted");
        QTest::addColumn<QSize>("room");
        QTest::addColumn<float>("used");
        QTest::newRow("1.00 on 1600x1200") << 1.00f << QSize(1600, 1200) << 1.00f;
        QTest::newRow("1.25 on 1600x1200") << 1.25f << QSize(1600, 1200) << 1.25f;
        QTest::newRow("1.25 exactly fits") << 1.25f << QSize(1500, 1175) << 1.25f;
        QTest::newRow("1.25 a pixel short") << 1.25f << QSize(1500, 1174) << 1.24f;
        QTest::newRow("1.00 on 1366x768") << 1.00f << QSize(1366, 768) << 0.81f;
        QTest::newRow("0.90 on 1366x768") << 0.90f << QSize(1366, 768) << 0.81f;
        QTest::newRow("0.80 on 1366x768") << 0.80f << QSize(1366, 768) << 0.80f;
        QTest::newRow("1.25 on 1280x1024") << 1.25f << QSize(1280, 1024) << 1.06f;
        QTest::newRow("1.00 on 800x600") << 1.00f << QSize(800, 600) << 0.75f;
        QTest::newRow("no room") << 1.00f << QSize() << 0.75f;
    }
    void scaleThatFitsTheScreen()
    {
        QFETCH(float, wanted);
        QFETCH(QSize, room);
        QFETCH(float, used);
        QCOMPARE(CDefaultFileLocationsDlg::fittingScaleFactor(wanted, room), used);
    }

    // At start a stored scale whose window the screen cannot hold is replaced, in use and in
    // the settings, by the largest one that fits; here the test screen holds none, so 0.75.
    void storedScaleStepsDownToOneThatFits()
    {
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        const QSize room = avail.size() - (m_window->frameGeometry().size() - m_window->geometry().size());
        // Worked out here from the sizes alone: the window at n hundredths is 12 n x 9.4 n
        // pixels, so the largest n that fits is min(width / 12, 10 height / 94), at least 75.
        const int hundredths = qBound(75, qMin(room.width() / 12, room.height() * 10 / 94), 125);
        const float expected = QString::number(hundredths / 100.0, 'f', 2).toFloat();
        QVERIFY2(expected < 1.25f, qPrintable(QStringLiteral("the test screen's room %1 x %2 holds the largest window")
                                                  .arg(room.width())
                                                  .arg(room.height())));
        store().setValue(QStringLiteral("app_scale_factor"), QStringLiteral("1.25"));
        CDefaultFileLocationsDlg::restoreUiScaleFactor();
        QCOMPARE(store().value(QStringLiteral("app_scale_factor")).toString(),
            QString::number(double(expected), 'f', 2));
        QCOMPARE(m_root->property("uiScaleFactor").toFloat(), expected);
        // That scale's window, kept within the work area with its frame when even the smallest
        // is too large.
        const QSize size(qMin(static_cast<int>(1200 * expected), room.width()),
            qMin(static_cast<int>(940 * expected), room.height()));
        QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), size, tltest::kLongWaitMs);
        // A scale that fits stays as stored.
        const QString fitting = QString::number(double(CDefaultFileLocationsDlg::fittingScaleFactor(0.75f, room)), 'f', 2);
        store().setValue(QStringLiteral("app_scale_factor"), fitting);
        CDefaultFileLocationsDlg::restoreUiScaleFactor();
        QCOMPARE(store().value(QStringLiteral("app_scale_factor")).toString(), fitting);
    }

    // At each GUI scale the options dialog offers at its ends and middle, every control of
    // every panel lies inside the window, is the topmost item at its centre and shows a text
    // or an icon; so does every control of the frame's dialogs the menu bar opens. Each run
    // leaves screenshots in <build>/screenshots.
    void viewAtScale_data()
    {
        QTest::addColumn<float>("scale");
        QTest::newRow("0.75") << 0.75f;
        QTest::newRow("1.00") << 1.00f;
        QTest::newRow("1.25") << 1.25f;
    }
    void viewAtScale()
    {
        QFETCH(float, scale);
        const QString scaleText = QString::number(double(scale), 'f', 2);
        const QSize before = m_window->size();
        const float scaleBefore = m_root->property("uiScaleFactor").toFloat();
        showAtScale(scale);
        const QSize expected(static_cast<int>(1200 * scale), static_cast<int>(940 * scale));
        QTRY_COMPARE_WITH_TIMEOUT(m_window->size(), expected, tltest::kLongWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_root->property("width").toInt(), expected.width(), tltest::kLongWaitMs);
        const QImage main = renderedFrame();
        QVERIFY2(!main.isNull(), "no frame rendered");
        saveScreenshot(main, scaleText, QStringLiteral("main"));
        const QStringList problems = controlProblems();
        // The sweep finds the panels' controls (transport, key, tempo, levels, menu bar...).
        const int controls = pressableControls(qobject_cast<QQuickItem*>(m_root)).size();
        QVERIFY2(controls >= 30, qPrintable(QStringLiteral("only %1 controls found").arg(controls)));

        // The frame's own dialogs: "About" (shown beside the window) and the options (modal).
        QStringList dialogProblems;
        emitElement(QStringLiteral("Menu_help_about"), QStringLiteral("triggered"));
        QWidget* about = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits("AboutDialog"))
                about = w;
        QVERIFY2(about, "the About box did not show");
        QVERIFY(QTest::qWaitForWindowExposed(about, tltest::kLongWaitMs));
        for (const QString& p : widgetProblems(about))
            dialogProblems << QStringLiteral("About: ") + p;
        saveScreenshot(about->grab().toImage(), scaleText, QStringLiteral("about"));
        about->hide();
        tltest::DialogAnswerer answerer;
        answerer.expect("CDefaultFileLocationsDlg", QStringLiteral("Options"), [&](QWidget* dialog) {
            for (const QString& p : widgetProblems(dialog))
                dialogProblems << QStringLiteral("Options: ") + p;
            saveScreenshot(dialog->grab().toImage(), scaleText, QStringLiteral("options"));
            static_cast<QDialog*>(dialog)->reject();
        });
        emitElement(QStringLiteral("Clickedapp_option"), QStringLiteral("triggered"));
        const QString answered = answerer.problems();

        CDefaultFileLocationsDlg::setScaleFactor(scaleBefore);
        m_window->resize(before);
        QVERIFY2(problems.isEmpty(), qPrintable(scaleText + QStringLiteral(":\n") + problems.join('\n')));
        QVERIFY2(answered.isEmpty(), qPrintable(answered));
        QVERIFY2(dialogProblems.isEmpty(), qPrintable(scaleText + QStringLiteral(":\n") + dialogProblems.join('\n')));
    }

    // A click on a channel's title swaps the channels: the panel announces the new order and
    // the two titles trade colours; a second click puts both back.
    void channelTitlesSwapTheChannels()
    {
        auto* left = m_root->findChild<QQuickItem*>(QStringLiteral("waveformIndicatorL"));
        auto* right = m_root->findChild<QQuickItem*>(QStringLiteral("waveformIndicatorR"));
        QObject* row = m_root->findChild<QObject*>(QStringLiteral("m_waveFormPanel"));
        QVERIFY(left && right && row);
        QCOMPARE(left->property("title").toString(), QStringLiteral("L"));
        QCOMPARE(right->property("title").toString(), QStringLiteral("R"));
        const QColor leftBefore = left->property("channColor").value<QColor>();
        const QColor rightBefore = right->property("channColor").value<QColor>();
        QVERIFY2(leftBefore != rightBefore, qPrintable(leftBefore.name()));
        // The title's label, where the click goes.
        QQuickItem* label = nullptr;
        QList<QQuickItem*> items;
        allItems(left, items);
        for (QQuickItem* i : items)
            if (i->property("colorPressed").isValid() && i->property("text").toString() == QLatin1String("L"))
                label = i;
        QVERIFY2(label, "no title label");
        QQuickItem* strips = panel(QStringLiteral("channInverted"));
        QVERIFY(strips);
        const bool inverted = strips->property("channInverted").toBool();
        QSignalSpy swapped(row, SIGNAL(qmlSwitchChannels(int)));
        QSignalSpy clicked(left, SIGNAL(qmlChanIndicatorClicked()));
        clickCentre(label);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(swapped.count(), 1);
        QCOMPARE(swapped.at(0).at(0).toInt(), inverted ? 0 : 1);
        QCOMPARE(strips->property("channInverted").toBool(), !inverted);
        QCOMPARE(left->property("channColor").value<QColor>(), rightBefore);
        QCOMPARE(right->property("channColor").value<QColor>(), leftBefore);
        clickCentre(label);
        QCOMPARE(clicked.count(), 2);
        QCOMPARE(swapped.count(), 2);
        QCOMPARE(swapped.at(1).at(0).toInt(), inverted ? 1 : 0);
        QCOMPARE(strips->property("channInverted").toBool(), inverted);
        QCOMPARE(left->property("channColor").value<QColor>(), leftBefore);
        QCOMPARE(right->property("channColor").value<QColor>(), rightBefore);
    }

    // Resting the pointer on a slider shows its tooltip, as on the buttons; leaving hides it.
    void slidersShowTheirTooltips_data()
    {
        QTest::addColumn<QString>("holder"); // the slider's own name, or a named item holding it
        QTest::addColumn<int>("index");      // which of the holder's sliders
        QTest::newRow("seek") << "seek_slider" << 0;
        QTest::newRow("volume") << "mainVolumeCtrl" << 0;
        QTest::newRow("left level") << "volumeBalance" << 0;
        QTest::newRow("right level") << "volumeBalance" << 1;
    }
    void slidersShowTheirTooltips()
    {
        QFETCH(QString, holder);
        QFETCH(int, index);
        auto* named = m_root->findChild<QQuickItem*>(holder);
        QVERIFY2(named, qPrintable(holder));
        QList<QQuickItem*> items;
        allItems(named, items);
        QList<QQuickItem*> sliders;
        for (QQuickItem* i : items)
            if (i->property("maximumValue").isValid())
                sliders << i;
        QVERIFY2(index < sliders.size(), qPrintable(QStringLiteral("%1 sliders in %2").arg(sliders.size()).arg(holder)));
        QQuickItem* slider = sliders.at(index);
        // The window at its full size at the scale in use, whatever an earlier test left.
        const QSize before = m_window->size();
        struct Restore
        {
            std::function<void()> undo;
            ~Restore() { undo(); }
        } restore {[&] { m_window->resize(before); }};
        const float scale = m_root->property("uiScaleFactor").toFloat();
        showAtScale(scale);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->size(),
            QSize(static_cast<int>(1200 * scale), static_cast<int>(940 * scale)), tltest::kLongWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_root->property("width").toInt(), m_window->width(), tltest::kLongWaitMs);
        const QString tip = slider->property("tooltip").toString();
        QVERIFY2(!tip.trimmed().isEmpty(), qPrintable(holder + QStringLiteral(": no tooltip")));
        QVERIFY2(unreachable(slider).isEmpty(), qPrintable(unreachable(slider)));
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get(), tltest::kLongWaitMs));
        // Away from every control first (the menu bar's right end), then onto the slider. The
        // moves go to the view's scene as the window system's would (QTest would move the
        // cursor, which the offscreen platform does not).
        const auto moveTo = [this](const QPoint& at) {
            QMouseEvent move(QEvent::MouseMove, at, at, m_window->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                Qt::NoModifier);
            QApplication::sendEvent(m_window->quickWindow(), &move);
        };
        // The tooltip shows a second after the pointer stops; this bounds a broken run only.
        const int tipWaitMs = 30000;
        moveTo(QPoint(m_window->width() - 2, 2));
        QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), tipWaitMs);
        const QPoint centre = slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2)).toPoint();
        moveTo(centre);
        QTRY_VERIFY2_WITH_TIMEOUT(QToolTip::isVisible() && QToolTip::text() == tip,
            qPrintable(QStringLiteral("tooltip \"%1\" shown: %2, expected \"%3\"")
                           .arg(QToolTip::text())
                           .arg(QToolTip::isVisible())
                           .arg(tip)),
            tipWaitMs);
        moveTo(QPoint(m_window->width() - 2, 2));
        QTRY_VERIFY2_WITH_TIMEOUT(!QToolTip::isVisible(), "the tooltip stayed after the pointer left", tipWaitMs);
    }


    // Every dialog the menu bar opens (and the equalizer and audio-shift windows the panels'
    // buttons open), at each GUI scale: every control lies inside its window, is the topmost
    // item at its centre and shows a text or a real icon. Each leaves a screenshot
    // <backend>-<scale>-<dialog>.png in <build>/screenshots.
    void dialogsAtScale_data()
    {
        QTest::addColumn<float>("scale");
        QTest::addColumn<QString>("dialog");
        for (float scale : {0.75f, 1.00f, 1.25f})
            for (const char* dialog : {"openmedia", "export", "playlist", "rip", "equalizer", "audioshift"})
                QTest::addRow("%s %.2f", dialog, double(scale)) << scale << QString::fromLatin1(dialog);
    }
    void dialogsAtScale()
    {
        QFETCH(float, scale);
        QFETCH(QString, dialog);
        const QString scaleText = QString::number(double(scale), 'f', 2);
        const QSize before = m_window->size();
        const float scaleBefore = m_root->property("uiScaleFactor").toFloat();
        // Whatever the outcome, the next test finds the window as it was.
        struct Restore
        {
            std::function<void()> undo;
            ~Restore() { undo(); }
        } restore {[&] {
            useRealDialogs(false);
            CDefaultFileLocationsDlg::setScaleFactor(scaleBefore);
            m_window->resize(before);
        }};
        showAtScale(scale);
        QTRY_COMPARE_WITH_TIMEOUT(
            m_window->size(), QSize(static_cast<int>(1200 * scale), static_cast<int>(940 * scale)), tltest::kLongWaitMs);

        QStringList problems;
        // The file dialogs run modally within the menu's trigger: looked at as they show, then cancelled.
        struct FileDialog
        {
            const char* name;
            const char* item;
            const char* title;
        };
        static const FileDialog files[] = {
            {"openmedia", "Open All Supported Files (Ctrl-O)", "Please choose a media file"},
            {"export", "Export and Save Changes", "Export Song As"},
            {"playlist", "Create PlayList", "Create Play List"},
        };
        for (const FileDialog& f : files) {
            if (dialog != QLatin1String(f.name))
                continue;
            QObject* item = menuItem(QLatin1String(f.item));
            QVERIFY2(item, f.item);
            tltest::DialogAnswerer answerer;
            answerer.expect("QFileDialog", QLatin1String(f.title), [&](QWidget* w) {
                problems << widgetProblems(w);
                saveScreenshot(w->grab().toImage(), scaleText, dialog);
                static_cast<QDialog*>(w)->reject();
            });
            useRealDialogs(true);
            QMetaObject::invokeMethod(item, "trigger");
            useRealDialogs(false);
            QVERIFY2(answerer.problems().isEmpty(), qPrintable(answerer.problems()));
        }

        if (dialog == QLatin1String("rip")) {
            QObject* item = menuItem(QStringLiteral("Rip disk (Ctrl-R)"));
            QVERIFY(item);
            useRealDialogs(true);
            QMetaObject::invokeMethod(item, "trigger");
            useRealDialogs(false);
            QQuickItem* content = ripWindowContent();
            QVERIFY2(content, "the rip window did not show");
            QQuickWindow* window = content->window();
            QVERIFY2(settled(window), "the rip window draws nothing");
            problems << controlProblems(window->contentItem(), QRectF(0, 0, window->width(), window->height()));
            saveScreenshot(pictureOf(window), scaleText, dialog);
            QMetaObject::invokeMethod(m_root->findChild<QObject*>(QStringLiteral("dlgobj")), "close");
            QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), tltest::kLongWaitMs);
        } else if (dialog == QLatin1String("equalizer")) {
            auto* button = m_root->findChild<QQuickItem*>(QStringLiteral("EqButton"));
            QVERIFY(button);
            clickCentre(button);
            QWidget* eq = nullptr;
            QTRY_VERIFY2_WITH_TIMEOUT((eq = shownWindow("EQDlg")), "the equalizer did not show", tltest::kLongWaitMs);
            QVERIFY(QTest::qWaitForWindowExposed(eq, tltest::kLongWaitMs));
            auto* quick = eq->findChild<QQuickWidget*>();
            QVERIFY2(quick && quick->rootObject(), "the equalizer has no panel");
            // The panel draws into the widget (no frames of a window of its own): a grab lays it
            // out and draws it.
            QVERIFY2(!quick->grabFramebuffer().isNull(), "the equalizer's panel draws nothing");
            problems << widgetProblems(eq);
            problems << controlProblems(quick->rootObject(), QRectF(0, 0, quick->width(), quick->height()));
            saveScreenshot(eq->grab().toImage(), scaleText, dialog);
            eq->close();
            QTRY_VERIFY_WITH_TIMEOUT(!eq->isVisible(), tltest::kLongWaitMs);
        } else if (dialog == QLatin1String("audioshift")) {
            auto* lock = m_root->findChild<QQuickItem*>(QStringLiteral("switchShiftAudioButton"));
            QVERIFY(lock);
            QVERIFY2(lock->property("checked").toBool(), "the audio shift starts unlocked");
            clickCentre(lock); // unlocks: the window shows
            QWidget* shift = nullptr;
            QTRY_VERIFY2_WITH_TIMEOUT(
                (shift = shownWindow("ShiftDialogUI")), "the audio-shift window did not show", tltest::kLongWaitMs);
            QVERIFY(QTest::qWaitForWindowExposed(shift, tltest::kLongWaitMs));
            problems << widgetProblems(shift);
            saveScreenshot(shift->grab().toImage(), scaleText, dialog);
            clickCentre(lock); // locks again: the window goes
            QTRY_VERIFY_WITH_TIMEOUT(!shift->isVisible(), tltest::kLongWaitMs);
            QVERIFY(lock->property("checked").toBool());
        }
        QVERIFY2(problems.isEmpty(), qPrintable(dialog + QLatin1Char(' ') + scaleText + QStringLiteral(":\n") + problems.join('\n')));
    }

    // On a screen too short for its content (here the desktop's scale doubled on the test's
    // 800 x 600 screen), the rip window stays within the screen's available area once it has
    // settled, and its content scrolls: the last line can be scrolled into view.
    void ripWindowFitsAShortScreen()
    {
        QObject* dlg = m_root->findChild<QObject*>(QStringLiteral("dlgobj"));
        QVERIFY(dlg);
        const QVariant scaleBefore = dlg->property("scSF");
        const QVariant pointsBefore = dlg->property("scFontPoints");
        struct Restore
        {
            std::function<void()> undo;
            ~Restore() { undo(); }
        } restore {[&] {
            useRealDialogs(false);
            dlg->setProperty("scSF", scaleBefore);
            dlg->setProperty("scFontPoints", pointsBefore);
        }};
        QVERIFY(dlg->setProperty("scSF", 2.0));
        QVERIFY(dlg->setProperty("scFontPoints", 20.0));
        QObject* item = menuItem(QStringLiteral("Rip disk (Ctrl-R)"));
        QVERIFY(item);
        useRealDialogs(true);
        QMetaObject::invokeMethod(item, "trigger");
        useRealDialogs(false);
        QQuickItem* content = ripWindowContent();
        QVERIFY2(content, "the rip window did not show");
        QQuickWindow* window = content->window();
        QVERIFY2(settled(window), "the rip window draws nothing");
        const QRect avail = window->screen()->availableGeometry();
        // At twice the scale the rows need more than this screen's 600 pixels.
        QVERIFY2(avail.height() < 1000, qPrintable(QStringLiteral("the screen is %1 high").arg(avail.height())));
        const QString where = QStringLiteral("window %1 on the available %2")
                                  .arg(text(window->frameGeometry()), text(avail));
        QVERIFY2(avail.contains(window->frameGeometry()), qPrintable(where));
        auto* scroller = m_root->findChild<QQuickItem*>(QStringLiteral("ripScroller"));
        QVERIFY(scroller);
        auto* flick = scroller->property("flickableItem").value<QQuickItem*>();
        QVERIFY(flick);
        const double contentHeight = flick->property("contentHeight").toDouble();
        QVERIFY2(contentHeight > flick->height(),
            qPrintable(QStringLiteral("%1: the content (%2 high) is not scrolled in its %3")
                           .arg(where)
                           .arg(contentHeight)
                           .arg(flick->height())));
        flick->setProperty("contentY", contentHeight - flick->height());
        QVERIFY(settled(window));
        auto* last = m_root->findChild<QQuickItem*>(QStringLiteral("m_text_message"));
        QVERIFY(last);
        const QRectF shown = last->mapRectToScene(QRectF(0, 0, last->width(), last->height()));
        QVERIFY2(QRectF(0, 0, window->width(), window->height()).contains(shown),
            qPrintable(QStringLiteral("%1: the last line at %2 is out of reach").arg(where, text(shown))));
        QMetaObject::invokeMethod(dlg, "close");
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), tltest::kLongWaitMs);
    }

    // The demo song's picture shows on the backend in use: not black, its aspect ratio kept,
    // centred, with black bars beside it.
    void demoPictureKeepsItsAspect()
    {
        auto* picture = m_root->findChild<QQuickItem*>(QStringLiteral("m_videoOutput"));
        QVERIFY(picture);
        QVERIFY2(QFileInfo::exists(QStringLiteral(TL_DEMO_SONG)), TL_DEMO_SONG);
        auto* builder = qobject_cast<NativeFormatBuilder*>(m_root->findChild<QObject*>("m_nativeFmtBuildDlg"));
        QVERIFY(builder);
        QSignalSpy shown(picture, SIGNAL(paintedRectChanged()));
        builder->openMedia(QStringLiteral(TL_DEMO_SONG)); // converts on a worker, then opens
        QTRY_VERIFY_WITH_TIMEOUT(PlayController::getInstance()->mediaSource()
                && PlayController::getInstance()->mediaSource()->mode() == 2,
            tltest::kLongWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!picture->property("pictureSize").toSize().isEmpty(), tltest::kLongWaitMs);
        QVERIFY(shown.count() > 0);

        const QSize size = picture->property("pictureSize").toSize();
        const QRectF painted = picture->property("paintedRect").toRectF();
        const QRectF area(0, 0, picture->width(), picture->height());
        const QString where = QStringLiteral("picture %1 x %2 painted at %3 in %4")
                                  .arg(size.width())
                                  .arg(size.height())
                                  .arg(text(painted), text(area));
        // Aspect kept to within a pixel, as large as the panel allows, centred.
        QVERIFY2(qAbs(painted.width() / painted.height() - double(size.width()) / size.height())
                < 1.0 / qMin(painted.width(), painted.height()) + 1e-9,
            qPrintable(where));
        QVERIFY2(qFuzzyCompare(painted.width(), area.width()) || qFuzzyCompare(painted.height(), area.height()),
            qPrintable(where));
        QVERIFY2(qAbs(painted.center().x() - area.center().x()) < 0.5 && qAbs(painted.center().y() - area.center().y()) < 0.5,
            qPrintable(where));

        const QImage frame = renderedFrame();
        QVERIFY2(!frame.isNull(), "no frame rendered");
        saveScreenshot(frame, QStringLiteral("%1").arg(m_root->property("uiScaleFactor").toDouble(), 0, 'f', 2),
            QStringLiteral("demo"));
        const QRect onScreen = picture->mapRectToScene(painted).toAlignedRect().adjusted(2, 2, -2, -2);
        int lit = 0;
        for (int y = onScreen.top(); y <= onScreen.bottom(); ++y)
            for (int x = onScreen.left(); x <= onScreen.right(); ++x)
                if (qMax(qRed(frame.pixel(x, y)), qMax(qGreen(frame.pixel(x, y)), qBlue(frame.pixel(x, y)))) > 32)
                    ++lit;
        QVERIFY2(lit > onScreen.width() * onScreen.height() / 20,
            qPrintable(QStringLiteral("%1: %2 of %3 pixels lit, expected at least 5 %")
                           .arg(where)
                           .arg(lit)
                           .arg(onScreen.width() * onScreen.height())));
        // The bars: the middle of the widest strip the picture leaves is black.
        const QRectF sceneArea = picture->mapRectToScene(area);
        const QRectF scenePainted = picture->mapRectToScene(painted);
        QPointF bar;
        if (scenePainted.left() - sceneArea.left() >= sceneArea.bottom() - scenePainted.bottom())
            bar = QPointF((sceneArea.left() + scenePainted.left()) / 2, sceneArea.center().y());
        else
            bar = QPointF(sceneArea.center().x(), (scenePainted.bottom() + sceneArea.bottom()) / 2);
        if (scenePainted.left() - sceneArea.left() >= 4 || sceneArea.bottom() - scenePainted.bottom() >= 4)
            QVERIFY2(qMax(qRed(frame.pixel(bar.toPoint())), qMax(qGreen(frame.pixel(bar.toPoint())), qBlue(frame.pixel(bar.toPoint())))) < 16,
                qPrintable(QStringLiteral("%1: the bar at (%2, %3) is not black")
                               .arg(where)
                               .arg(bar.x())
                               .arg(bar.y())));
    }

    // A click on Play plays the opened song: the no-sound device's capture grows.
    void playClickMakesSound()
    {
        PlayController* player = PlayController::getInstance();
        QVERIFY2(player->mediaSource() && player->mediaSource()->mode() == 2, "the demo song is not open");
        auto* play = m_root->findChild<QQuickItem*>(QStringLiteral("buttonPlay"));
        auto* stop = m_root->findChild<QQuickItem*>(QStringLiteral("buttonStop"));
        QVERIFY(play && stop);
        if (player->isPlaying())
            clickCentre(stop);
        QVERIFY(!player->isPlaying());
        const QString capture = QString::fromLocal8Bit(qgetenv("TUNELANCE_CAPTURE_WAV"));
        const qint64 before = QFileInfo(capture).size();
        clickCentre(play);
        QVERIFY2(player->isPlaying(), qPrintable(m_root->property("uiPlayingState").toString()));
        // A tenth of a second of 32-bit float stereo at 44.1 kHz, and more than the file buffers.
        const qint64 grown = before + 44100 / 10 * 8 + 65536;
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(capture).size() >= grown,
            qPrintable(QStringLiteral("capture %1: %2 bytes, expected at least %3")
                           .arg(capture)
                           .arg(QFileInfo(capture).size())
                           .arg(grown)),
            tltest::kLongWaitMs);
        clickCentre(stop);
        QVERIFY(!player->isPlaying());
    }

    // The checks above once more, in a child process on the software backend (the backend is
    // chosen once per process).
    void softwareBackend()
    {
        if (qgetenv("QT_QUICK_BACKEND") == "software")
            QSKIP("this run is on the software backend");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("backendIsAsAsked"), QStringLiteral("controlsAreReachable"),
                QStringLiteral("playButtonClickAnnouncesPlay"), QStringLiteral("labelsDrawText"),
                QStringLiteral("clickOnTheActiveQualitySendsNothing"), QStringLiteral("viewAtScale"),
                QStringLiteral("dialogsAtScale"), QStringLiteral("ripWindowFitsAShortScreen"),
                QStringLiteral("demoPictureKeepsItsAspect"), QStringLiteral("playClickMakesSound")});
        QVERIFY2(child.waitForStarted(tltest::kLongWaitMs), qPrintable(child.errorString()));
        QVERIFY2(child.waitForFinished(-1), qPrintable(child.errorString()));
        const QString output = QString::fromLocal8Bit(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("PASS   : TestMainView::labelsDrawText(key)")), qPrintable(output));
        for (const char* test : {"viewAtScale(1.25)", "dialogsAtScale(rip 1.25)", "dialogsAtScale(equalizer 0.75)",
                 "ripWindowFitsAShortScreen()", "demoPictureKeepsItsAspect()", "playClickMakesSound()"})
            QVERIFY2(output.contains(QLatin1String("PASS   : TestMainView::") + QLatin1String(test)), qPrintable(output));
    }

    // The root's own handler steps tempo and key and sets the playing state before the other
    // receivers run.
    void ownHandler_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("before");
        QTest::addColumn<QString>("element");
        QTest::addColumn<QVariant>("after");
        QTest::newRow("tempo +1") << "uiTempoValue" << QVariant(100.0) << "Button_Tempo_1+" << QVariant(101.0);
        QTest::newRow("tempo -1 below 0") << "uiTempoValue" << QVariant(0.0) << "Button_Tempo_1-" << QVariant(-1.0);
        QTest::newRow("tempo +.01") << "uiTempoValue" << QVariant(100.0) << "Button_Tempo_.01+" << QVariant(100.01);
        QTest::newRow("tempo -.01") << "uiTempoValue" << QVariant(100.0) << "Button_Tempo_.01-" << QVariant(99.99);
        QTest::newRow("tempo reset") << "uiTempoValue" << QVariant(87.5) << "Button_Tempo_Reset" << QVariant(100.0);
        QTest::newRow("key +S from 22.5") << "uiPitchValue" << QVariant(22.5) << "Button_Pitch_S+" << QVariant(23.5);
        QTest::newRow("key +S at 23.5") << "uiPitchValue" << QVariant(23.5) << "Button_Pitch_S+" << QVariant(23.5);
        QTest::newRow("key -S at -23.5") << "uiPitchValue" << QVariant(-23.5) << "Button_Pitch_S-" << QVariant(-23.5);
        QTest::newRow("key -S at -23") << "uiPitchValue" << QVariant(-23.0) << "Button_Pitch_S-" << QVariant(-24.0);
        QTest::newRow("key +C at 23.995")
            << "uiPitchValue" << QVariant(23.995) << "Button_Pitch_C+" << QVariant(24.005);
        QTest::newRow("key +C at 24") << "uiPitchValue" << QVariant(24.0) << "Button_Pitch_C+" << QVariant(24.0);
        QTest::newRow("key -C at -23.995")
            << "uiPitchValue" << QVariant(-23.995) << "Button_Pitch_C-" << QVariant(-24.005);
        QTest::newRow("key -C at -24") << "uiPitchValue" << QVariant(-24.0) << "Button_Pitch_C-" << QVariant(-24.0);
        QTest::newRow("key reset") << "uiPitchValue" << QVariant(5.0) << "Button_Pitch_Reset" << QVariant(0.0);
        QTest::newRow("play") << "uiPlayingState" << QVariant("stopped") << "Button_Play" << QVariant("playing");
        QTest::newRow("pause") << "uiPlayingState" << QVariant("playing") << "Button_Pause" << QVariant("paused");
        QTest::newRow("stop") << "uiPlayingState" << QVariant("paused") << "Button_Stop" << QVariant("stopped");
        QTest::newRow("other name") << "uiTempoValue" << QVariant(100.0) << "Button_Loop" << QVariant(100.0);
    }
    void ownHandler()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, before);
        QFETCH(QString, element);
        QFETCH(QVariant, after);
        const QByteArray name = property.toLatin1();
        m_root->setProperty(name, before);
        emitElement(element);
        if (after.type() == QVariant::Double)
            QVERIFY2(qAbs(m_root->property(name).toDouble() - after.toDouble()) < 1e-9,
                qPrintable(m_root->property(name).toString()));
        else
            QCOMPARE(m_root->property(name), after);
        QVERIFY(g_messages.contains(QStringLiteral("elementUsed [ %1 [clicked] ]").arg(element)));
    }

    void menuItemsSendTheirNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("ownAction"); // a message the menu bar's own action leaves
        QTest::newRow("karaoke") << "Open Karaoke files"
                                 << "Menu_open_karaoke_file"
                                 << "OpenMediaDialog::openDialog 3";
        QTest::newRow("all files") << "Open All Supported Files (Ctrl-O)"
                                   << "Menu_open_file"
                                   << "OpenMediaDialog::openDialog -1";
        QTest::newRow("audio") << "Open Audio files"
                               << "Menu_open_audio_file"
                               << "OpenMediaDialog::openDialog 1";
        QTest::newRow("video") << "Open Video files"
                               << "Menu_open_video_file"
                               << "OpenMediaDialog::openDialog 2";
        QTest::newRow("rip") << "Rip disk (Ctrl-R)"
                             << "Menu_rip_disk"
                             << "RipDialog::openDialog";
        QTest::newRow("export") << "Export and Save Changes"
                                << "Menu_export_file"
                                << "ExportMediaDialog::openDialog";
        QTest::newRow("import playlist") << "Import Playlist (wmp, itunes, other)"
                                         << "Menu_import_play_list"
                                         << "";
        QTest::newRow("create playlist") << "Create PlayList"
                                         << "Menu_create_play_list"
                                         << "";
        QTest::newRow("rollback") << "Rollback Update"
                                  << "Menu_rollback_updates"
                                  << "";
        QTest::newRow("new window") << "Open New Window (Ctrl-N)"
                                    << "Menu_open_new_window"
                                    << "";
    }
    void menuItemsSendTheirNames()
    {
        QFETCH(QString, text);
        QFETCH(QString, element);
        QFETCH(QString, ownAction);
        QObject* item = menuItem(text);
        QVERIFY2(item, qPrintable(text));
        QSignalSpy spy(m_root, SIGNAL(uiElementUsed(QString, QVariant)));
        // The player's dialog runs modally within the trigger; it is cancelled as it shows.
        tltest::DialogAnswerer answerer;
        const QString dialogTitle = playerDialogTitle(element);
        if (!dialogTitle.isEmpty())
            answerer.expect("QFileDialog", dialogTitle);
        QMetaObject::invokeMethod(item, "trigger");
        QVERIFY2(answerer.problems().isEmpty(), qPrintable(answerer.problems()));
        QCOMPARE(elementsOf(spy), QStringList(element + QStringLiteral("|triggered")));
        // Announced first (root handler, then the main window), the own action after.
        const int announced = g_messages.indexOf(QStringLiteral("elementUsed [ %1 [triggered] ]").arg(element));
        QVERIFY(announced >= 0);
        int window = -1;
        for (int i = 0; i < g_messages.size() && window < 0; ++i)
            if (g_messages[i].endsWith(QStringLiteral("on_actionFromQML : action : \"%1\"").arg(element)))
                window = i;
        QVERIFY2(window > announced, qPrintable(g_messages.join('\n')));
        if (!ownAction.isEmpty())
            QVERIFY2(g_messages.indexOf(ownAction) > window, qPrintable(g_messages.join('\n')));
    }

    void topItemClicks_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("elements");
        QTest::addColumn<QString>("ownAction");
        QTest::newRow("Undo") << "Undo" << QStringList {"ClickedUndo|triggered", "Menu_Undo|triggered"} << "";
        QTest::newRow("Redo") << "Redo" << QStringList {"ClickedRedo|triggered", "Menu_Redo|triggered"} << "";
        QTest::newRow("Open") << "Open" << QStringList {"Clickedopen_file|triggered"}
                              << "OpenMediaDialog::openDialog -1";
        QTest::newRow("Export") << "Export" << QStringList {"Clickedexport_file|triggered"}
                                << "ExportMediaDialog::openDialog";
        QTest::newRow("Rip") << "Rip" << QStringList {"Clickedrip_disk|triggered"} << "RipDialog::openDialog";
    }
    void topItemClicks()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, elements);
        QFETCH(QString, ownAction);
        QQuickItem* item = topItem(title);
        QVERIFY(item);
        QSignalSpy spy(m_root, SIGNAL(uiElementUsed(QString, QVariant)));
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, Qt::NoModifier, centre);
        QCOMPARE(elementsOf(spy), elements);
        if (!ownAction.isEmpty())
            QVERIFY(g_messages.contains(ownAction));
    }

    static bool popupWindowOpen()
    {
        for (QWindow* w : QGuiApplication::topLevelWindows())
            if (w->inherits("QQuickMenuPopupWindow1") && w->isVisible())
                return true;
        return false;
    }

    // Top items with a menu announce the click and pop the menu up; the right button opens
    // only the "Open" item's menu (the recent files).
    void topItemsPopUpTheirMenus_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("button");
        QTest::addColumn<QStringList>("elements");
        QTest::addColumn<bool>("popup");
        QTest::newRow("File") << "File" << int(Qt::LeftButton) << QStringList {"Clicked|triggered"} << true;
        QTest::newRow("Help") << "Help" << int(Qt::LeftButton) << QStringList {"Clicked|triggered"} << true;
        QTest::newRow("Open, right") << "Open" << int(Qt::RightButton) << QStringList {} << true;
        QTest::newRow("Help, right") << "Help" << int(Qt::RightButton) << QStringList {} << false;
    }
    void topItemsPopUpTheirMenus()
    {
        QFETCH(QString, title);
        QFETCH(int, button);
        QFETCH(QStringList, elements);
        QFETCH(bool, popup);
        QObject* row = m_root->findChild<QObject*>(QStringLiteral("rowTopMenu"));
        QMetaObject::invokeMethod(row, "clearItems");
        QMetaObject::invokeMethod(row, "addItem", Q_ARG(QVariant, QStringLiteral("/music/a.mp3")));
        QQuickItem* item = topItem(title);
        QVERIFY(item);
        QObject* menu = item->property("menu").value<QObject*>();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get(), tltest::kLongWaitMs));
        QSignalSpy spy(m_root, SIGNAL(uiElementUsed(QString, QVariant)));
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(m_window.get(), Qt::MouseButton(button), Qt::NoModifier, centre);
        QCOMPARE(elementsOf(spy), elements);
        if (popup)
            QTRY_VERIFY_WITH_TIMEOUT(
                menu->property("__popupVisible").toBool() && popupWindowOpen(), tltest::kLongWaitMs);
        else
            QVERIFY(!menu->property("__popupVisible").toBool() && !popupWindowOpen());
        // The popup took the focus as it showed and gives it back as it goes. Until the main
        // window is active again those focus changes are still on their way, and the next row's
        // popup would open only to lose them and close.
        ActivationCounter activations(m_window.get());
        QMetaObject::invokeMethod(menu, "__dismissMenu");
        QTRY_VERIFY_WITH_TIMEOUT(!menu->property("__popupVisible").toBool() && !popupWindowOpen(), tltest::kLongWaitMs);
        if (popup)
            QTRY_VERIFY2_WITH_TIMEOUT(
                activations.count > 0, "the main window was not activated again after the popup", tltest::kLongWaitMs);
        QMetaObject::invokeMethod(row, "clearItems");
    }

    // A recent file's name is listed as it is, "&" included (a menu takes a single "&" for the
    // mark of a shortcut letter and does not draw it), and its entry opens that very file.
    void recentFileNamesKeepTheirAmpersands()
    {
        const QString path = QStringLiteral("/music/A&B song && more.mp3");
        QObject* row = m_root->findChild<QObject*>(QStringLiteral("rowTopMenu"));
        QQuickItem* menuBar = qobject_cast<QQuickItem*>(row)->parentItem();
        OpenRecorder opened;
        const QVariant builder = menuBar->property("mediaBuilder");
        menuBar->setProperty("mediaBuilder", QVariant::fromValue<QObject*>(&opened));
        QMetaObject::invokeMethod(row, "clearItems");
        QMetaObject::invokeMethod(row, "addItem", Q_ARG(QVariant, path));
        for (const char* name : {"xmm", "xmmm"}) {
            QQmlListReference items(row->property(name).value<QObject*>(), "items");
            QCOMPARE(items.count(), 1);
            QVERIFY(QMetaObject::invokeMethod(items.at(0), "trigger"));
            QCOMPARE(opened.paths.value(0), path);
            opened.paths.clear();
        }
        // What the "Open" item's menu draws for the entry.
        QQuickItem* open = topItem(QStringLiteral("Open"));
        QObject* menu = open->property("menu").value<QObject*>();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get(), tltest::kLongWaitMs));
        QTest::mouseClick(m_window.get(), Qt::RightButton, Qt::NoModifier,
            open->mapToScene(QPointF(open->width() / 2, open->height() / 2)).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(menu->property("__popupVisible").toBool() && popupWindowOpen(), tltest::kLongWaitMs);
        QStringList drawn;
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            auto* popup = qobject_cast<QQuickWindow*>(w);
            if (!popup || !w->inherits("QQuickMenuPopupWindow1") || !w->isVisible())
                continue;
            QList<QQuickItem*> items;
            allItems(popup->contentItem(), items);
            for (QQuickItem* i : items)
                if (i->isVisible() && i->property("text").toString().contains(QLatin1String("song")))
                    drawn << i->property("text").toString();
        }
        ActivationCounter activations(m_window.get());
        QMetaObject::invokeMethod(menu, "__dismissMenu");
        QTRY_VERIFY_WITH_TIMEOUT(!popupWindowOpen(), tltest::kLongWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(activations.count > 0, tltest::kLongWaitMs);
        menuBar->setProperty("mediaBuilder", builder);
        QMetaObject::invokeMethod(row, "clearItems");
        QCOMPARE(drawn, QStringList {path});
    }

    void recentFilesAndLoggingItem()
    {
        QObject* row = m_root->findChild<QObject*>(QStringLiteral("rowTopMenu"));
        QMetaObject::invokeMethod(row, "clearItems");
        QMetaObject::invokeMethod(row, "addItem", Q_ARG(QVariant, QStringLiteral("/music/a.mp3")));
        QMetaObject::invokeMethod(row, "addItem", Q_ARG(QVariant, QStringLiteral("/music/b.mp3")));
        for (const char* name : {"xmm", "xmmm"}) {
            QObject* menu = row->property(name).value<QObject*>();
            QVERIFY2(menu, name);
            QQmlListReference items(menu, "items");
            QCOMPARE(items.count(), 2);
            QCOMPARE(items.at(0)->property("text").toString(), QStringLiteral("/music/a.mp3"));
            QCOMPARE(items.at(1)->property("text").toString(), QStringLiteral("/music/b.mp3"));
        }
        QMetaObject::invokeMethod(row, "clearItems");
        QCOMPARE(QQmlListReference(row->property("xmm").value<QObject*>(), "items").count(), 0);

        QVariant on;
        QMetaObject::invokeMethod(row, "setLogOnOffValue", Q_ARG(QVariant, true));
        QMetaObject::invokeMethod(row, "getLogOnOffValue", Q_RETURN_ARG(QVariant, on));
        QCOMPARE(on.toBool(), true);
        QMetaObject::invokeMethod(row, "setLogOnOffValue", Q_ARG(QVariant, false));
        QMetaObject::invokeMethod(row, "getLogOnOffValue", Q_RETURN_ARG(QVariant, on));
        QCOMPARE(on.toBool(), false);
    }

    // The checkable logging item reaches the player, which switches the log file and stores
    // the state; the same state again changes nothing.
    void loggingItemSwitchesTheLogFile()
    {
        const QString folder = tltest::freshDir(QStringLiteral("menu-logs"));
        store().setValue(QStringLiteral("app_logs_folder"), folder);
        store().setValue(QStringLiteral("app_logs"), false);
        g_logFilePath.clear();
        QObject* item = menuItem(QStringLiteral("Logging:  On/Off"));
        QVERIFY(item);
        QVERIFY(item->property("checkable").toBool());
        QMetaObject::invokeMethod(item, "trigger");
        QCOMPARE(store().value(QStringLiteral("app_logs")).toBool(), true);
        qDebug("into the log file");
        QVERIFY(!g_logFilePath.isEmpty());
        QVERIFY(g_logFilePath.startsWith(folder));
        QMetaObject::invokeMethod(item, "trigger");
        QCOMPARE(store().value(QStringLiteral("app_logs")).toBool(), false);
        qInstallMessageHandler(recordMessage); // logging off gave messages back to Qt's default
        QFile log(g_logFilePath);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("Debug: into the log file\n"));
    }

    void playerOpensPagesAndTheLogFolder()
    {
        m_urls.urls.clear();
        store().setValue(QStringLiteral("app_logs_folder"), QStringLiteral("/var/log/tl"));
        emitElement(QStringLiteral("Menu_show_log"), QStringLiteral("triggered"));
        store().remove(QStringLiteral("app_logs_folder"));
        emitElement(QStringLiteral("Menu_show_log"), QStringLiteral("triggered"));
        emitElement(QStringLiteral("Menu_help_desk"), QStringLiteral("triggered"));
        emitElement(QStringLiteral("Menu_user_guide"), QStringLiteral("triggered"));
        emitElement(QStringLiteral("Menu_training_videos"), QStringLiteral("triggered"));
        QCOMPARE(m_urls.urls.size(), 5);
        QCOMPARE(m_urls.urls[0], QUrl::fromLocalFile(QStringLiteral("/var/log/tl")));
        QCOMPARE(m_urls.urls[1], QUrl::fromLocalFile(CGlobals::getInstance().getTempAppPath()));
        QVERIFY(m_urls.urls[3].path().endsWith(QLatin1String("/user-guide/")));
        QVERIFY(m_urls.urls[4].path().endsWith(QLatin1String("/video_tutorials_version_1/")));
    }

    void keyboardShortcuts_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QStringList>("elements");
        QTest::addColumn<QString>("ownAction"); // a message, or the title of the dialog it opens
        const int ctrl = Qt::ControlModifier;
        const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        QTest::newRow("Ctrl+Shift+Q") << int(Qt::Key_Q) << ctrlShift << QStringList {"Menu_Fix|0"} << "Fix Menu Dialog";
        QTest::newRow("Ctrl+Shift+S") << int(Qt::Key_S) << ctrlShift << QStringList {} << "";
        QTest::newRow("Ctrl+P") << int(Qt::Key_P) << ctrl << QStringList {"Menu_import_play_list|0"} << "";
        QTest::newRow("Ctrl+N") << int(Qt::Key_N) << ctrl << QStringList {"Menu_open_new_window|0"} << "";
        QTest::newRow("Ctrl+Z") << int(Qt::Key_Z) << ctrl << QStringList {"Menu_Undo|0"} << "";
        QTest::newRow("Ctrl+Y") << int(Qt::Key_Y) << ctrl << QStringList {"Menu_Redo|0"} << "";
        QTest::newRow("Ctrl+O") << int(Qt::Key_O) << ctrl << QStringList {} << "OpenMediaDialog::openDialog -1";
        QTest::newRow("Ctrl+S") << int(Qt::Key_S) << ctrl << QStringList {} << "ExportMediaDialog::openDialog";
        QTest::newRow("Ctrl+R") << int(Qt::Key_R) << ctrl << QStringList {} << "RipDialog::openDialog";
        QTest::newRow("Shift+Z") << int(Qt::Key_Z) << int(Qt::ShiftModifier) << QStringList {} << "";
        QTest::newRow("Q") << int(Qt::Key_Q) << int(Qt::NoModifier) << QStringList {} << "";
    }
    void keyboardShortcuts()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QStringList, elements);
        QFETCH(QString, ownAction);
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get(), tltest::kLongWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(m_root->property("focus").toBool(), tltest::kLongWaitMs);
        QSignalSpy spy(m_root, SIGNAL(uiElementUsed(QString, QVariant)));
        // A dialog the shortcut opens runs modally within the key press; it is closed as it shows.
        tltest::DialogAnswerer answerer;
        const bool opensDialog = !ownAction.isEmpty() && !ownAction.contains(QLatin1String("::"));
        if (opensDialog)
            answerer.expect("QDialog", ownAction);
        else if (elements.size() == 1 && !playerDialogTitle(elements.first()).isEmpty())
            answerer.expect("QFileDialog", playerDialogTitle(elements.first()));
        QTest::keyClick(m_window.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(elementsOf(spy), elements);
        QVERIFY2(answerer.problems().isEmpty(), qPrintable(answerer.problems()));
        if (!ownAction.isEmpty() && !opensDialog)
            QVERIFY2(g_messages.contains(ownAction), qPrintable(g_messages.join('\n')));
    }

    // Space reaches the player through the conversion controller once a song was asked for;
    // it toggles play and pause with any modifier.
    void spaceTogglesPlayback()
    {
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get(), tltest::kLongWaitMs));
        auto* builder = qobject_cast<NativeFormatBuilder*>(m_root->findChild<QObject*>("m_nativeFmtBuildDlg"));
        builder->openMedia(QStringLiteral("/no/such/file.mp3"));
        m_root->setProperty("uiPlayingState", QStringLiteral("stopped"));
        const bool wasPlaying = PlayController::getInstance()->isPlaying();
        QTest::keyClick(m_window.get(), Qt::Key_Space);
        QCOMPARE(m_root->property("uiPlayingState").toString(), QString(wasPlaying ? "paused" : "playing"));
        QTest::keyClick(m_window.get(), Qt::Key_Space, Qt::ShiftModifier);
        QCOMPARE(m_root->property("uiPlayingState").toString(), QString(wasPlaying ? "playing" : "paused"));
    }

    // The panel holding an item with this object name, or having this property.
    QQuickItem* panel(const QString& marker)
    {
        QList<QQuickItem*> items;
        allItems(qobject_cast<QQuickItem*>(m_root), items);
        for (QQuickItem* i : items) {
            if (i->property(marker.toLatin1()).isValid() && i->property("collapsible").isValid())
                return i;
            if (i->objectName() == marker) {
                for (QQuickItem* p = i; p; p = p->parentItem())
                    if (p->property("collapsible").isValid())
                        return p;
            }
        }
        return nullptr;
    }

    // Collapsing a panel limits the window's height; expanding frees it and sets the height.
    void collapseMessagesSizeTheWindow_data()
    {
        QTest::addColumn<QString>("marker");
        QTest::newRow("video") << "videoOutput";
        QTest::newRow("waveform") << "channInverted";
        QTest::newRow("key and tempo") << "pitchPannel";
    }
    void collapseMessagesSizeTheWindow()
    {
        QFETCH(QString, marker);
        QQuickItem* p = panel(marker);
        QVERIFY(p);
        QObject* button = p->findChild<QObject*>(QStringLiteral("collapseButton"));
        QVERIFY(button);
        QSignalSpy maxSpy(m_root, SIGNAL(sigSetMaxHeight(int, int)));
        QSignalSpy sizeSpy(m_root, SIGNAL(sigSetMainWindowSize(int, int, int)));
        const int width = m_window->width();
        button->setProperty("checked", false);
        QVERIFY(p->property("collapsed").toBool());
        QCOMPARE(p->implicitHeight(), p->property("minimumHeight").toDouble());
        QCOMPARE(maxSpy.count(), 1);
        QCOMPARE(maxSpy.at(0).at(1).toInt(), 1);
        QCOMPARE(m_window->maximumHeight(), maxSpy.at(0).at(0).toInt());
        button->setProperty("checked", true);
        QVERIFY(!p->property("collapsed").toBool());
        QCOMPARE(sizeSpy.count(), 1);
        QCOMPARE(sizeSpy.at(0).at(2).toInt(), 0);
        QCOMPARE(m_window->maximumHeight(), QWIDGETSIZE_MAX);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->height(),
            qMin(sizeSpy.at(0).at(1).toInt(), QGuiApplication::primaryScreen()->availableGeometry().height()),
            tltest::kLongWaitMs);
        QCOMPARE(m_window->width(), width);
    }

    void playbackAndPlaylistPanelsDoNotCollapse()
    {
        QQuickItem* playback = panel(QStringLiteral("playbackInicatorCtrl"));
        QVERIFY(playback);
        QCOMPARE(playback->property("collapsible").toBool(), false);
        QCOMPARE(playback->findChild<QQuickItem*>(QStringLiteral("collapseButton"))->isVisible(), false);
        QCOMPARE(m_root->findChild<QQuickItem*>("m_palyListPanel")->property("collapsible").toBool(), false);
    }

    // maximizedChanged follows the maximised state only, not minimising.
    void maximizedNotice()
    {
        QSignalSpy spy(m_window.get(), SIGNAL(maximizedChanged()));
        m_window->setWindowState(Qt::WindowMaximized);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(m_window->property("maximized").toBool(), true);
        m_window->setWindowState(Qt::WindowMaximized | Qt::WindowMinimized);
        QCOMPARE(spy.count(), 1);
        m_window->setWindowState(Qt::WindowNoState);
        QCOMPARE(spy.count(), 2);
        m_window->setWindowState(Qt::WindowMinimized);
        m_window->setWindowState(Qt::WindowNoState);
        QCOMPARE(spy.count(), 2);
        m_window->showNormal();
    }

    void expandMessageWhileCollapsedIsIgnored()
    {
        const QSize before = m_window->size();
        m_window->setMaximumHeight(500);
        m_window->onSetMainWindowSize(900, 300, 1);
        QCOMPARE(m_window->maximumHeight(), 500);
        QCOMPARE(m_window->size(), before.boundedTo(QSize(before.width(), 500)));
        m_window->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    // Shadows are offset copies drawn behind their item, on every backend: no item of the view
    // renders through a layer of its own (an offscreen buffer and a shader pass per item, built
    // at start and redone whenever the item changes), and hiding a label's shadow changes what
    // is drawn next to the text.
    void shadowsWithoutLayers_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("menu title") << "File";
        QTest::newRow("tempo") << "TEMPO:";
    }
    void shadowsWithoutLayers()
    {
        QFETCH(QString, prefix);
        QList<QQuickItem*> items;
        allItems(qobject_cast<QQuickItem*>(m_root), items);
        QStringList layered;
        for (QQuickItem* item : items) {
            QObject* layer = item->property("layer").value<QObject*>();
            if (layer && layer->property("enabled").toBool())
                layered << describePath(item);
        }
        QVERIFY2(layered.isEmpty(), qPrintable(QStringLiteral("layered items: ") + layered.join(QStringLiteral("; "))));

        QQuickItem* label = labelStartingWith(prefix);
        QVERIFY2(label, qPrintable(prefix));
        QQuickItem* shadow = label->findChild<QQuickItem*>(QStringLiteral("labelPlainShadow"));
        QVERIFY2(shadow && shadow->isVisible(), qPrintable(prefix + QStringLiteral(": no shadow shown")));
        const QRect rect
            = shadow->mapRectToScene(QRectF(0, 0, shadow->width(), shadow->height())).toAlignedRect().adjusted(0, 0, 2, 2);
        const QImage shown = renderedFrame();
        QVERIFY2(!shown.isNull(), "no frame rendered");
        shadow->setOpacity(0.0);
        const QImage hidden = renderedFrame();
        shadow->setOpacity(1.0);
        QVERIFY2(!hidden.isNull(), "no frame rendered");
        const int shadowPixels = differingPixels(shown, hidden, rect);
        QVERIFY2(shadowPixels >= 10,
            qPrintable(QStringLiteral("%1: %2 pixels of shadow in %3, expected at least 10")
                           .arg(prefix)
                           .arg(shadowPixels)
                           .arg(text(rect))));

        // The playback buttons' shadows: drawn on every scene graph, the software one too.
        auto* stop = m_root->findChild<QQuickItem*>(QStringLiteral("buttonStop"));
        QVERIFY(stop);
        QQuickItem* iconShadow = nullptr;
        for (QQuickItem* s : stop->findChildren<QQuickItem*>(QStringLiteral("iconShadow")))
            if (s->parentItem() && s->parentItem()->property("shadow").toBool())
                iconShadow = s;
        QVERIFY2(iconShadow, "the stop button's shadowed icon has no shadow");
        QVERIFY2(iconShadow->isVisible(), "the stop button's shadow is not shown");
        const QRect iconRect = iconShadow->mapRectToScene(QRectF(0, 0, iconShadow->width(), iconShadow->height()))
                                   .toAlignedRect();
        const QImage iconShown = renderedFrame();
        iconShadow->setOpacity(0.0);
        const QImage iconHidden = renderedFrame();
        iconShadow->setOpacity(1.0);
        QVERIFY2(!iconShown.isNull() && !iconHidden.isNull(), "no frame rendered");
        const int iconShadowPixels = differingPixels(iconShown, iconHidden, iconRect);
        QVERIFY2(iconShadowPixels >= 10,
            qPrintable(QStringLiteral("the stop button: %1 pixels of shadow in %2, expected at least 10")
                           .arg(iconShadowPixels)
                           .arg(text(iconRect))));
    }

    // The bit-rate dialog preselects the entry nearest the source's rate in each list (the
    // lower on a tie), the highest for -1, and keeps its entry for a rate it cannot use.
    void bitRateDialogPicksTheNearestEntries_data()
    {
        QTest::addColumn<int>("audioIn");
        QTest::addColumn<int>("videoIn");
        QTest::addColumn<int>("audio");
        QTest::addColumn<int>("video");
        QTest::newRow("listed rates") << 128 << 400 << 128 << 400;
        QTest::newRow("between entries") << 100 << 1000 << 96 << 1024;
        QTest::newRow("tie takes the lower") << 44 << 1656 << 40 << 1512;
        QTest::newRow("above the lists") << 5000 << 10000 << 320 << 4096;
        QTest::newRow("below the lists") << 1 << 1 << 32 << 128;
        QTest::newRow("highest asked") << -1 << -1 << 320 << 4096;
        QTest::newRow("unknown rate keeps the entry") << 0 << -7 << 160 << 2048;
    }
    void bitRateDialogPicksTheNearestEntries()
    {
        QFETCH(int, audioIn);
        QFETCH(int, videoIn);
        QFETCH(int, audio);
        QFETCH(int, video);
        QObject* dialog = m_root->findChild<QObject*>(QStringLiteral("m_dlgBitRate"));
        QVERIFY(dialog);
        const auto rates = [dialog]() {
            QVariant a, v;
            QMetaObject::invokeMethod(dialog, "getAudioBitRate", Q_RETURN_ARG(QVariant, a));
            QMetaObject::invokeMethod(dialog, "getVideoBitRate", Q_RETURN_ARG(QVariant, v));
            return qMakePair(a.toInt(), v.toInt());
        };
        // A known entry first, which the last row keeps.
        QVERIFY(QMetaObject::invokeMethod(dialog, "openBitRate", Q_ARG(QVariant, 160), Q_ARG(QVariant, 2048)));
        QCOMPARE(rates(), qMakePair(160, 2048));
        QVERIFY(QMetaObject::invokeMethod(dialog, "openBitRate", Q_ARG(QVariant, audioIn), Q_ARG(QVariant, videoIn)));
        const bool shown = dialog->property("visible").toBool();
        QMetaObject::invokeMethod(dialog, "close");
        QVERIFY2(shown, "openBitRate did not show the dialog");
        QCOMPARE(rates(), qMakePair(audio, video));
        QCOMPARE(dialog->property("visible").toBool(), false);
    }

    // The media file dialog opens only local files, by their decoded path.
    void openMediaDialogTakesLocalPaths_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "file:///tmp/song.mp3" << "/tmp/song.mp3";
        QTest::newRow("blank and accent") << "file:///tmp/my%20song%C3%A9.cdg" << QStringLiteral("/tmp/my song\u00e9.cdg");
        QTest::newRow("web address") << "http://example.org/song.mp3" << "";
        QTest::newRow("empty") << "" << "";
    }
    void openMediaDialogTakesLocalPaths()
    {
        QFETCH(QString, url);
        QFETCH(QString, path);
        QObject* dialog = m_root->findChild<QObject*>(QStringLiteral("dlg_openmedia"));
        QVERIFY(dialog);
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("Please choose a media file"));
        QVariant result;
        QVERIFY(QMetaObject::invokeMethod(dialog, "localPath", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, QUrl(url))));
        QCOMPARE(result.toString(), path);
    }

    // The QML About box: hidden, titled with the name and version, sized in units.
    void aboutBoxTwin()
    {
        QObject* about = m_root->findChild<QObject*>(QStringLiteral("dlgAbout"));
        QVERIFY(about);
        QCOMPARE(about->property("visible").toBool(), false);
        QCOMPARE(about->property("title").toString(), QStringLiteral("About Tunelance 1.0.0.16"));
        // The dialog's size is in whole pixels: the units' pixels, truncated.
        const double ppu = m_root->property("uiScaleFactor").toDouble();
        QCOMPARE(about->property("width").toInt(), int(490 * ppu));
        QCOMPARE(about->property("height").toInt(), int(410 * ppu));
        QVERIFY(QMetaObject::invokeMethod(about, "scaleDlg", Q_ARG(QVariant, 600), Q_ARG(QVariant, 500)));
        const int width = about->property("width").toInt();
        const int height = about->property("height").toInt();
        QMetaObject::invokeMethod(about, "scaleDlg", Q_ARG(QVariant, 490), Q_ARG(QVariant, 410));
        QCOMPARE(width, int(600 * ppu));
        QCOMPARE(height, int(500 * ppu));
        // Shown, it builds its rows without a complaint and names the version.
        g_messages.clear();
        QVERIFY(QMetaObject::invokeMethod(about, "open"));
        QObject* versionRow = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (versionRow = about->findChild<QObject*>(QStringLiteral("aboutVersionRow"))) != nullptr, tltest::kLongWaitMs);
        const QString versionText = versionRow->property("text").toString();
        // The window built on first use closes itself (its frame or its button): the box the
        // program holds follows, and opening again shows the same window, not a second one.
        QObject* window = about->property("item").value<QObject*>();
        QVERIFY(window);
        QVERIFY(QMetaObject::invokeMethod(window, "close"));
        QCOMPARE(about->property("visible").toBool(), false);
        QVERIFY(QMetaObject::invokeMethod(about, "open"));
        QCOMPARE(about->property("item").value<QObject*>(), window);
        QCOMPARE(window->property("visible").toBool(), true);
        QMetaObject::invokeMethod(about, "close");
        QCOMPARE(window->property("visible").toBool(), false);
        QVERIFY2(versionText.contains(QLatin1String("Tunelance"))
                && versionText.contains(QLatin1String(" - Version 1.0.0.16")),
            qPrintable(versionText));
        for (const QString& m : g_messages)
            QVERIFY2(!m.contains(QLatin1String("qrc:/")), qPrintable(m));
        for (const char* name : {"dlg_exportmedia", "dlgUiScaleFactor"}) {
            QObject* dialog = m_root->findChild<QObject*>(QLatin1String(name));
            QVERIFY2(dialog, name);
            QVERIFY2(!dialog->property("visible").toBool(), name);
        }
    }
};

TL_QTEST_GUI_MAIN(TestMainView)
#include "tst_mainview.moc"
