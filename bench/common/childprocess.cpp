// SPDX-License-Identifier: GPL-3.0-or-later
#include "childprocess.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace benchchild {

namespace {

// Steady clock, so a change of the system time can't stretch or cut short the grace period in
// endChild.
double nowS()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

double cpuSecondsFrom(const std::string& statPath, std::string* name)
{
    std::ifstream in(statPath);
    std::string line;
    if (!std::getline(in, line))
        return -1;
    // The name (field 2) may hold blanks: the fields after it start behind its closing ')'.
    const std::string::size_type open = line.find('(');
    // Searched from the end because the name may itself hold a ')': in "7 (a) b) S 1" the name is
    // "a) b".
    const std::string::size_type close = line.rfind(')');
    if (close == std::string::npos || open == std::string::npos || open > close)
        return -1;
    // Set before the times are parsed, so name can be filled even when the result is -1.
    if (name)
        *name = line.substr(open + 1, close - open - 1);
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // Fields 3..13 come first; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 13; ++i)
        if (!(fields >> field))
            return -1;
    unsigned long long utime = 0, stime = 0;
    if (!(fields >> utime >> stime))
        return -1;
    const long ticks = sysconf(_SC_CLK_TCK);
    // Clock ticks to seconds: 150 user and 100 system ticks at 100 per second give 2.5.
    return ticks > 0 ? double(utime + stime) / double(ticks) : -1;
}

double cpuSecondsOf(pid_t pid)
{
    return cpuSecondsFrom("/proc/" + std::to_string(pid) + "/stat");
}

void setUserEnvironment(const std::string& home)
{
    setenv("HOME", home.c_str(), 1);
    // Inherited XDG values would take precedence over the folders below HOME.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("TUNELANCE_AUDIO", "null", 1);
}

void endChild(pid_t pid, double graceS)
{
    kill(pid, SIGTERM);
    const double until = nowS() + graceS;
    int status = 0;
    // 0 means still running; the child's pid once reaped, or -1 on an error, ends the loop.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (nowS() > until) {
            kill(pid, SIGKILL);
            // SIGKILL can't be caught or ignored, so this wait may block; it reaps the zombie.
            waitpid(pid, &status, 0);
            return;
        }
        usleep(10000);
    }
}

} // namespace benchchild
