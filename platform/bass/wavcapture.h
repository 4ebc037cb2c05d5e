// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/bass/ringbuffer.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tlbass {

// Writes what the device plays to a 32-bit float stereo WAV file. push() runs on the audio thread
// and only copies into a lock-free queue; a writer thread empties the queue into the file and
// keeps the header's sizes up to date (at least once a second), and close() completes it. Audio that does not fit the queue (writer too slow) is counted
// and reported on close.
class WavCapture
{
public:
    ~WavCapture();
    // Null with a reason when the file cannot be created.
    static std::unique_ptr<WavCapture> open(const std::string& path, int rate, std::string& error);

    void push(const float* stereo, int frames); // audio thread
    // The thread that pushes, where it may wait (the manual clock): returns once `frames` more
    // fit the queue (or the queue is empty), so nothing is dropped however slow the writer is.
    void waitForRoom(uint64_t frames);
    // Any thread but the audio thread; idempotent. False when a write into the file failed: the
    // file then holds less than was captured, or a header that does not describe it.
    bool close();
    uint64_t droppedFrames() const { return m_dropped.load(); }

private:
    WavCapture(FILE* file, int rate);
    void writerLoop();
    void drain();
    bool writeHeader(uint32_t dataBytes);
    // Flushes the data, then writes and flushes a header that counts it.
    bool updateHeader();

    FILE* m_file;
    const int m_rate;
    RingBuffer m_queue;
    std::vector<float> m_chunk;
    uint64_t m_dataBytes = 0;
    std::atomic<uint64_t> m_dropped {0};
    bool m_failed = false; // the writer thread's until it is joined, then close()'s
    std::atomic<bool> m_quit {false};
    std::thread m_writer;
};

} // namespace tlbass
