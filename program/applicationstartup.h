// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QuickWidget;

// The program's start-up and shutdown, in the order the rest of the program relies on:
// settings store, "-u", log handler, configuration file, QML types, main view, stored folders,
// GUI scale and menu layout, the main window shown, start-up file.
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
    // main window with the main view (source), stored folders, GUI scale and menu layout; then
    // the window is shown (once, already at its stored size) and the start-up file
    // (arguments[0] when present) is handed on. Returns null when the main view could not be
    // loaded, after reporting the QML errors; no window is then left behind.
    static std::unique_ptr<QuickWidget> start(
        const QStringList& arguments, const QUrl& source = QUrl(QStringLiteral("qrc:/main.qml")));

    // The message for the start-up file named by arguments (the first one, a path or a file:
    // URL) when it cannot be opened (mediaOpenProblem); empty when it can or when there is none.
    // start() shows it in the main window instead of opening the file.
    static QString startupFileProblem(const QStringList& arguments);
    // The arguments after Qt has taken its own, decoded as the system decodes file names (a
    // name in the locale's encoding names the file it is on the disk).
    static QStringList argumentsOf(int argc, char** argv);

    // Sets aside the native settings store's file when it cannot be read (settingsFileProblem),
    // before the store is first opened, so the program starts on defaults and the user is told
    // where the old file is. Returns the copy's path; empty when the file was fine or missing.
    static QString setAsideUnreadableSettingsStore();

    // From now on, notices for the user (postUserNotice) are shown as message boxes over the
    // main window, those kept so far first.
    static void showNoticesInWindow();

    // Work the first frame does not need (loading libraries used only once a song is opened):
    // run() runs it on a worker thread once the main window has drawn its first frame, in the
    // order added, and does not return before it has finished. Add before run().
    static void addWorkAfterFirstFrame(std::function<void()> work);

    // Work that opening a start-up file needs first (loading the libraries its conversion uses):
    // when the program is started with a file, run() starts it on a thread of its own as soon as
    // it knows so, beside the building of the main window, in the order added, and does not
    // return before it has finished. Add before run().
    static void addWorkForStartupFile(std::function<void()> work);

    // Ends the run in order while the window and the application still exist: forgets the main
    // window, writes both settings stores and gives messages back to Qt's default output.
    static void shutdown();

    // SIGTERM, SIGINT and SIGHUP (a logout, `kill`, Ctrl+C) end the event loop as a quit does, so
    // the open song's working files are removed on the way out. Needs the application object;
    // installed once.
    static void quitOnTerminationSignals();

    // One running instance's claim on the temporary folder: a lock file held while it lives.
    class InstanceClaim
    {
    public:
        ~InstanceClaim();
        InstanceClaim(const InstanceClaim&) = delete;
        InstanceClaim& operator=(const InstanceClaim&) = delete;

    private:
        friend class ApplicationStartup;
        InstanceClaim(int fd, const QString& path);
        int m_fd;
        QString m_path;
    };
    // Claims folder for this instance and, when no other running instance holds a claim on it,
    // removes the working files (conversion and export pairs) that instances ended by a crash or
    // a signal left there; other files stay. Null when the lock file cannot be made: nothing is
    // removed then.
    static std::unique_ptr<InstanceClaim> claimTempFolder(const QString& folder);
    // True for the name of a working file of a conversion or an export.
    static bool isWorkingFileName(const QString& fileName);
};
