// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bass/mixer.h"

#include "platform/bass/stream.h"
#include "platform/bass/wavcapture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace tlbass {

// Claims the first empty slot by compare-and-swap, so two threads adding at once cannot take the
// same one. False means that all kMaxStreams slots are in use.
bool Mixer::add(Stream* s)
{
    for (auto& slot : m_slots) {
        Stream* expected = nullptr;
        if (slot.compare_exchange_strong(expected, s, std::memory_order_seq_cst))
            return true;
    }
    return false;
}

void Mixer::remove(Stream* s)
{
    for (auto& slot : m_slots) {
        Stream* expected = s;
        slot.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst);
    }
    // The slots are cleared before the wait: a render that starts later cannot find s, and one
    // that may already have read it is counted in m_enter.
    waitForRenders();
}

void Mixer::waitForRenders() const
{
    // With 8 renders entered and 7 finished, this waits for the eighth. Later renders do not move
    // the snapshot, so steady playback cannot hold the caller forever. Calling it from within
    // render() would never return.
    const uint64_t started = m_enter.load(std::memory_order_seq_cst);
    while (m_exit.load(std::memory_order_seq_cst) < started)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void Mixer::render(float* stereo, int frames)
{
    // Counted before any slot is read, so that remove() cannot overlook this render.
    m_enter.fetch_add(1, std::memory_order_seq_cst);
    std::memset(stereo, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
    const int latency = m_latency.load(std::memory_order_acquire);
    int produced = 0;
    for (auto& slot : m_slots) {
        Stream* s = slot.load(std::memory_order_seq_cst);
        if (s)
            produced = std::max(produced, s->mixInto(stereo, frames, latency));
    }
    // The capture keeps what playback produced, back to back: stretches in which no stream
    // plays (idle, paused, starved) are left out.
    WavCapture* c = m_capture.load(std::memory_order_seq_cst);
    if (c && produced > 0)
        c->push(stereo, produced);
    // Comes after the last use of the streams and the capture, because this count releases
    // waitForRenders().
    m_exit.fetch_add(1, std::memory_order_seq_cst);
}

} // namespace tlbass
