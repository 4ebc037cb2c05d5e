// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/caudiorecorder.h"

// A recording device for the recorder's tests, answering from a state the test holds instead of a
// sound card. The test delivers "recorded" blocks itself through the callback kept in the state.
struct FakeRecordingState
{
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

class FakeRecordingDevice : public RecordingDevice
{
public:
    explicit FakeRecordingDevice(FakeRecordingState& state)
        : m_s(state)
    { }

    bool init() override
    {
        ++m_s.initCalls;
        // Like a sound card: a second init without a free fails.
        if (m_s.initFails || m_s.initialised)
            return false;
        m_s.initialised = true;
        return true;
    }
    void free() override
    {
        ++m_s.freeCalls;
        m_s.initialised = false;
        m_s.handle = 0;
    }
    HRECORD start(DWORD rate, DWORD channels, RECORDPROC* proc, void* user) override
    {
        if (!m_s.initialised || m_s.startFails)
            return 0;
        m_s.startRate = rate;
        m_s.startChannels = channels;
        m_s.proc = proc;
        m_s.user = user;
        m_s.active = BASS_ACTIVE_PLAYING;
        m_s.handle = 0x10001;
        return m_s.handle;
    }
    void stop(HRECORD handle) override
    {
        if (handle == m_s.handle)
            m_s.active = BASS_ACTIVE_STOPPED;
    }
    DWORD state(HRECORD handle) override { return handle == m_s.handle ? m_s.active : DWORD(BASS_ACTIVE_STOPPED); }
    void pause(HRECORD handle) override
    {
        if (handle == m_s.handle)
            m_s.active = BASS_ACTIVE_PAUSED;
    }
    void resume(HRECORD handle) override
    {
        if (handle == m_s.handle)
            m_s.active = BASS_ACTIVE_PLAYING;
    }
    DWORD level(HRECORD handle) override { return handle == m_s.handle ? m_s.level : DWORD(-1); }

private:
    FakeRecordingState& m_s;
};
