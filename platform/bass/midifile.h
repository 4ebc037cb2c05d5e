// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tlbass {

// Reads the timing of a standard MIDI file (format 0 or 1; format 2 is timed like format 1):
// the time of its last event in seconds, following every tempo change. Every read is
// bounds-checked; a broken file gives false with a reason.
class MidiFile
{
public:
    static bool duration(const std::vector<uint8_t>& bytes, double& seconds, std::string& error);
    static bool durationOfFile(const std::string& path, double& seconds, std::string& error);
};

} // namespace tlbass
