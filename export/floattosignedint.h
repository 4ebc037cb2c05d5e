// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/caudioresampler.h"

// Converts interleaved 32-bit float sample frames into interleaved signed 16-bit ones.
class FloatToSignedInt
{
public:
    FloatToSignedInt(int channels, int sampleRate);

    bool isValid() const { return m_converter.isValid(); }
    // frames sample frames from source into *destination (frames * channels * 2 bytes). Without a
    // converter the float bytes are copied unchanged (frames * channels * 4) and false is returned.
    bool convert(void* source, int frames, void** destination);

private:
    CAudioResampler m_converter;
    int m_channels = 0;
};
