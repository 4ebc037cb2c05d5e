// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/loghandler.h"

#include "base/cglobals.h"
#include "base/settingskeys.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSettings>
#include <QTextStream>

#include <cstdio>

namespace {

QBasicMutex g_logMutex;
// The folder settled by enableLoginHandler(true); used by the first message of the run.
QString g_logFolder;
bool g_logFolderSettled = false;
// Set while this thread is inside the handler: messages raised by the handler's own work
// (settings, folders) go to the standard error output instead of recursing.
thread_local bool t_inHandler = false;

// "app_logs_folder", else documents + "/logs" (stored when usable), else the temporary folder;
// created one level deep when missing. Empty when none can be used.
QString settleLogFolder()
{
    CGlobals& g = CGlobals::getInstance();
    QSettings* s = g.settings;
    QString folder;
    if (s->contains(SettingsKey::logsFolder)) {
        folder = s->value(SettingsKey::logsFolder).toString();
    } else {
        const QString docs = g.getDocumentsPath();
        if (!docs.isEmpty()) {
            const QString p = docs + QStringLiteral("/logs");
            if (!QDir(p).exists())
                QDir().mkdir(p);
            if (QDir(p).exists()) {
                s->setValue(SettingsKey::logsFolder, p);
                folder = p;
            }
        }
        if (folder.isEmpty())
            folder = g.getTempAppPath();
    }
    if (!folder.isEmpty() && !QDir(folder).exists())
        QDir().mkdir(folder);
    return folder;
}

QString lineFor(QtMsgType type, const QString& message)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("Debug: %1").arg(message);
    case QtWarningMsg:
        return QStringLiteral("Warning: %1").arg(message);
    case QtCriticalMsg:
        return QStringLiteral("Critical: %1").arg(message);
    case QtFatalMsg:
        return QStringLiteral("Fatal: %1").arg(message);
    default:
        return QString();
    }
}

void toStandardError(const QString& line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

QString logFileName(const QDateTime& time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    return QStringLiteral("log_%1_%2_%3_%4_%5_%6.txt")
        .arg(d.month())
        .arg(d.day())
        .arg(d.year())
        .arg(t.hour())
        .arg(t.minute())
        .arg(t.second());
}

void myMessageHandler(QtMsgType type, const QMessageLogContext& /*context*/, const QString& message)
{
    const QString line = lineFor(type, message);
    if (t_inHandler) {
        toStandardError(line);
        return;
    }
    t_inHandler = true;
    {
        QMutexLocker lock(&g_logMutex);
        if (g_logFilePath.isEmpty()) {
            const QString folder = g_logFolderSettled ? g_logFolder : settleLogFolder();
            // Without any usable folder the path would name the file-system root: keep the
            // messages on the standard error output instead.
            if (!folder.isEmpty())
                g_logFilePath = folder + QLatin1Char('/') + logFileName(QDateTime::currentDateTime());
        }
        if (g_logFilePath.isEmpty()) {
            toStandardError(line);
        } else {
            QFile file(g_logFilePath);
            if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
                QTextStream out(&file);
                out.setCodec("UTF-8");
                out << line << '\n';
                out.flush();
                file.close();
            }
        }
    }
    t_inHandler = false;
}

void enableLoginHandler(bool enable)
{
    if (!enable) {
        qInstallMessageHandler(nullptr);
        return;
    }
    {
        QMutexLocker lock(&g_logMutex);
        if (g_logFilePath.isEmpty()) {
            // Settle the folder here, on the GUI thread, so the first message (which may come
            // from a worker thread) never touches the shared settings store.
            t_inHandler = true;
            g_logFolder = settleLogFolder();
            g_logFolderSettled = true;
            t_inHandler = false;
        }
    }
    qInstallMessageHandler(myMessageHandler);
}
