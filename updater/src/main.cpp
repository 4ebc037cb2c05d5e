// SPDX-License-Identifier: GPL-3.0-or-later
#include "updater/src/TLUpdater.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    // Hidden and closed dialogs must not end the run: the updater ends it itself.
    app.setQuitOnLastWindowClosed(false);

    const TLUpdater::Options options = TLUpdater::parseArguments(QCoreApplication::arguments());
    if (options.printVersion) {
        qDebug().noquote() << TLUpdater::kOwnVersion;
        return 0;
    }
    {
        TLUpdater updater(QStringList {options.installedVersion, options.mode});
        app.exec();
    }
    return 0; // every run ends with exit code 0
}
