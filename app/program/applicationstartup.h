#pragma once

#include <QStringList>
#include <QUrl>

#include <memory>

class QuickWidget;

// The program's start-up and shutdown, in the order the rest of the program relies on:
// settings store, "-u", log handler, configuration file, QML types, main window, stored
// folders, GUI scale and menu layout, start-up file.
class ApplicationStartup
{
public:
    // The whole program: creates the application, starts it and runs the event loop.
    // Returns 0 after "-u", 1 when "-u" could not clear the store or main.qml could not be
    // loaded, otherwise the event loop's exit code.
    static int run(int& argc, char** argv);

    // True when the first argument (after Qt has taken its own options) is exactly "-u".
    static bool isClearSettingsArgument(const QStringList& arguments);
    // Clears the native settings store; 0 on success, 1 (with a message on the standard error
    // output) when the store could not be written.
    static int clearSettings();

    // Registers the QML types main.qml uses; safe to call more than once.
    static void registerQmlTypes();

    // Start-up after "-u" has been ruled out: log handler, configuration file, QML types, the
    // main window showing the main view (source), stored folders, GUI scale, menu layout and the
    // start-up file (arguments[0] when present). Returns null when the main view could not be
    // loaded, after reporting the QML errors; no window is then left behind.
    static std::unique_ptr<QuickWidget> start(
        const QStringList& arguments, const QUrl& source = QUrl(QStringLiteral("qrc:/main.qml")));

    // Ends the run in order while the window and the application still exist: forgets the main
    // window, writes both settings stores and gives messages back to Qt's default output.
    static void shutdown();
};
