// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A desktop of a test's own: an X server (Xvfb) with one screen of a chosen size and the openbox
// window manager on it, as users run the program (a frame around the window, a work area, the
// keyboard going from one program's window to another's). Nothing else shares it, so what it
// does to windows touches no other test. Needs Debian's xvfb, openbox and x11-utils.
#include "testenv.h"
#include "waits.h"

#include <QApplication>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QSize>
#include <QString>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tltest {

class PrivateDesktop
{
public:
    PrivateDesktop() = default;
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;
    ~PrivateDesktop() { stop(); }

    // Starts the X server with a screen of that size and the window manager on it; works
    // before the application object exists. Empty when both run, else what failed.
    QString start(const QSize& screen)
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return QStringLiteral("no pipe for Xvfb: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        // Xvfb picks a free display and writes its number to the pipe once it takes clients.
        const QByteArray fd = QByteArray::number(pipeFds[1]);
        const QByteArray size = QByteArray::number(screen.width()) + 'x' + QByteArray::number(screen.height()) + "x24";
        m_server = spawn({"Xvfb", "-displayfd", fd.constData(), "-screen", "0", size.constData(), "-nolisten", "tcp"});
        ::close(pipeFds[1]);
        if (m_server <= 0) {
            ::close(pipeFds[0]);
            return QStringLiteral("Xvfb cannot be started (Debian's xvfb)");
        }
        QByteArray number;
        char c = 0;
        for (;;) {
            const ssize_t got = ::read(pipeFds[0], &c, 1);
            if (got < 0 && errno == EINTR)
                continue; // a child of the test ended meanwhile
            if (got != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(pipeFds[0]);
        if (number.isEmpty())
            return QStringLiteral("Xvfb did not start a display");
        m_display = QByteArray(":") + number;
        m_windowManager = spawn({"openbox", "--sm-disable"}, m_display);
        if (m_windowManager <= 0)
            return QStringLiteral("openbox cannot be started (Debian's openbox; scripts/install-deps.sh installs it)");
        return QString();
    }

    // Waits until the window manager manages the screen (it names itself on the root window).
    // A window manager that ends before it does (on a loaded machine openbox was seen to fail to
    // open the fresh display) is started again, twice at most. Needs the application object.
    bool waitForWindowManager()
    {
        for (int start = 0; start < 3; ++start) {
            bool ended = false;
            const bool managed = QTest::qWaitFor(
                [this, &ended] {
                    int status = 0;
                    ended = ::waitpid(m_windowManager, &status, WNOHANG) == m_windowManager;
                    return ended || root(QStringLiteral("_NET_SUPPORTING_WM_CHECK")).contains("window id");
                },
                kLongWaitMs);
            if (!ended)
                return managed && ::kill(m_windowManager, 0) == 0;
            qWarning("the window manager ended before it managed the screen: starting it again");
            m_windowManager = spawn({"openbox", "--sm-disable"}, m_display);
            if (m_windowManager <= 0)
                return false;
        }
        return false;
    }

    // xprop's line for a property of the root window.
    QByteArray root(const QString& property) const
    {
        return run(QStringLiteral("xprop"), {QStringLiteral("-root"), property});
    }

    QString display() const { return QString::fromLatin1(m_display); }

    // The environment of this process with the private display, for a program run on it.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display());
        return env;
    }

    // Runs an X client on the display and returns what it printed; empty when it failed.
    QByteArray run(const QString& program, const QStringList& args) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, args);
        if (!p.waitForFinished(kLongWaitMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return QByteArray();
        return p.readAllStandardOutput();
    }

    void stop()
    {
        for (pid_t* pid : {&m_windowManager, &m_server}) {
            if (*pid > 0) {
                ::kill(*pid, SIGTERM);
                int status = 0;
                while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) { }
                *pid = 0;
            }
        }
    }

private:
    // Starts a program with this environment, on the display when one is given.
    static pid_t spawn(std::initializer_list<const char*> args, const QByteArray& display = QByteArray())
    {
        std::vector<char*> argv;
        for (const char* a : args)
            argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        QByteArray displayEntry = "DISPLAY=" + display;
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e) {
            if (display.isEmpty() || std::strncmp(*e, "DISPLAY=", 8) != 0)
                envp.push_back(*e);
        }
        if (!display.isEmpty())
            envp.push_back(displayEntry.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        return ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
    }

    pid_t m_server = 0;
    pid_t m_windowManager = 0;
    QByteArray m_display;
};

// The main of a test that runs on a desktop of its own: isolates the environment, starts the
// desktop with a screen of that size, makes it the application's display (the xcb platform) and
// runs the test object, which is given the desktop.
template<typename Test>
int runOnPrivateDesktop(int argc, char** argv, const QSize& screen)
{
    isolateEnvironment();
    PrivateDesktop desktop;
    const QString problem = desktop.start(screen);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    qputenv("DISPLAY", desktop.display().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    Test tc(&desktop);
    return QTest::qExec(&tc, argc, argv);
}

} // namespace tltest
