// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bass/midirenderer.h"

#include "platform/bass/bass.h"
#include "platform/bass/midifile.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace tlbass {

namespace {
// FluidSynth writes its messages to stderr by default; only errors matter to us and they are
// reported through our own results, so its logging is switched off once.
void quietFluid()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
            fluid_set_log_function(level, nullptr, nullptr);
    });
}
} // namespace

std::unique_ptr<MidiRenderer> MidiRenderer::open(
    const std::string& path, const std::string& soundFont, int rate, int& errorCode, std::string& reason)
{
    quietFluid();
    double seconds = 0;
    if (!MidiFile::durationOfFile(path, seconds, reason)) {
        errorCode = reason == "cannot open the file" ? BASS_ERROR_FILEOPEN : BASS_ERROR_FILEFORM;
        return nullptr;
    }
    std::unique_ptr<MidiRenderer> r(new MidiRenderer);
    r->m_path = path;
    r->m_rate = rate;
    r->m_length = static_cast<uint64_t>(std::llround(seconds * rate));
    r->m_settings = new_fluid_settings();
    errorCode = BASS_ERROR_MEM;
    if (!r->m_settings)
        return nullptr;
    fluid_settings_setnum(r->m_settings, "synth.sample-rate", rate);
    fluid_settings_setstr(r->m_settings, "player.timing-source", "sample");
    fluid_settings_setint(r->m_settings, "synth.threadsafe-api", 0);
    r->m_synth = new_fluid_synth(r->m_settings);
    if (!r->m_synth)
        return nullptr;
    if (fluid_synth_sfload(r->m_synth, soundFont.c_str(), 1) == FLUID_FAILED) {
        errorCode = BASS_ERROR_FILEOPEN;
        reason = "cannot load the SoundFont " + soundFont;
        return nullptr;
    }
    if (!r->startPlayer() || !r->levelToMaster()) {
        errorCode = BASS_ERROR_FILEFORM;
        reason = "FluidSynth cannot play the file";
        return nullptr;
    }
    errorCode = BASS_OK;
    return r;
}

MidiRenderer::~MidiRenderer()
{
    if (m_player) {
        fluid_player_stop(m_player);
        delete_fluid_player(m_player);
    }
    if (m_synth)
        delete_fluid_synth(m_synth);
    if (m_settings)
        delete_fluid_settings(m_settings);
}

bool MidiRenderer::startPlayer()
{
    if (m_player) {
        fluid_player_stop(m_player);
        delete_fluid_player(m_player);
        m_player = nullptr;
    }
    fluid_synth_system_reset(m_synth);
    m_player = new_fluid_player(m_synth);
    if (!m_player || fluid_player_add(m_player, m_path.c_str()) != FLUID_OK || fluid_player_play(m_player) != FLUID_OK)
        return false;
    m_rendered = 0;
    return true;
}

bool MidiRenderer::levelToMaster()
{
    // A MIDI file carries no mastering: at FluidSynth's own gain a full-velocity song peaks
    // about 18 dB below a mastered one. Rendering is linear in the gain and repeatable, so one
    // pass over the file (its first ten minutes at most) gives the gain that puts its peak at
    // -3 dBFS, leaving headroom for the equalizer.
    constexpr float kTargetPeak = 0.70795f; // -3 dBFS
    constexpr uint64_t kMeasureSeconds = 600;
    constexpr int kBlock = 4096;
    const uint64_t frames = std::min<uint64_t>(m_length, kMeasureSeconds * static_cast<uint64_t>(m_rate));
    std::vector<float> block(2 * kBlock);
    float peak = 0.0f;
    for (uint64_t done = 0; done < frames;) {
        const int n = static_cast<int>(std::min<uint64_t>(kBlock, frames - done));
        if (fluid_synth_write_float(m_synth, n, block.data(), 0, 2, block.data(), 1, 2) != FLUID_OK)
            return false;
        for (int i = 0; i < 2 * n; ++i)
            peak = std::max(peak, std::fabs(block[static_cast<size_t>(i)]));
        done += static_cast<uint64_t>(n);
    }
    if (peak > 1e-6f) {
        // FluidSynth takes gains up to 10; what a quiet file needs beyond that is applied to
        // the rendered samples.
        const float gain = fluid_synth_get_gain(m_synth) * kTargetPeak / peak;
        fluid_synth_set_gain(m_synth, std::min(gain, 10.0f));
        m_extraGain = gain > 10.0f ? gain / 10.0f : 1.0f;
    }
    return startPlayer();
}

int MidiRenderer::read(float* dst, int frames)
{
    const uint64_t left = m_length > m_rendered ? m_length - m_rendered : 0;
    const int n = static_cast<int>(std::min<uint64_t>(left, static_cast<uint64_t>(std::max(0, frames))));
    if (n <= 0)
        return 0;
    if (fluid_synth_write_float(m_synth, n, dst, 0, 2, dst, 1, 2) != FLUID_OK) {
        m_rendered = m_length;
        return 0;
    }
    if (m_extraGain != 1.0f)
        for (int i = 0; i < 2 * n; ++i)
            dst[i] *= m_extraGain;
    m_rendered += static_cast<uint64_t>(n);
    return n;
}

bool MidiRenderer::rewind()
{
    return startPlayer();
}

} // namespace tlbass
