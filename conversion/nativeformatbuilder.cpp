/*
 * Turns a dropped path or one from the command line into a local file path and keeps it, along
 * with the player that later shortcuts go to. Construction only starts a 500 ms timer; its slot
 * connects the drops, sets the log menu item and then sends a command-line path through the same
 * openMedia() that drops use. The window's root object is looked up afresh on each open, and
 * without it or its dialog the previous path stays.
 */
#include "conversion/nativeformatbuilder.h"

#include "app/cglobals.h"
#include "app/quickwidget.h"
#include "player/playcontroller.h"

#include <QDebug>
#include <QFileInfo>
#include <QQuickItem>
#include <QSettings>
#include <QTimer>
#include <QUrl>

namespace {

// Null while there is no main window, so callers test the result before using it.
QObject* mainRoot()
{
    QuickWidget* window = CGlobals::getInstance().mainWindow;
    return window ? window->rootObject() : nullptr;
}

} // namespace

NativeFormatBuilder::NativeFormatBuilder(QObject* parent)
    : QObject(parent)
{
    // With this as context, the timer is dropped if the object is destroyed before it fires.
    QTimer::singleShot(500, this, &NativeFormatBuilder::onInitializeDragAndDrop);
}

NativeFormatBuilder::~NativeFormatBuilder()
{
    qDebug() << "NativeFormatBuilder destructor";
}

void NativeFormatBuilder::onInitializeDragAndDrop()
{
    // Matched by text at run time: renaming either side still compiles, but the connection then
    // fails.
    connect(PlayController::getInstance(), SIGNAL(sigDroppedFile(QString)), this,
            SLOT(onDropMediaFile(QString)));
    initializeMenuLogOnOff();
    const QString source = CGlobals::getInstance().sourceFilePath();
    if (!source.isEmpty())
        openMedia(source);
}

void NativeFormatBuilder::onDropMediaFile(QString path)
{
    openMedia(path);
}

void NativeFormatBuilder::initializeMenuLogOnOff()
{
    QSettings* s = CGlobals::getInstance().settings;
    bool on = false;
    if (s->contains(QStringLiteral("app_logs")))
        on = s->value(QStringLiteral("app_logs")).toBool();
    else
        s->setValue(QStringLiteral("app_logs"), false);
    if (!m_rootObject)
        m_rootObject = mainRoot();
    if (!m_rootObject)
        return;
    if (QObject* menu = m_rootObject->findChild<QObject*>(QStringLiteral("rowTopMenu")))
        QMetaObject::invokeMethod(menu, "setLogOnOffValue", Q_ARG(QVariant, QVariant(on)));
}

bool NativeFormatBuilder::openMedia(QString path)
{
    m_details.clear();
    m_rootObject = mainRoot();
    if (m_rootObject)
        m_dialog = m_rootObject->findChild<QObject*>(QStringLiteral("nativeFormatBuilderDlg"));
    if (m_rootObject && m_dialog) {
        const QString urlText = path.startsWith(QLatin1String("file:///"))
            ? path
            : QStringLiteral("file:///") + path;
        // A "#" would start a URL fragment: keep the text as it stands instead.
        m_filePath = urlText.contains(QLatin1Char('#'))
            ? urlText.mid(8)
            : QUrl(urlText, QUrl::TolerantMode).toLocalFile();
        while (m_filePath.startsWith(QLatin1String("//")))
            m_filePath.remove(0, 1);
        if (QFileInfo::exists(m_filePath))
            m_fileName = QFileInfo(m_filePath).fileName();
    }
    m_player = PlayController::getInstance();
    return false;
}

void NativeFormatBuilder::executeShortcut(QString name, int param)
{
    // The player is set by openMedia(), so a shortcut before the first open is dropped.
    if (m_player)
        m_player->executeShortcut(name, param);
}
