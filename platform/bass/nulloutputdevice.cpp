// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bass/nulloutputdevice.h"

#include "platform/bass/mixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tlbass {

namespace {
// The most frames one render() call is asked for; m_buffer holds exactly this many in stereo.
constexpr int kBlockFrames = 1024;
constexpr auto kPeriod = std::chrono::milliseconds(5);
} // namespace

NullOutputDevice::NullOutputDevice(Mixer& mixer, int rate)
    : m_mixer(mixer)
    , m_rate(rate)
{
    m_buffer.assign(static_cast<size_t>(kBlockFrames) * 2, 0.0f);
}

NullOutputDevice::~NullOutputDevice()
{
    stop();
}

bool NullOutputDevice::start()
{
    // A thread that is already running is kept; assigning over a joinable std::thread would
    // terminate the program.
    if (m_thread.joinable())
        return true;
    // Cleared before the thread exists, otherwise a start after stop() would leave run() at once.
    m_quit.store(false);
    m_thread = std::thread([this] { run(); });
    return true;
}

void NullOutputDevice::stop()
{
    // run() looks at the flag once per pass, so the join lasts at most the current sleep and
    // rendering.
    m_quit.store(true);
    if (m_thread.joinable())
        m_thread.join();
}

void NullOutputDevice::renderFrames(uint64_t frames)
{
    while (frames > 0) {
        // 2500 frames go out as 1024, 1024 and 452.
        const int n = static_cast<int>(std::min<uint64_t>(frames, kBlockFrames));
        m_mixer.render(m_buffer.data(), n);
        frames -= static_cast<uint64_t>(n);
    }
}

void NullOutputDevice::run()
{
    using clock = std::chrono::steady_clock;
    clock::time_point origin = clock::now();
    uint64_t done = 0;
    while (!m_quit.load()) {
        std::this_thread::sleep_for(kPeriod);
        std::lock_guard<std::mutex> lock(m_renderMutex);
        const clock::time_point now = clock::now();
        // Moving the origin along on every manual pass keeps the time spent in manual mode from
        // falling due once it is switched off.
        if (m_manual) {
            origin = now;
            done = 0;
            continue;
        }
        const double elapsed = std::chrono::duration<double>(now - origin).count();
        // Counted from the origin rather than from the last pass, so the fractions cut off here do
        // not add up to drift.
        const uint64_t due = static_cast<uint64_t>(elapsed * m_rate);
        // After a long suspension (debugger, overloaded machine) do not play a burst of catch-up
        // audio: resume from now, as a real device that under-ran would.
        if (due > done + static_cast<uint64_t>(m_rate) / 2)
            done = due - static_cast<uint64_t>(m_rate) / 100;
        // Normally this is the time since the last pass. After a skip at 48000 Hz it is 480
        // frames, 10 ms.
        if (due > done) {
            renderFrames(due - done);
            done = due;
        }
    }
}

void NullOutputDevice::setManual(bool manual)
{
    // The lock keeps the switch from landing in the middle of a pass of run().
    std::lock_guard<std::mutex> lock(m_renderMutex);
    m_manual = manual;
    m_manualFraction = 0;
}

void NullOutputDevice::advanceMs(double ms)
{
    // Written as a negation so that NaN is turned away along with zero and negative values.
    if (!(ms > 0))
        return;
    std::lock_guard<std::mutex> lock(m_renderMutex);
    // At 44100 Hz, 2.5 ms is 110.25 frames: three calls render 110 each and the fourth 111, since
    // the carried quarters then make a whole frame.
    const double frames = ms * m_rate / 1000.0 + m_manualFraction;
    const double whole = std::floor(frames);
    m_manualFraction = frames - whole;
    renderFrames(static_cast<uint64_t>(whole));
}

} // namespace tlbass
