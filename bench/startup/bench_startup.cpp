// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up time: from starting a program to the moment the X server maps its main window (the
// first top-level window of that process at least 300x200 pixels, seen as a MapNotify on the
// root window), for Tunelance and for the barest Qt Quick window of the same build, each drawn
// with both scene graphs the program chooses between (see app/ui/scenegraphchoice.h):
//   software  QT_QUICK_BACKEND=software, and where the machine has no graphics device also
//             QT_XCB_GL_INTEGRATION=none (what the program sets for itself there: no OpenGL
//             driver is loaded at all);
//   OpenGL    QT_QUICK_BACKEND set but empty (Qt's default), the X11 platform's OpenGL left in.
// Both programs get the same environment, so each row compares like with like.
//
// A "first start" runs in a new, empty home folder (no settings, no QML, shader or font caches);
// a "later start" runs in the home folder a first start has just used. After a warm-up of each
// pair, every round runs both renderers, and for each the two programs one after the other (the
// order turns each round), each a first and then a later start. Reported per renderer: median and
// range (min-max) in milliseconds and the ratio of the medians (Tunelance / bare window; the
// target is at most 1.5), for the wall time and for the processor time the program (all its
// threads) had used by then. The processor time is the steadier figure on a busy machine.
//
// Needs an X display (DISPLAY), e.g.  xvfb-run -a -s "-screen 0 1600x1200x24" bench_startup
// Usage: bench_startup [rounds, default 5] [program [peer]]
//   program and peer replace Tunelance and the bare window of this build, e.g. to pair two builds
//   of the program (this one against an earlier one).
#include "childprocess.h"
#include "xcbatom.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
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

// Processor time (user and system, all threads) the process has used so far, in milliseconds;
// negative when it cannot be read.
double cpuMs(pid_t pid)
{
    const double s = benchchild::cpuSecondsOf(pid);
    return s < 0 ? -1 : s * 1000.0;
}

// The same test as SceneGraphChoice::gpuDevicePresent(): a device a hardware OpenGL driver could use.
bool gpuDevicePresent()
{
    bool found = false;
    if (DIR* dri = opendir("/dev/dri")) {
        while (const dirent* e = readdir(dri)) {
            if (std::strncmp(e->d_name, "card", 4) == 0 || std::strncmp(e->d_name, "renderD", 7) == 0)
                found = true;
        }
        closedir(dri);
    }
    for (const char* device : {"/dev/nvidia0", "/dev/nvidiactl", "/dev/dxg"})
        found = found || access(device, F_OK) == 0;
    return found;
}

enum class Renderer { Software, OpenGL };

const char* rendererName(Renderer r)
{
    return r == Renderer::Software ? "software" : "OpenGL";
}

// In the child, before exec: the scene graph's environment, as the program sets it for itself.
void setRendererEnvironment(Renderer r, bool gpu)
{
    if (r == Renderer::Software) {
        setenv("QT_QUICK_BACKEND", "software", 1);
        if (gpu)
            unsetenv("QT_XCB_GL_INTEGRATION");
        else
            setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    } else {
        setenv("QT_QUICK_BACKEND", "", 1);
        unsetenv("QT_XCB_GL_INTEGRATION");
    }
    unsetenv("QMLSCENE_DEVICE");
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
Start startOnce(xcb_connection_t* c, xcb_atom_t pidAtom, const char* program, Renderer renderer, bool gpu,
    const std::string& home, const std::string& errorsPath)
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
        benchchild::setUserEnvironment(home);
        setRendererEnvironment(renderer, gpu);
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
    benchchild::endChild(pid, 10);
    if (result >= 0 && cpu < 0) {
        std::fprintf(stderr, "cannot read the processor time of %s\n", program);
        return {};
    }
    return {result, cpu};
}

struct Series {
    std::vector<double> ms;
    double min() const { return *std::min_element(ms.begin(), ms.end()); }
    double max() const { return *std::max_element(ms.begin(), ms.end()); }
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

// "median [min-max]" of a series, 17 characters wide.
std::string medianRange(const Series& s)
{
    char text[64];
    std::snprintf(text, sizeof text, "%5.0f [%4.0f-%4.0f]", s.median(), s.min(), s.max());
    return text;
}

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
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
    const xcb_atom_t pidAtom = benchchild::internAtom(c, "_NET_WM_PID");
    const bool gpu = gpuDevicePresent();

    const char* names[2] = {"Tunelance", "bare Qt Quick window"};
    const char* programs[2] = {TL_PROGRAM, TL_BARE};
    if (argc > 2) {
        names[0] = "program";
        programs[0] = argv[2];
    }
    if (argc > 3) {
        names[1] = "peer";
        programs[1] = argv[3];
    }
    struct Contender {
        Series first, later, firstCpu, laterCpu;
        std::string sceneGraph;
    };
    const Renderer renderers[2] = {Renderer::Software, Renderer::OpenGL};
    Contender results[2][2]; // [renderer][program]

    // One first start in a new home folder and one later start in the same folder.
    auto pair = [&](int rendererIndex, int programIndex, bool record) {
        Contender& k = results[rendererIndex][programIndex];
        const std::string home = freshHome();
        if (home.empty()) {
            std::fprintf(stderr, "cannot make a home folder in /tmp\n");
            return false;
        }
        const std::string errors = home + "/.errors";
        const Renderer r = renderers[rendererIndex];
        const Start first = startOnce(c, pidAtom, programs[programIndex], r, gpu, home, errors);
        if (k.sceneGraph.empty())
            k.sceneGraph = sceneGraphLine(errors);
        const Start later
            = first.wallMs >= 0 ? startOnce(c, pidAtom, programs[programIndex], r, gpu, home, errors) : Start();
        removeTree(home);
        if (first.wallMs < 0 || later.wallMs < 0)
            return false;
        if (record) {
            k.first.ms.push_back(first.wallMs);
            k.later.ms.push_back(later.wallMs);
            k.firstCpu.ms.push_back(first.cpuMs);
            k.laterCpu.ms.push_back(later.cpuMs);
        }
        return true;
    };

    bool ok = true;
    // Warm-up: the binaries and libraries into the page cache.
    for (int ri = 0; ri < 2 && ok; ++ri)
        for (int p = 0; p < 2 && ok; ++p)
            ok = pair(ri, p, false);
    for (int round = 0; round < rounds && ok; ++round) {
        for (int ri = 0; ri < 2 && ok; ++ri) {
            for (int i = 0; i < 2 && ok; ++i)
                ok = pair(ri, (i + round) % 2, true);
        }
    }
    xcb_disconnect(c);
    if (!ok) {
        std::fprintf(stderr, "a start failed\n");
        return 1;
    }
    std::printf("start-up to the mapped main window, %d rounds, ms: median [min-max]%s\n", rounds,
        gpu ? "" : "; no graphics device, so OpenGL runs on the processor");
    for (int ri = 0; ri < 2; ++ri) {
        std::printf("scene graph: %s\n", rendererName(renderers[ri]));
        std::printf("  %-22s %-17s %-17s %-17s %-17s\n", "program", "first start", "later start", "first, CPU",
            "later, CPU");
        for (int p = 0; p < 2; ++p) {
            const Contender& k = results[ri][p];
            std::printf("  %-22s %-17s %-17s %-17s %-17s\n", names[p], medianRange(k.first).c_str(),
                medianRange(k.later).c_str(), medianRange(k.firstCpu).c_str(), medianRange(k.laterCpu).c_str());
        }
        const Contender& a = results[ri][0];
        const Contender& b = results[ri][1];
        std::printf("  ratio (medians)        %-17.2f %-17.2f %-17.2f %-17.2f (target <= 1.5)\n",
            a.first.median() / b.first.median(), a.later.median() / b.later.median(),
            a.firstCpu.median() / b.firstCpu.median(), a.laterCpu.median() / b.laterCpu.median());
        for (int p = 0; p < 2; ++p)
            std::printf("  logged by %s: %s\n", names[p],
                results[ri][p].sceneGraph.empty() ? "(nothing)" : results[ri][p].sceneGraph.c_str());
    }
    return 0;
}
