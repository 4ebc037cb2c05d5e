// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tlbass {

// Reads the timing of a standard MIDI file (format 0 or 1; format 2 is timed like format 1):
// how long it sounds, in seconds, following every tempo change. Every read is bounds-checked; a
// broken file gives false with a reason.
class MidiFile
{
public:
    // What follows the last note: the decay of the instruments and of the reverb.
    static constexpr double kReleaseSeconds = 2.0;

    // The time of the last event that ends a sound (a note, or a sustain pedal let go) plus
    // kReleaseSeconds; a file without notes lasts kReleaseSeconds. Events that make no sound
    // (meta events such as the end of a track, system-exclusive data, other controllers) do
    // not make the song longer: a tiny file can place them a day later.
    static bool duration(const std::vector<uint8_t>& bytes, double& seconds, std::string& error);
    static bool durationOfFile(const std::string& path, double& seconds, std::string& error);
};

} // namespace tlbass
