// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// Encodes stereo float samples (-1..1) to an MP3 file with FFmpeg's LAME encoder at 128 kbit/s.
// False with error set when the encoder is missing or a step fails.
bool writeMp3(const std::string& path, const std::vector<float>& left, const std::vector<float>& right, int rate,
    std::string& error);
