// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

namespace tlbass {

// Hands a value from one writer to one reader without locks or waiting: the writer fills back()
// and publishes it; the reader picks up the newest published value with update(). Writers on
// several threads must serialise among themselves (the owners hold a mutex while writing).
template<typename T> class TripleBuffer
{
public:
    T& back() { return m_buf[m_back]; }
    void publish() { m_back = m_middle.exchange(m_back | kDirty, std::memory_order_acq_rel) & kIndex; }

    // Reader: true when a newer value was taken.
    bool update()
    {
        if (!(m_middle.load(std::memory_order_acquire) & kDirty))
            return false;
        m_front = m_middle.exchange(m_front, std::memory_order_acq_rel) & kIndex;
        return true;
    }
    const T& front() const { return m_buf[m_front]; }

private:
    static constexpr int kIndex = 3;
    static constexpr int kDirty = 4;
    T m_buf[3] {};
    int m_back = 1;
    int m_front = 0;
    std::atomic<int> m_middle {2};
};

} // namespace tlbass
