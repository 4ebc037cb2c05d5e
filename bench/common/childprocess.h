// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A started program seen from outside: its processor time from /proc, and its end.
#include <string>

#include <sys/types.h>

namespace benchchild {

// Processor seconds (user and system) from a /proc stat file: of all threads for a process, of
// one for a task; negative when unknown. name, when given, gets the name field.
double cpuSecondsFrom(const std::string& statPath, std::string* name = nullptr);
// The processor seconds of process pid (all its threads); negative when unknown.
double cpuSecondsOf(pid_t pid);
// In a started child, before exec: a user's start with home as the home folder (the XDG folders
// below it), on the X display, with the program's sound going to its "no sound" output.
void setUserEnvironment(const std::string& home);
// Ends child pid as a session ends it (SIGTERM), kills it when it has not ended within graceS
// seconds, and reaps it.
void endChild(pid_t pid, double graceS);

} // namespace benchchild
