// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bass/ringbuffer.h"

#include <algorithm>
#include <cstring>

namespace tlbass {

RingBuffer::Storage::Storage(size_t minCapacity)
{
    size_t cap = 1024;
    while (cap < minCapacity)
        cap <<= 1;
    data.reset(new float[cap]);
    mask = cap - 1;
}

RingBuffer::RingBuffer(size_t minCapacity)
    : m_store(new Storage(minCapacity))
{ }

RingBuffer::~RingBuffer()
{
    delete m_store.load();
}

std::unique_ptr<RingBuffer::Storage> RingBuffer::grow(size_t minCapacity)
{
    Storage* old = m_store.load(std::memory_order_seq_cst);
    if (minCapacity <= old->mask + 1)
        return nullptr;
    auto next = std::make_unique<Storage>(minCapacity);
    // Everything from the consumer's index on: what it reads meanwhile from the old storage is
    // the same, and what it has not read yet is in both. Nothing is written until the new
    // storage is published (the producer is the caller).
    const uint64_t w = m_write.load(std::memory_order_relaxed);
    for (uint64_t i = m_read.load(std::memory_order_acquire); i < w;) {
        const size_t from = static_cast<size_t>(i & old->mask);
        const size_t to = static_cast<size_t>(i & next->mask);
        const size_t n
            = static_cast<size_t>(std::min<uint64_t>(w - i, std::min(old->mask + 1 - from, next->mask + 1 - to)));
        std::memcpy(&next->data[to], &old->data[from], n * sizeof(float));
        i += n;
    }
    m_store.store(next.release(), std::memory_order_seq_cst);
    return std::unique_ptr<Storage>(old);
}

bool RingBuffer::write(const float* src, size_t n)
{
    Storage* s = m_store.load(std::memory_order_seq_cst);
    const size_t cap = s->mask + 1;
    const uint64_t r = m_read.load(std::memory_order_acquire);
    const uint64_t w = m_write.load(std::memory_order_relaxed);
    if (n > cap - (w - r))
        return false;
    size_t pos = static_cast<size_t>(w & s->mask);
    size_t first = std::min(n, cap - pos);
    std::memcpy(&s->data[pos], src, first * sizeof(float));
    if (n > first)
        std::memcpy(&s->data[0], src + first, (n - first) * sizeof(float));
    m_write.store(w + n, std::memory_order_release);
    return true;
}

void RingBuffer::reset()
{
    m_resetTo.store(m_write.load(std::memory_order_relaxed), std::memory_order_seq_cst);
    m_resets.fetch_add(1, std::memory_order_acq_rel);
}

void RingBuffer::skipDropped()
{
    const uint64_t to = m_resetTo.load(std::memory_order_seq_cst);
    if (m_read.load(std::memory_order_relaxed) < to)
        m_read.store(to, std::memory_order_release);
}

size_t RingBuffer::read(float* dst, size_t n)
{
    skipDropped();
    // The storage first: samples written after a grow are only in the new storage, and the
    // producer writes them only once every read that may hold the old one has finished.
    const Storage* s = m_store.load(std::memory_order_seq_cst);
    const size_t cap = s->mask + 1;
    const uint64_t r = m_read.load(std::memory_order_relaxed);
    const uint64_t w = m_write.load(std::memory_order_acquire);
    n = static_cast<size_t>(std::min<uint64_t>(n, w - r));
    size_t pos = static_cast<size_t>(r & s->mask);
    size_t first = std::min(n, cap - pos);
    std::memcpy(dst, &s->data[pos], first * sizeof(float));
    if (n > first)
        std::memcpy(dst + first, &s->data[0], (n - first) * sizeof(float));
    m_read.store(r + n, std::memory_order_release);
    return n;
}

uint64_t RingBuffer::consumedSinceReset() const
{
    const uint64_t to = m_resetTo.load(std::memory_order_seq_cst);
    const uint64_t r = m_read.load(std::memory_order_acquire);
    return r > to ? r - to : 0;
}

uint64_t RingBuffer::queued() const
{
    const uint64_t r = m_read.load(std::memory_order_acquire);
    const uint64_t to = m_resetTo.load(std::memory_order_seq_cst);
    const uint64_t w = m_write.load(std::memory_order_acquire);
    const uint64_t from = std::max(r, to);
    return w > from ? w - from : 0;
}

} // namespace tlbass
