/*
 * Runs the program from the command line to the exit code. run() creates the application object,
 * handles "-u" by clearing the settings and leaving, and otherwise calls start(), the event loop
 * and shutdown() in turn. start() prepares logging, configuration and QML types before it loads
 * the view, then registers the window in the globals, because the scale and menu steps find it
 * there. The caller owns the returned window, while the globals hold a plain pointer that
 * shutdown() clears before the window is destroyed.
 */
#include "app/program/applicationstartup.h"

#include "app/ui/cdefaultfilelocationsdlg.h"
#include "app/base/cglobals.h"
#include "app/base/configfile.h"
#include "app/base/loghandler.h"
#include "app/ui/quickwidget.h"
#include "conversion/ui/nativeformatbuilder.h"
#include "conversion/ui/openmediadialog.h"
#include "export/ui/exportformatbuilder.h"
#include "export/ui/exportmediadialog.h"
#include "export/ui/filesavedialog.h"
#include "player/ui/videoframeprovider.h"
#include "player/ui/waveformrectangle.h"
#include "rip/ui/ripdialog.h"

#include <QApplication>
#include <QQmlEngine>
#include <QSettings>

#include <cstdio>

// The interface's resources live in the static core library: register them explicitly.
// (Q_INIT_RESOURCE must be used outside any namespace.)
static void initQmlResources()
{
    Q_INIT_RESOURCE(qml);
}

namespace {

const char kProductName[] = "Tunelance";
const char kVersionText[] = TL_VERSION_TEXT;

} // namespace

bool ApplicationStartup::isClearSettingsArgument(const QStringList& arguments)
{
    // The empty test must come first, since first() needs an element. Only the first position
    // counts: "song.mp3 -u" is an ordinary start.
    return !arguments.isEmpty() && arguments.first() == QLatin1String("-u");
}

int ApplicationStartup::clearSettings()
{
    QSettings* s = CGlobals::getInstance().settings;
    s->clear();
    // clear() changes the settings in memory; sync() writes them out, so status() can report a
    // failed write only after it.
    s->sync();
    if (s->status() != QSettings::NoError) {
        std::fprintf(stderr, "Tunelance: cannot clear the settings in %s\n", qPrintable(s->fileName()));
        return 1;
    }
    return 0;
}

void ApplicationStartup::registerQmlTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    initQmlResources();
    qmlRegisterType<RipDialog>("Dialogs", 1, 0, "RipDialog");
    qmlRegisterType<OpenMediaDialog>("Dialogs", 1, 0, "OpenMediaDialog");
    qmlRegisterType<NativeFormatBuilder>("Dialogs", 1, 0, "NativeFormatBuilder");
    qmlRegisterType<ExportMediaDialog>("Dialogs", 1, 0, "ExportMediaDialog");
    qmlRegisterType<ExportFormatBuilder>("Dialogs", 1, 0, "ExportFormatBuilder");
    qmlRegisterType<WaveFormRectangle>("WFRectangle", 1, 0, "WaveFormRectangle");
    qmlRegisterType<FileSaveDialog>("Dialogs", 1, 0, "FileSaveDialog");
    qmlRegisterType<VideoFrameProvider>("VideoGL", 1, 0, "VideoFrameProvider");
}

std::unique_ptr<QuickWidget> ApplicationStartup::start(const QStringList& arguments, const QUrl& source)
{
    CGlobals& g = CGlobals::getInstance();
    QSettings* s = g.settings;
    // Switched on before the other steps so that their messages already pass through the handler.
    if (s->contains(QStringLiteral("app_logs")) && s->value(QStringLiteral("app_logs")).toBool())
        enableLoginHandler(true);
    initConfig();
    // Must precede setSource(): the QML engine resolves the imports of these types while it loads
    // the view.
    registerQmlTypes();

    std::unique_ptr<QuickWidget> window(new QuickWidget());
    window->setWindowTitle(QStringLiteral("%1 %2").arg(QLatin1String(kProductName), QLatin1String(kVersionText)));
    // Makes the root item follow the window's size, so the later resize by the GUI scale reaches
    // the interface.
    window->setResizeMode(QQuickWidget::SizeRootObjectToView);
    window->setSource(source);
    // A qrc or local source loads synchronously, so the outcome is known here. A source still
    // loading has no root object and counts as a failure. Returning null lets the unique_ptr
    // destroy the window.
    if (window->status() == QQuickWidget::Error || !window->rootObject()) {
        // Every part of the program reaches the interface through the root object: without it
        // there is nothing to run.
        for (const QQmlError& e : window->errors())
            qCritical("%s", qPrintable(e.toString()));
        std::fprintf(stderr, "Tunelance: the main view (%s) could not be loaded\n", qPrintable(source.toString()));
        return nullptr;
    }
    window->show();
    window->connectObjects();
    // Qt.quit() in QML only emits this signal from the engine; without the connection it would not
    // end the event loop.
    QObject::connect(window->engine(), SIGNAL(quit()), qApp, SLOT(quit()));

    setMainWindow(window.get());
    g.setApplicationName(QCoreApplication::applicationName());
    g.setApplicationPath(QCoreApplication::applicationDirPath());
    // The export folder key marks a completed first start. The defaults go in before the scale is
    // restored because they include it.
    if (!s->contains(QStringLiteral("app_export_folder")))
        CDefaultFileLocationsDlg::initializeSettings();
    CDefaultFileLocationsDlg::restoreUiScaleFactor();
    CDefaultFileLocationsDlg::restoreFixMenu();
    if (!arguments.isEmpty())
        g.setSourceFilePath(arguments.first());
    return window;
}

void ApplicationStartup::shutdown()
{
    CGlobals& g = CGlobals::getInstance();
    setMainWindow(nullptr);
    g.settings->sync();
    // Null when initConfig() has not run, so shutdown() also works without a preceding start().
    if (g_eq_settings)
        g_eq_settings->sync();
    enableLoginHandler(false);
}

int ApplicationStartup::run(int& argc, char** argv)
{
    // QApplication keeps a reference to argc, which is why run() takes it by reference. The object
    // must exist before the widgets and outlive them.
    QApplication app(argc, argv);
    // Called for its effect alone: the shared object is in place before the settings are used.
    CGlobals::getInstance();
    // Qt has removed its own options from argv; the rest is decoded as UTF-8.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromUtf8(argv[i]);
    if (isClearSettingsArgument(arguments))
        return clearSettings();

    // Declared after app, so the window is destroyed first when run() returns, and after
    // shutdown() has dropped the global pointer to it.
    std::unique_ptr<QuickWidget> window = start(arguments);
    if (!window)
        return 1;
    const int rc = app.exec();
    shutdown();
    return rc;
}
