// SPDX-License-Identifier: GPL-3.0-or-later
#include "equalizer/base/parseregions.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr int kGrowBy = 10;

template<typename T> bool resizeArray(T*& array, int count)
{
    void* p = std::realloc(array, sizeof(T) * static_cast<size_t>(count));
    if (!p)
        return false;
    array = static_cast<T*>(p);
    return true;
}

} // namespace

ParseRegions::ParseRegions(const char* text)
{
    if (!text)
        return;
    const int32_t maxOffset = std::numeric_limits<int32_t>::max();
    int32_t pos = 0;
    for (;;) {
        while (text[pos] == ' ') {
            if (pos == maxOffset)
                return;
            ++pos;
        }
        if (text[pos] == '\0')
            return;
        const char stop = text[pos] == '"' ? '"' : ' ';
        if (stop == '"')
            ++pos;
        const int32_t start = pos;
        while (text[pos] != '\0' && text[pos] != stop) {
            if (pos == maxOffset)
                return; // offsets are 32-bit; a longer input is not scanned further
            ++pos;
        }
        if (!append(text + start, start, pos))
            return;
        if (text[pos] == '\0')
            return;
        ++pos; // the blank or the closing quote belongs to the token
    }
}

ParseRegions::~ParseRegions()
{
    for (int i = 0; i < m_count; ++i)
        std::free(m_tokens[i]);
    std::free(m_tokens);
    std::free(m_lengths);
    std::free(m_starts);
    std::free(m_ends);
}

bool ParseRegions::grow()
{
    const int capacity = m_capacity + kGrowBy;
    // Each array is grown on its own; one that grew while a later one failed keeps its new
    // size, which is harmless: only the first m_count entries are ever used.
    if (!resizeArray(m_tokens, capacity) || !resizeArray(m_lengths, capacity) || !resizeArray(m_starts, capacity)
        || !resizeArray(m_ends, capacity))
        return false;
    m_capacity = capacity;
    return true;
}

bool ParseRegions::append(const char* begin, int32_t start, int32_t end)
{
    if (m_count == std::numeric_limits<int16_t>::max())
        return false;
    if (m_count == m_capacity && !grow())
        return false;
    const size_t length = static_cast<size_t>(end - start);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy)
        return false;
    std::memcpy(copy, begin, length);
    copy[length] = '\0';
    m_tokens[m_count] = copy;
    m_lengths[m_count] = length > std::numeric_limits<uint16_t>::max() ? std::numeric_limits<uint16_t>::max()
                                                                       : static_cast<uint16_t>(length);
    m_starts[m_count] = start;
    m_ends[m_count] = end;
    ++m_count;
    return true;
}
