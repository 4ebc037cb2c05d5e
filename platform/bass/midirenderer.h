// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/bass/source.h"

#include <memory>
#include <string>

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;
typedef struct _fluid_player_t fluid_player_t;

namespace tlbass {

// Renders a standard MIDI file with FluidSynth into stereo float at a given rate, faster than
// real time (the player is timed by the samples rendered). The length is the time of the file's
// last note plus the release (MidiFile::duration). A failing synth ends the source early: the
// reader sees fewer frames than lengthFrames(). The level is set per file so that its loudest moment peaks at -3 dBFS.
class MidiRenderer : public Source
{
public:
    ~MidiRenderer() override;
    // Null with errorCode (BASS_ERROR_*) and a reason when the file or the SoundFont cannot be used.
    static std::unique_ptr<MidiRenderer> open(
        const std::string& path, const std::string& soundFont, int rate, int& errorCode, std::string& reason);

    int rate() const override { return m_rate; }
    int channels() const override { return 2; }
    uint64_t lengthFrames() const override { return m_length; }
    int read(float* dst, int frames) override;
    bool rewind() override;

private:
    MidiRenderer() = default;
    bool startPlayer();
    // Renders the file once to find its peak and sets the synth's gain so that the peak lands at
    // the level of a mastered song; then starts the player afresh.
    bool levelToMaster();

    std::string m_path;
    int m_rate = 0;
    uint64_t m_length = 0;
    uint64_t m_rendered = 0;
    float m_extraGain = 1.0f; // beyond the synth's own gain, for very quiet files
    fluid_settings_t* m_settings = nullptr;
    fluid_synth_t* m_synth = nullptr;
    fluid_player_t* m_player = nullptr;
};

} // namespace tlbass
