// SPDX-License-Identifier: GPL-3.0-or-later
#include "program/applicationstartup.h"
#include "base/ffmpeglog.h"
#include "program/lazylibraries.h"

#include <QGuiApplication>
#include <QIcon>

// The program's icon, the same drawing as its desktop entry's, for every window it opens. Qt calls
// this as soon as the application object exists, before any window is created. On Wayland the
// desktop entry's name is what finds the icon.
static void setProgramIcon()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/tunelance/app-icon.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.veltrane.Tunelance"));
}
Q_COREAPP_STARTUP_FUNCTION(setProgramIcon)

int main(int argc, char** argv)
{
    // FFmpeg's own messages reach the user only when they are errors.
    LazyLibraries::whenLoaded(FfmpegLog::install);
    // The lazily linked libraries are first needed when a song is opened or played: at once when
    // the program is started with one.
    if (LazyLibraries::enabled()) {
        ApplicationStartup::addWorkForStartupFile(LazyLibraries::loadAll);
        ApplicationStartup::addWorkAfterFirstFrame(LazyLibraries::loadAll);
    }
    return ApplicationStartup::run(argc, argv);
}
