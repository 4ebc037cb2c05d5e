#include "app/program/applicationstartup.h"
#include "app/base/cglobals.h"
#include "app/base/loghandler.h"
#include "app/ui/quickwidget.h"
#include "conversion/ui/nativeformatbuilder.h"
#include "player/ui/playcontroller.h"
#include "player/ui/undoredo.h"

#include "dialoganswerer.h"
#include "testenv.h"
#include "waits.h"

#include <algorithm>

#include <QDesktopServices>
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
    static QQuickItem* topmostAt(QQuickItem* item, const QPointF& scenePos, bool drawing)
    {
        if (!item->isVisible() || item->opacity() <= 0.0 || (!drawing && !item->isEnabled()))
            return nullptr;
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

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Tunelance"));
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_urls, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
        g_previous = qInstallMessageHandler(recordMessage);
        m_window = ApplicationStartup::start({});
        QVERIFY(m_window);
        m_root = m_window->rootObject();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), tltest::kLongWaitMs));
        QQuickItem* menuBar = m_root->findChild<QQuickItem*>(QStringLiteral("rowTopMenu"))->parentItem();
        menuBar->setProperty("openMediaDialog", QVariant::fromValue<QObject*>(&m_openMedia));
        menuBar->setProperty("exportDialog", QVariant::fromValue<QObject*>(&m_export));
        menuBar->setProperty("ripDialog", QVariant::fromValue<QObject*>(&m_rip));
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
                QStringLiteral("clickOnTheActiveQualitySendsNothing")});
        QVERIFY2(child.waitForStarted(tltest::kLongWaitMs), qPrintable(child.errorString()));
        QVERIFY2(child.waitForFinished(-1), qPrintable(child.errorString()));
        const QString output = QString::fromLocal8Bit(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        QVERIFY2(output.contains(QLatin1String("PASS   : TestMainView::labelsDrawText(key)")), qPrintable(output));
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
};

TL_QTEST_GUI_MAIN(TestMainView)
#include "tst_mainview.moc"
