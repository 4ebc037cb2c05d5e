// SPDX-License-Identifier: GPL-3.0-or-later
#include "launchedsong.h"

#include "childprocess.h"
#include "xcbatom.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using benchchild::cpuSecondsFrom;
using benchchild::cpuSecondsOf;

// The steady clock has an arbitrary start, so only differences between two readings mean anything;
// setting the wall clock does not disturb them.
double nowS()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The peak resident memory of the process (VmHWM), in MB; negative when unknown.
double peakMbOf(pid_t pid)
{
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f)
        return -1;
    char line[256];
    double kb = -1;
    while (std::fgets(line, sizeof line, f)) {
        // kb stays -1 when no line matches, which the return below passes on as unknown.
        if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1)
            break;
    }
    std::fclose(f);
    return kb < 0 ? -1 : kb / 1024.0;
}

// Processor seconds of each thread of the process, added up by thread name.
std::map<std::string, double> threadCpuOf(pid_t pid)
{
    std::map<std::string, double> byName;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir)
        return byName;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;
        std::string name;
        const double s = cpuSecondsFrom(tasks + "/" + e->d_name + "/stat", &name);
        // A thread can end between the directory listing and this read; a negative result leaves
        // it out of the sums.
        if (s < 0)
            continue;
        // The task whose id equals the process id is the main thread.
        if (std::to_string(pid) == e->d_name)
            name = "GUI";
        byName[name] += s;
    }
    closedir(dir);
    return byName;
}

// Creates the path one prefix at a time: "/a/b" makes "/a", then "/a/b". The search starts at 1
// because a leading slash would give an empty first part. Parts that already exist are accepted.
bool makePath(const std::string& path)
{
    for (std::string::size_type at = 1; at != std::string::npos; ++at) {
        at = path.find('/', at);
        const std::string part = at == std::string::npos ? path : path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        // Leaves before ++at could wrap npos round to 0 and start the walk again.
        if (at == std::string::npos)
            break;
    }
    return true;
}

bool endsWith(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    // The length test comes first, since the unsigned subtraction would wrap for a string shorter
    // than the tail.
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

} // namespace

// m_connection is set last, so a failed connection leaves it null and ready() returns false.
SongLauncher::SongLauncher()
{
    int screenNo = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNo);
    if (!c || xcb_connection_has_error(c)) {
        // xcb hands back a connection object even when connecting failed, and it still has to be
        // released.
        if (c)
            xcb_disconnect(c);
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the screen that DISPLAY names; screen 0 needs no step.
    for (int i = 0; i < screenNo; ++i)
        xcb_screen_next(&it);
    m_root = it.data->root;
    // New top-level windows (to watch their title) and their mapping.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, &mask);
    m_netWmName = benchchild::internAtom(c, "_NET_WM_NAME");
    xcb_flush(c);
    m_connection = c;
}

SongLauncher::~SongLauncher()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

void SongLauncher::watch(xcb_window_t window)
{
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
}

// Tries both title properties and compares just the start of the text. A failed or empty reply
// gives an empty title, which does not match. The 1024 counts 32-bit units, so up to 4096 bytes
// are read.
bool SongLauncher::titleNames(xcb_window_t window, const std::string& needle)
{
    for (const xcb_atom_t name : {m_netWmName, xcb_atom_t(XCB_ATOM_WM_NAME)}) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        std::string title;
        if (r && xcb_get_property_value_length(r) > 0)
            title.assign(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
        std::free(r);
        if (title.compare(0, needle.size(), needle) == 0)
            return true;
    }
    return false;
}

// Prepares the watched folder, forks the program, then follows inotify and X events in one loop
// until the title matches, the program exits, time runs out or the connection breaks. Times count
// from just before the fork, and a stage that was not seen keeps -1.
LaunchTimes SongLauncher::open(
    const std::string& program, const std::string& file, const std::string& home, double timeoutS)
{
    LaunchTimes times;
    if (!m_connection)
        return times;
    // Without a slash rfind gives npos, and npos + 1 is 0, so the whole string is the name.
    const std::string name = file.substr(file.rfind('/') + 1);
    // The closing space ends the name: a title for "a.mp3x" does not match "a.mp3".
    const std::string needle = "Tunelance 1.0 " + name + " ";
    const std::string temp = home + "/Documents/Tunelance/temp";
    // inotify can watch only a folder that exists, so it is made before the watch, and the watch
    // is set before the fork so that no early file is missed.
    if (!makePath(temp))
        return times;
    const int notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notify < 0 || inotify_add_watch(notify, temp.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        if (notify >= 0)
            ::close(notify);
        return times;
    }
    // Events of earlier runs are not this run's.
    while (xcb_generic_event_t* e = xcb_poll_for_event(m_connection))
        std::free(e);

    const double t0 = nowS();
    const pid_t pid = fork();
    if (pid < 0) {
        ::close(notify);
        return times;
    }
    if (pid == 0) {
        benchchild::setUserEnvironment(home);
        const int log = ::open((home + "/launch.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // The copies made by dup2 do not inherit O_CLOEXEC, so output still reaches the log after
        // execl while the original descriptor closes.
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        execl(program.c_str(), program.c_str(), file.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and stdio buffers copied from
        // the parent; the parent then sees the child end.
        _exit(127);
    }

    const int xfd = xcb_get_file_descriptor(m_connection);
    const double deadline = t0 + timeoutS;
    bool ended = false;
    while (times.titledS < 0 && nowS() < deadline && !ended) {
        pollfd p[2] = {{xfd, POLLIN, 0}, {notify, POLLIN, 0}};
        // The 100 ms limit lets the loop notice the deadline or an exited child even when no event
        // arrives.
        if (poll(p, 2, 100) < 0 && errno != EINTR)
            break;
        // One reading stamps all events handled in this pass.
        const double t = nowS() - t0;
        char buffer[4096] __attribute__((aligned(alignof(inotify_event))));
        ssize_t n;
        while ((n = ::read(notify, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(at);
                const std::string created = ev->len ? std::string(ev->name) : std::string();
                if ((ev->mask & (IN_CREATE | IN_MOVED_TO)) && times.convertsS < 0
                    && (endsWith(created, "_a.wav") || endsWith(created, "_v.mpg")))
                    times.convertsS = t;
                // Overwritten by later closes, so the last one before the title counts, unlike
                // convertsS, which keeps the first.
                if ((ev->mask & IN_CLOSE_WRITE) && endsWith(created, "_a.wav"))
                    times.writtenS = t;
                // Records vary in size: len covers the name with its padding.
                at += sizeof(inotify_event) + ev->len;
            }
        }
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_connection)) {
            // The top bit marks events sent by another client; masking it leaves the event type.
            switch (e->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                const xcb_window_t w = reinterpret_cast<xcb_create_notify_event_t*>(e)->window;
                // Watching comes before reading the title: a title set earlier is found by the
                // read, a later one brings a property event. In the reverse order, a change
                // between the two would be lost.
                watch(w);
                if (times.titledS < 0 && titleNames(w, needle))
                    times.titledS = t;
                break;
            }
            case XCB_MAP_NOTIFY:
                if (times.mappedS < 0)
                    times.mappedS = t;
                break;
            case XCB_PROPERTY_NOTIFY: {
                const auto* pe = reinterpret_cast<xcb_property_notify_event_t*>(e);
                if (times.titledS < 0 && (pe->atom == m_netWmName || pe->atom == XCB_ATOM_WM_NAME)
                    && titleNames(pe->window, needle))
                    times.titledS = t;
                break;
            }
            default:
                break;
            }
            std::free(e);
        }
        // Read while the program still runs, because its /proc figures go away when it ends.
        if (times.titledS >= 0) {
            times.cpuS = cpuSecondsOf(pid);
            times.peakMb = peakMbOf(pid);
            times.threadCpuS = threadCpuOf(pid);
        }
        int status = 0;
        // waitpid reaps the child, so ended also keeps endChild below from being called on a
        // process id that is no longer ours.
        if (times.titledS < 0 && waitpid(pid, &status, WNOHANG) == pid)
            ended = true;
        if (xcb_connection_has_error(m_connection))
            break;
    }
    ::close(notify);
    if (!ended)
        benchchild::endChild(pid, 20);
    // A title without a processor time is not a success: titledS 2.5 with cpuS -1 gives ok false.
    // A missing peakMb does not matter here.
    times.ok = times.titledS >= 0 && times.cpuS >= 0;
    return times;
}
