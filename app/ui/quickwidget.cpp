// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/quickwidget.h"

#include "app/ui/aboutdialog.h"
#include "app/ui/cdefaultfilelocationsdlg.h"
#include "app/ui/cdripdialog.h"
#include "app/ui/iconshadowprovider.h"
#include "app/ui/qmlbinding.h"
#include "app/ui/windowsbehindpanel.h"
#include "base/cglobals.h"
#include "base/sourcefile.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopWidget>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

const char kController[] = "QuickWidget";
const QmlBinding kMenuBinding[] = {{"", "uiElementUsed(QString,QVariant)", "on_actionFromQML(QString,QVariant)"}};
const QmlBinding kSizeBindings[] = {
    {"", "sigSetMaxHeight(int,int)", "onSetMaxHeight(int,int)"},
    {"", "sigSetMainWindowSize(int,int,int)", "onSetMainWindowSize(int,int,int)"},
};

// What is built in the background (a Loader's asynchronous build) is built a slice at a time from
// the event loop, events and drawing taken between two slices, so that the program goes on
// answering meanwhile. A view drawn into a widget has no incubation controller of its own, and
// without one such a build is done in one go.
class SlicedIncubation : public QObject, public QQmlIncubationController
{
public:
    explicit SlicedIncubation(QObject* parent)
        : QObject(parent)
    {
        m_timer.setInterval(kPauseMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { incubateFor(kSliceMs); });
    }

protected:
    void incubatingObjectCountChanged(int count) override
    {
        if (count > 0 && !m_timer.isActive())
            m_timer.start();
        else if (count == 0)
            m_timer.stop();
    }

private:
    static constexpr int kSliceMs = 10;
    static constexpr int kPauseMs = 1; // whatever else waits is taken between slices
    QTimer m_timer;
};

} // namespace

QuickWidget::QuickWidget(QWidget* parent)
    : QQuickWidget(parent)
{
    // The icons' drop shadows (Icon.qml) come from this engine's image provider.
    engine()->addImageProvider(QLatin1String(IconShadowProvider::kName), new IconShadowProvider);
    if (!engine()->incubationController())
        engine()->setIncubationController(new SlicedIncubation(this));
}

QuickWidget::~QuickWidget()
{
    // Nothing comes back while the view is taken down (its panels hide then).
    delete m_behindPanel;
    m_behindPanel = nullptr;
    // A window inside this one may show its panel with this window's QML engine (the equalizer
    // does): it goes first, so that its items are taken down by a running engine (their
    // destruction handlers run) rather than left behind by a destroyed one. The others go with
    // the base class, in their usual order.
    if (!rootObject())
        return; // nothing was shown, so nothing shares the engine (and none is made now)
    QQmlEngine* shared = engine();
    const QList<QWidget*> children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        const QList<QQuickWidget*> views = child->findChildren<QQuickWidget*>();
        if (std::any_of(views.cbegin(), views.cend(), [shared](QQuickWidget* v) { return v->engine() == shared; }))
            delete child;
    }
}

void QuickWidget::connectObjects()
{
    if (!m_root) {
        m_root = rootObject();
        if (!m_root)
            return;
        bindQml(m_root, kMenuBinding, this, kController);
    }
    // The full geometry of the primary screen (not its available area).
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRect screen = primary ? primary->geometry() : QRect();
    m_root->setProperty("screenHeight", screen.height());
    m_root->setProperty("screenWidth", screen.width());
    m_root->setProperty("defScaleWin2", QApplication::desktop()->logicalDpiX() / 96.0);
    bindQml(m_root, kSizeBindings, this, kController);
    if (!m_behindPanel)
        m_behindPanel = new WindowsBehindPanel(this, m_root);
}

void QuickWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const auto* e = static_cast<QWindowStateChangeEvent*>(event);
        const bool was = e->oldState() & Qt::WindowMaximized;
        const bool is = windowState() & Qt::WindowMaximized;
        if (was != is)
            emit maximizedChanged();
    }
    QQuickWidget::changeEvent(event);
}

bool QuickWidget::event(QEvent* event)
{
    const bool done = QQuickWidget::event(event);
    // The window manager's frame shows as a frame geometry larger than the window, once it has
    // framed the window (plain X without one never frames it: there is nothing to fit then).
    const QEvent::Type type = event->type();
    if (m_fitPending && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show) && isVisible()
        && frameGeometry().size() != size()) {
        m_fitPending = false;
        QMetaObject::invokeMethod(this, &QuickWidget::fitIntoWorkArea, Qt::QueuedConnection);
    }
    return done;
}

void QuickWidget::fitIntoWorkArea()
{
    const QScreen* screen = windowHandle() ? windowHandle()->screen() : nullptr;
    if (!screen || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect room = screen->availableGeometry();
    if (frameGeometry().width() > room.width() || frameGeometry().height() > room.height())
        CDefaultFileLocationsDlg::restoreUiScaleFactor();
    const QRect frame = frameGeometry();
    const QPoint placed(std::max(room.left(), std::min(frame.left(), room.right() + 1 - frame.width())),
        std::max(room.top(), std::min(frame.top(), room.bottom() + 1 - frame.height())));
    if (placed != frame.topLeft())
        move(placed);
}

void QuickWidget::onSetMaxHeight(int h, int /*colapsed*/)
{
    setMaximumHeight(h);
}

void QuickWidget::onSetMainWindowSize(int /*w*/, int h, int colapsed)
{
    if (colapsed != 0)
        return;
    setMaximumHeight(QWIDGETSIZE_MAX);
    resize(width(), h);
}

void QuickWidget::on_actionFromQML(QString elementName, QVariant /*param*/)
{
    qDebug() << TL_SOURCE_FILE << __LINE__ << "on_actionFromQML"
             << ":"
             << "action"
             << ":" << elementName;
    // The commands of the main window, by the names the view sends; the player answers others.
    static const struct
    {
        const char* name;
        void (QuickWidget::*run)();
    } kCommands[] = {
        {"Menu_help_about", &QuickWidget::aboutDialogShow},
        {"Clickedapp_option", &QuickWidget::optionsDialogShow},
        {"Menu_check_for_updates", &QuickWidget::startUpdater},
    };
    for (const auto& command : kCommands) {
        if (elementName == QLatin1String(command.name)) {
            (this->*command.run)();
            return;
        }
    }
}

void QuickWidget::aboutDialogShow()
{
    if (!m_aboutDlg)
        m_aboutDlg = new AboutDialog(this, QStringLiteral("1.0.0.20"));
    m_aboutDlg->show();
}

void QuickWidget::optionsDialogShow()
{
    if (!m_optionsDlg)
        m_optionsDlg = new CDefaultFileLocationsDlg(this);
    m_optionsDlg->exec();
}

void QuickWidget::diskRipShow()
{
    if (!m_ripDlg)
        m_ripDlg = new CDRipDialog(this);
    m_ripDlg->show();
}

void QuickWidget::startUpdater()
{
    // The updater is built beside this program; an installed program finds it in the private
    // folder of the installation (bin/../lib/tunelance). Whether it starts is not reported.
    const QDir here(QCoreApplication::applicationDirPath());
    QString path = here.filePath(QStringLiteral("TLUpdater"));
    const QString installed = here.filePath(QStringLiteral("../lib/tunelance/TLUpdater"));
    if (!QFileInfo(path).isExecutable() && QFileInfo(installed).isExecutable())
        path = QDir::cleanPath(installed);
    QProcess::startDetached(path, QStringList());
}

QuickWidget* mainWindow()
{
    return CGlobals::getInstance().mainWindow;
}

void setMainWindow(QuickWidget* window)
{
    CGlobals::getInstance().mainWindow = window;
}

QObject* mainViewRoot()
{
    QuickWidget* window = mainWindow();
    return window ? window->rootObject() : nullptr;
}
