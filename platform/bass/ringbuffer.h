// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <memory>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tlbass {

// Single-producer single-consumer queue of float samples. Indexes are absolute sample counts
// (64-bit, never wrap in practice), so the consumer's count is also the play position.
// The producer may drop everything queued so far (reset) without touching the consumer's index:
// the consumer skips the dropped range on its next read, and the position restarts at 0 at once.
// No locks, no allocation after construction.
class RingBuffer
{
public:
    explicit RingBuffer(size_t minCapacity);

    size_t capacity() const { return m_mask + 1; }

    // Producer: appends all n samples, or nothing when they do not fit.
    bool write(const float* src, size_t n);
    // Producer: drops everything written so far; position (consumedSinceReset) becomes 0.
    void reset();
    // Producer: samples that can be written now.
    size_t freeSpace() const
    {
        return capacity()
            - static_cast<size_t>(m_write.load(std::memory_order_relaxed) - m_read.load(std::memory_order_acquire));
    }
    // Total samples ever written (producer side).
    uint64_t written() const { return m_write.load(std::memory_order_acquire); }

    // Consumer: reads up to n samples; returns the count.
    size_t read(float* dst, size_t n);
    // Consumer: applies a pending reset (skips the dropped range).
    void skipDropped();
    // Consumer: total samples consumed or dropped (the consumer's own index).
    uint64_t readIndex() const { return m_read.load(std::memory_order_relaxed); }
    // Any thread: how many resets the producer has made.
    uint64_t resets() const { return m_resets.load(std::memory_order_acquire); }

    // Any thread: samples consumed since creation or the last reset.
    uint64_t consumedSinceReset() const;
    // Any thread: samples queued and not yet consumed.
    uint64_t queued() const;

private:
    // Left uninitialised: only what the producer wrote is ever read, and filling a 32-second
    // queue on creation would cost the thread that opens a song tens of milliseconds.
    std::unique_ptr<float[]> m_buf;
    size_t m_mask = 0;
    std::atomic<uint64_t> m_write {0};
    std::atomic<uint64_t> m_read {0};
    std::atomic<uint64_t> m_resetTo {0};
    std::atomic<uint64_t> m_resets {0};
};

} // namespace tlbass
