// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The libraries the program links lazily (FFmpeg, FluidSynth, PortAudio, ALSA and FFTW;
// with what they pull in, well over a hundred shared libraries and most of the start's
// loading time) are loaded on the first call into any of them, or by loadAll(). A build without
// lazy linking has them loaded by the system at start, and these do nothing.
namespace LazyLibraries {

// True when this build links some libraries lazily.
bool enabled();
// Loads every lazily linked library now, unless that has been done; safe from any thread (a
// second caller waits for the first). A library that cannot be loaded ends the program with a
// message naming it, as the system's loader does at start.
void loadAll();
// True once loadAll() has finished (or when nothing is linked lazily).
bool loaded();
// Has work run as soon as the libraries are loaded, on the thread that loads them, before the
// call that loads them goes on; at once when nothing is linked lazily. One work only; call it
// before any thread may load them.
void whenLoaded(void (*work)());

} // namespace LazyLibraries
