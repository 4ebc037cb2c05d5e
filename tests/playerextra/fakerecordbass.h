#pragma once

#include "platform/bass/bass.h"

// A recording device for the recorder's tests: the BASS recording calls the recorder makes,
// answered from this state instead of a sound card. The test delivers "recorded" blocks itself
// through the callback kept here.
namespace fakebass {
struct State {
    bool initFails = false;
    bool startFails = false;
    bool initialised = false;
    int initCalls = 0;
    int freeCalls = 0;
    HRECORD handle = 0;
    DWORD active = BASS_ACTIVE_STOPPED;
    DWORD level = 0;
    DWORD startRate = 0;
    DWORD startChannels = 0;
    RECORDPROC* proc = nullptr;
    void* user = nullptr;
};
State& state();
void reset();
} // namespace fakebass
