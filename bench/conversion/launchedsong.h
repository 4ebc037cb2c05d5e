// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Starts the program as a user does, with a song as its argument, and times from outside what
// the user sees on the way to the playable song:
//   mapped    the program's main window is on the screen (MapNotify of its window on the root)
//   converts  the conversion has begun its working files (the first "_a.wav" or "_v.mpg" that
//             appears in the temporary folder; inotify)
//   written   the working pair is complete (the "_a.wav", which the conversion finishes last, is
//             closed after writing)
//   titled    the window's title names the song: "Tunelance 1.0 <file name> ...", set once the
//             player has opened the working pair (PropertyNotify of _NET_WM_NAME or WM_NAME)
// The processor time is that of the whole program (all its threads) when the title changed.
// Needs an X display (DISPLAY); the program draws with whatever renderer it chooses itself.
#include <map>
#include <string>

#include <xcb/xcb.h>

struct LaunchTimes
{
    bool ok = false;
    double mappedS = -1;
    double convertsS = -1;
    double writtenS = -1;
    double titledS = -1;
    double cpuS = -1;
    // The program's peak resident memory (VmHWM) at that moment, in MB.
    double peakMb = -1;
    // Processor seconds per thread name at that moment ("GUI" for the main thread); threads of
    // one name are added up.
    std::map<std::string, double> threadCpuS;
};

class SongLauncher
{
public:
    SongLauncher();
    ~SongLauncher();
    SongLauncher(const SongLauncher&) = delete;
    SongLauncher& operator=(const SongLauncher&) = delete;

    // Whether the X display could be reached.
    bool ready() const { return m_connection != nullptr; }

    // Starts program with file in the home folder home (the same home for every run: a user's
    // later starts), waits for the title to name the file, reads the program's processor time and
    // ends the program (SIGTERM, as a session ends it; it removes its working pair). Fails after
    // timeoutS or when the program ends first. Its output goes to home + "/launch.log".
    LaunchTimes open(const std::string& program, const std::string& file, const std::string& home, double timeoutS);

private:
    bool titleNames(xcb_window_t window, const std::string& needle);
    void watch(xcb_window_t window);

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_netWmName = 0;
};
