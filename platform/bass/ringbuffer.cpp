// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bass/ringbuffer.h"

#include <algorithm>
#include <cstring>

namespace tlbass {

RingBuffer::RingBuffer(size_t minCapacity)
{
    size_t cap = 1024;
    while (cap < minCapacity)
        cap <<= 1;
    m_buf.reset(new float[cap]);
    m_mask = cap - 1;
}

bool RingBuffer::write(const float* src, size_t n)
{
    const uint64_t r = m_read.load(std::memory_order_acquire);
    const uint64_t w = m_write.load(std::memory_order_relaxed);
    if (n > capacity() - (w - r))
        return false;
    size_t pos = static_cast<size_t>(w & m_mask);
    size_t first = std::min(n, capacity() - pos);
    std::memcpy(&m_buf[pos], src, first * sizeof(float));
    if (n > first)
        std::memcpy(&m_buf[0], src + first, (n - first) * sizeof(float));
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
    const uint64_t r = m_read.load(std::memory_order_relaxed);
    const uint64_t w = m_write.load(std::memory_order_acquire);
    n = static_cast<size_t>(std::min<uint64_t>(n, w - r));
    size_t pos = static_cast<size_t>(r & m_mask);
    size_t first = std::min(n, capacity() - pos);
    std::memcpy(dst, &m_buf[pos], first * sizeof(float));
    if (n > first)
        std::memcpy(dst + first, &m_buf[0], (n - first) * sizeof(float));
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
