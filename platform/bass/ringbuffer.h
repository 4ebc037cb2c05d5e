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
// No locks; the consumer never allocates. The producer may move the queue into larger storage
// (grow), keeping what is queued; the consumer then reads the new storage from its next read on.
class RingBuffer
{
public:
    // The samples and the index mask of one power-of-two capacity.
    struct Storage
    {
        explicit Storage(size_t minCapacity);
        // Left uninitialised: only what the producer wrote is ever read, so a page of a large
        // queue takes memory only once audio has passed through it, and opening a song does not
        // pay for filling it.
        std::unique_ptr<float[]> data;
        size_t mask = 0;
    };

    explicit RingBuffer(size_t minCapacity);
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // Producer (or with the producer held off): the current capacity in samples.
    size_t capacity() const { return m_store.load(std::memory_order_seq_cst)->mask + 1; }

    // Producer: moves the queue into storage of at least minCapacity samples (rounded up to a
    // power of two), keeping every queued sample. Returns the storage it replaced, which a read
    // that began before the call may still be using: the caller frees it only once no such read
    // can be running. Null when the capacity is already large enough.
    std::unique_ptr<Storage> grow(size_t minCapacity);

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
    std::atomic<Storage*> m_store {nullptr}; // owned
    std::atomic<uint64_t> m_write {0};
    std::atomic<uint64_t> m_read {0};
    std::atomic<uint64_t> m_resetTo {0};
    std::atomic<uint64_t> m_resets {0};
};

} // namespace tlbass
