/*
 * Turns the main view's menu actions into effects: opening web pages and the log folder, switching
 * logging and showing the fix dialog. The view emits one signal carrying an element name, and a
 * single slot compares that name and calls the matching helper. The root object is fetched once,
 * when the singleton is built, so the main window must exist before the first getInstance(). State
 * goes back to the view through the root's properties, and the logging choice is kept in the
 * global settings.
 */
#include "player/playcontroller.h"

#include "app/cglobals.h"
#include "app/fixmenudialog.h"
#include "app/loghandler.h"
#include "app/quickwidget.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QQuickItem>
#include <QSettings>

namespace {

const char kVendorSite[] = "https://www.tunelance.example";

} // namespace

PlayController* PlayController::getInstance()
{
    // A function-local static is built on first use, and the language guarantees a single
    // construction even when several threads call at once.
    static PlayController instance;
    return &instance;
}

PlayController::PlayController()
{
    // Read this one time. Without a window m_root stays null for the life of the player, so no
    // menu action is connected and playing states are not shown.
    QuickWidget* window = CGlobals::getInstance().mainWindow;
    m_root = window ? window->rootObject() : nullptr;
    if (m_root) {
        // Connected by text because the signal is looked up on the object at run time. A changed
        // signature on either side still compiles and shows up just as a run-time warning.
        connect(m_root, SIGNAL(uiElementUsed(QString, QVariant)), this,
                SLOT(onUiElementUsed(QString, QVariant)));
    }
}

PlayController::~PlayController() = default;

bool PlayController::openMediaFiles(const QString& audioFilePath, const QString& videoFilePath)
{
    qDebug() << "m_pMediaSource->openMediaFiles(" << audioFilePath << videoFilePath << ")";
    return false;
}

void PlayController::seek(unsigned int /*frame*/)
{
}

void PlayController::checkToPlay()
{
}

void PlayController::executeShortcut(const QString& name, int /*param*/)
{
    if (name != QLatin1String("space_play"))
        return;
    // The flag is flipped before the view is told, so isPlaying() already agrees with what the
    // view shows.
    m_playing = !m_playing;
    setPlayingState(m_playing ? "playing" : "paused");
}

void PlayController::setPlayingState(const char* state)
{
    if (m_root)
        m_root->setProperty("uiPlayingState", QString::fromLatin1(state));
}

void PlayController::onDroppedFile(QUrl url)
{
    // A URL that is not a local file yields an empty path.
    emit sigDroppedFile(url.toLocalFile());
}

void PlayController::onUiElementUsed(QString elementName, QVariant /*param*/)
{
    if (elementName == QLatin1String("Menu_open_new_window"))
        return;
    if (elementName == QLatin1String("Menu_help_desk"))
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(kVendorSite) + QLatin1Char('/')));
    else if (elementName == QLatin1String("Menu_training_videos"))
        QDesktopServices::openUrl(
            QUrl(QString::fromLatin1(kVendorSite) + QStringLiteral("/video_tutorials_version_1/")));
    else if (elementName == QLatin1String("Menu_user_guide"))
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(kVendorSite) + QStringLiteral("/user-guide/")));
    else if (elementName == QLatin1String("Menu_log_on_off"))
        switchLogging();
    else if (elementName == QLatin1String("Menu_show_log"))
        showLogFolder();
    else if (elementName == QLatin1String("Menu_Fix")) {
        // Built anew for each opening, so it always starts from the stored layout.
        FixMenuDialog dialog(CGlobals::getInstance().mainWindow);
        // Runs a nested event loop, so this slot returns after the dialog is closed.
        dialog.exec();
    }
}

void PlayController::switchLogging()
{
    QObject* menu = m_root ? m_root->findChild<QObject*>(QStringLiteral("rowTopMenu")) : nullptr;
    if (!menu)
        return;
    QVariant value;
    // The view holds the switch state. If the call fails, value stays invalid and reads as false,
    // meaning logging off.
    QMetaObject::invokeMethod(menu, "getLogOnOffValue", Q_RETURN_ARG(QVariant, value));
    QSettings* s = CGlobals::getInstance().settings;
    const bool on = value.toBool();
    // An absent key counts as different, so the first use always stores the state.
    if (s->contains(QStringLiteral("app_logs")) && s->value(QStringLiteral("app_logs")).toBool() == on)
        return;
    // Reached just when the state differs from the stored one or none is stored, so a repeated
    // signal does not switch the handler again.
    enableLoginHandler(on);
    s->setValue(QStringLiteral("app_logs"), on);
}

void PlayController::showLogFolder()
{
    CGlobals& g = CGlobals::getInstance();
    // A stored folder wins even if its text is empty; the temporary path is used when the key is
    // absent.
    const QString folder = g.settings->contains(QStringLiteral("app_logs_folder"))
        ? g.settings->value(QStringLiteral("app_logs_folder")).toString()
        : g.getTempAppPath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::toNativeSeparators(folder)));
}
