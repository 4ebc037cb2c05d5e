// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/bass/outputdevice.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace tlbass {

class Mixer;

// The "no sound" device: a thread paced by the monotonic clock pulls exactly as many frames from
// the mixer as real time allows (so positions advance at real speed and stall when starved), and
// throws them away (or the capture keeps them). In manual mode time stands still except for
// advanceMs(), which pulls that much audio on the caller's thread.
class NullOutputDevice : public OutputDevice
{
public:
    NullOutputDevice(Mixer& mixer, int rate);
    ~NullOutputDevice() override;

    bool start() override;
    void stop() override;

    void setManual(bool manual);
    void advanceMs(double ms);
    int rate() const { return m_rate; }

private:
    void run();
    void renderFrames(uint64_t frames); // with m_renderMutex held

    Mixer& m_mixer;
    const int m_rate;
    std::thread m_thread;
    std::atomic<bool> m_quit {false};
    std::mutex m_renderMutex;
    bool m_manual = false;
    double m_manualFraction = 0; // frames owed by advanceMs below one frame
    std::vector<float> m_buffer;
};

} // namespace tlbass
