// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace tlbass {

// Where a file or MIDI stream gets its audio: interleaved float frames at the source's own rate.
// Used by one thread at a time (the owning stream serialises).
class Source
{
public:
    virtual ~Source() = default;
    virtual int rate() const = 0;
    virtual int channels() const = 0;
    // Total length in frames (an estimate for compressed files).
    virtual uint64_t lengthFrames() const = 0;
    // Up to `frames` frames into dst; 0 at the end (or after an error, which ends the source).
    virtual int read(float* dst, int frames) = 0;
    // Back to the start; false when that is impossible.
    virtual bool rewind() = 0;
};

} // namespace tlbass
