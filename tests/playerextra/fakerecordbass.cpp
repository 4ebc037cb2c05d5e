/*
 * Answers the BASS recording calls from one shared State that tests also read and change directly.
 * BASS_RecordInit has to succeed before BASS_RecordStart, which keeps the callback and its user
 * pointer for the test to call and returns the handle that the channel calls compare with.
 * BASS_RecordFree clears that handle, so the old one is refused afterwards.
 */
#include "fakerecordbass.h"

namespace fakebass {
State& state()
{
    static State s;
    return s;
}
void reset()
{
    state() = State();
}
} // namespace fakebass

using fakebass::state;

BOOL BASS_RecordInit(int device)
{
    ++state().initCalls;
    // Like BASS: only the default device here, and a second init without a free fails.
    if (device != -1 || state().initFails || state().initialised)
        return FALSE;
    state().initialised = true;
    return TRUE;
}

HRECORD BASS_RecordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC* proc, void* user)
{
    // Only flags of 0 are accepted, which in BASS means 16-bit samples.
    if (!state().initialised || state().startFails || flags != 0)
        return 0;
    state().startRate = freq;
    state().startChannels = chans;
    state().proc = proc;
    state().user = user;
    state().active = BASS_ACTIVE_PLAYING;
    state().handle = 0x10001;
    return state().handle;
}

BOOL BASS_RecordFree()
{
    // Counted even when nothing is open, so a needless free shows up too.
    ++state().freeCalls;
    const bool was = state().initialised;
    state().initialised = false;
    state().handle = 0;
    return was ? TRUE : FALSE;
}

DWORD BASS_ChannelGetLevel(DWORD handle)
{
    return handle == state().handle ? state().level : DWORD(-1);
}

BOOL BASS_ChannelStop(DWORD handle)
{
    if (handle != state().handle)
        return FALSE;
    state().active = BASS_ACTIVE_STOPPED;
    return TRUE;
}

DWORD BASS_ChannelIsActive(DWORD handle)
{
    return handle == state().handle ? state().active : DWORD(BASS_ACTIVE_STOPPED);
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL)
{
    if (handle != state().handle)
        return FALSE;
    state().active = BASS_ACTIVE_PLAYING;
    return TRUE;
}

BOOL BASS_ChannelPause(DWORD handle)
{
    if (handle != state().handle)
        return FALSE;
    state().active = BASS_ACTIVE_PAUSED;
    return TRUE;
}
