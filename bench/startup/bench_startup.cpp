// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up time: from starting a program to the moment the X server maps its main window (the
// first top-level window of that process at least 300x200 pixels, seen as a MapNotify on the
// root window), for Tunelance and for the barest Qt Quick window of the same build.
//
// A "first start" runs in a new, empty home folder (no settings, no QML or shader caches); a
// "later start" runs in the home folder a first start has just used. Each contender runs a warm-up,
// then three rounds of both kinds, in an order that turns each round. Reported: min and median in
// milliseconds and the ratio of the medians (Tunelance / bare window; the target is at most 2),
// for the wall time and for the processor time the program (all its threads) had used by then,
// and the scene graph each side drew with (the line each program logs about it).
// The processor time is the steadier figure on a machine that is busy with other work.
//
// Needs an X display (DISPLAY), e.g.  xvfb-run -a -s "-screen 0 1600x1200x24" bench_startup
// Usage: bench_startup [rounds, default 3] [program [peer]]
//   program and peer replace Tunelance and the bare window of this build, e.g. to pair two builds
//   of the program (this one against an earlier one).
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

long windowPid(xcb_connection_t* c, xcb_window_t w, xcb_atom_t pidAtom)
{
    xcb_get_property_reply_t* r
        = xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    long pid = -1;
    if (r && xcb_get_property_value_length(r) >= 4)
        pid = static_cast<long>(*static_cast<uint32_t*>(xcb_get_property_value(r)));
    std::free(r);
    return pid;
}

bool bigEnough(xcb_connection_t* c, xcb_window_t w)
{
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    const bool big = g && g->width >= 300 && g->height >= 200;
    std::free(g);
    return big;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path);
}

void removeTree(const std::string& dir)
{
    nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void endChild(pid_t pid)
{
    kill(pid, SIGTERM);
    const double until = nowMs() + 10000;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (nowMs() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        usleep(10000);
    }
}

// Processor time (user and system, all threads) the process has used so far, in milliseconds;
// negative when it cannot be read.
double cpuMs(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return -1;
    // The name (field 2) may hold blanks: the fields after it start behind its closing ')'.
    const std::string::size_type close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields 3..13 come first; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 13; ++i)
        if (!(fields >> field))
            return -1;
    if (!(fields >> utime >> stime))
        return -1;
    const long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? double(utime + stime) * 1000.0 / double(ticks) : -1;
}

struct Start {
    double wallMs = -1;
    double cpuMs = -1;
};

// The text after "scene graph: " on the first line of the file that has it; empty when none does.
std::string sceneGraphLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    const std::string key = "scene graph: ";
    for (int n = 0; n < 10000 && std::getline(in, line); ++n) {
        const std::string::size_type at = line.find(key);
        if (at != std::string::npos)
            return line.substr(at + key.size(), 200);
    }
    return std::string();
}

// Wall and processor milliseconds until the program's main window is mapped; negative wall time
// on failure. The program's error output goes to errorsPath.
Start startOnce(
    xcb_connection_t* c, xcb_atom_t pidAtom, const char* program, const std::string& home, const std::string& errorsPath)
{
    xcb_flush(c);
    // Drop map events from earlier runs.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c))
        std::free(e);
    const double t0 = nowMs();
    const pid_t pid = fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CACHE_HOME");
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("TUNELANCE_AUDIO", "null", 1);
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0)
            dup2(devnull, 1);
        const int errors = ::open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (errors >= 0)
            dup2(errors, 2);
        else if (devnull >= 0)
            dup2(devnull, 2);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    const int fd = xcb_get_file_descriptor(c);
    double result = -1;
    double cpu = -1;
    const double deadline = t0 + 60000;
    while (result < 0 && nowMs() < deadline) {
        pollfd p {fd, POLLIN, 0};
        if (poll(&p, 1, 200) < 0 && errno != EINTR)
            break;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "%s ended before showing a window\n", program);
            return {};
        }
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY && result < 0) {
                const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
                const double t = nowMs();
                if (windowPid(c, m->window, pidAtom) == pid && bigEnough(c, m->window)) {
                    result = t - t0;
                    cpu = cpuMs(pid);
                }
            }
            std::free(e);
        }
        if (xcb_connection_has_error(c))
            break;
    }
    endChild(pid);
    if (result >= 0 && cpu < 0) {
        std::fprintf(stderr, "cannot read the processor time of %s\n", program);
        return {};
    }
    return {result, cpu};
}

struct Series {
    std::vector<double> ms;
    double min() const { return *std::min_element(ms.begin(), ms.end()); }
    double median() const
    {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

std::string freshHome()
{
    char tmpl[] = "/tmp/tl-startup-XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? std::string(d) : std::string();
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    int screenNo = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNo);
    if (!c || xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display (set DISPLAY, or run under xvfb-run)\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNo; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");

    struct Contender {
        const char* name;
        const char* program;
        Series first, later, firstCpu, laterCpu;
        std::string sceneGraph;
    } contenders[2]
        = {{"Tunelance", TL_PROGRAM, {}, {}, {}, {}, {}}, {"bare Qt Quick window", TL_BARE, {}, {}, {}, {}, {}}};
    if (argc > 2) {
        contenders[0].name = "program";
        contenders[0].program = argv[2];
    }
    if (argc > 3) {
        contenders[1].name = "peer";
        contenders[1].program = argv[3];
    }

    bool ok = true;
    // Warm-up: the binaries and libraries into the page cache.
    for (Contender& k : contenders) {
        const std::string home = freshHome();
        const std::string errors = home + "/.errors";
        ok = startOnce(c, pidAtom, k.program, home, errors).wallMs >= 0 && ok;
        k.sceneGraph = sceneGraphLine(errors);
        removeTree(home);
    }
    for (int r = 0; r < rounds && ok; ++r) {
        for (int i = 0; i < 2; ++i) {
            Contender& k = contenders[(i + r) % 2];
            const std::string home = freshHome();
            const std::string errors = home + "/.errors";
            const Start first = startOnce(c, pidAtom, k.program, home, errors);
            const Start later = first.wallMs >= 0 ? startOnce(c, pidAtom, k.program, home, errors) : Start();
            removeTree(home);
            if (first.wallMs < 0 || later.wallMs < 0) {
                ok = false;
                break;
            }
            k.first.ms.push_back(first.wallMs);
            k.later.ms.push_back(later.wallMs);
            k.firstCpu.ms.push_back(first.cpuMs);
            k.laterCpu.ms.push_back(later.cpuMs);
        }
    }
    xcb_disconnect(c);
    if (!ok) {
        std::fprintf(stderr, "a start failed\n");
        return 1;
    }
    std::printf("start-up to the mapped main window, %d rounds (ms, min / median)\n", rounds);
    std::printf("  %-24s %17s %17s %17s %17s\n", "program", "first start", "later start", "first, CPU",
        "later, CPU");
    for (const Contender& k : contenders)
        std::printf("  %-24s %7.0f / %7.0f %7.0f / %7.0f %7.0f / %7.0f %7.0f / %7.0f\n", k.name, k.first.min(),
            k.first.median(), k.later.min(), k.later.median(), k.firstCpu.min(), k.firstCpu.median(),
            k.laterCpu.min(), k.laterCpu.median());
    std::printf("  ratio %s / %s (medians): first %.2f, later %.2f (target <= 2); CPU: first %.2f, later %.2f\n",
        contenders[0].name, contenders[1].name,
        contenders[0].first.median() / contenders[1].first.median(),
        contenders[0].later.median() / contenders[1].later.median(),
        contenders[0].firstCpu.median() / contenders[1].firstCpu.median(),
        contenders[0].laterCpu.median() / contenders[1].laterCpu.median());
    for (const Contender& k : contenders)
        std::printf("  scene graph of %s: %s\n", k.name, k.sceneGraph.empty() ? "(not logged)" : k.sceneGraph.c_str());
    return 0;
}
