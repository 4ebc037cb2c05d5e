// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/floattosignedint.h"

#include <cstring>

FloatToSignedInt::FloatToSignedInt(int channels, int sampleRate)
    : m_converter(AV_SAMPLE_FMT_S16, channels, sampleRate)
    , m_channels(channels)
{ }

bool FloatToSignedInt::convert(void* source, int frames, void** destination)
{
    // Nothing to convert counts as success and leaves the destination untouched.
    if (frames <= 0)
        return true;
    if (!m_converter.isValid()) {
        std::memcpy(*destination, source, size_t(frames) * size_t(m_channels) * 4);
        return false;
    }
    // Interleaved output has all its channels in one plane, so a single pointer is enough for any
    // channel count.
    unsigned char* planes[1] = {static_cast<unsigned char*>(*destination)};
    return m_converter.convert(source, frames, planes);
}
