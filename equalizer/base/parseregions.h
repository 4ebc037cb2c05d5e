// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Splits one NUL-terminated line into blank-separated tokens. Only the space character
// separates; a token that opens with a double quote runs to the next double quote (or the
// end of the line) and is stored without its quotes. The character that ends a token (the
// blank or the closing quote) is consumed.
//
// Each token is copied into memory of its own. The per-token arrays (text, length, start and
// end offset in the input) start with room for 10 tokens and grow by 10. When memory cannot
// be had, or the 16-bit counters would overflow, the scan stops with the tokens found so far;
// nothing is reported.
class ParseRegions
{
public:
    explicit ParseRegions(const char* text);
    ~ParseRegions();

    ParseRegions(const ParseRegions&) = delete;
    ParseRegions& operator=(const ParseRegions&) = delete;

    int16_t m_count = 0;           // number of tokens found
    char** m_tokens = nullptr;     // m_count NUL-terminated copies
    uint16_t* m_lengths = nullptr; // byte length of each token (saturates at 65535)
    int32_t* m_starts = nullptr;   // offset of the token's first byte in the input
    int32_t* m_ends = nullptr;     // offset one past the token's last byte

private:
    bool grow();
    bool append(const char* begin, int32_t start, int32_t end);

    int m_capacity = 0;
};
