// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>

namespace tlbass {

class Stream;
class WavCapture;

// Sums every playing stream into the device's stereo float output. render() runs on the audio
// thread (PortAudio callback or the "no sound" device's thread) without locks or allocation;
// streams are added and removed from other threads, and remove() waits until no render() can
// still be looking at the removed stream, so the caller may free it afterwards.
class Mixer
{
public:
    static constexpr int kMaxStreams = 64;

    bool add(Stream* s);
    void remove(Stream* s);
    // Returns once every render() that started before the call has finished.
    void waitForRenders() const;

    void setCapture(WavCapture* capture) { m_capture.store(capture, std::memory_order_seq_cst); }
    // Frames the device holds between render() and the listener (its output latency); audio in
    // that span counts as not yet heard.
    void setLatencyFrames(int frames) { m_latency.store(frames, std::memory_order_release); }
    int latencyFrames() const { return m_latency.load(std::memory_order_acquire); }

    // Audio thread: writes `frames` stereo frames (silence where no stream plays) and hands the
    // frames that streams produced to the capture.
    void render(float* stereo, int frames);

private:
    std::atomic<Stream*> m_slots[kMaxStreams] = {};
    std::atomic<uint64_t> m_enter {0};
    std::atomic<uint64_t> m_exit {0};
    std::atomic<WavCapture*> m_capture {nullptr};
    std::atomic<int> m_latency {0};
};

} // namespace tlbass
