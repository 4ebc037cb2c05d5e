// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/ui/songplayer.h"

#include <atomic>

namespace {
// Holds the function that gives the player; it is atomic, so threads may set and read it without a
// lock.
std::atomic<SongPlayer* (*)()> g_instanceFunction {nullptr};
}

SongPlayer* SongPlayer::instance()
{
    SongPlayer* (*function)() = g_instanceFunction.load();
    return function ? function() : nullptr;
}

void SongPlayer::setInstanceFunction(SongPlayer* (*function)())
{
    g_instanceFunction.store(function);
}
