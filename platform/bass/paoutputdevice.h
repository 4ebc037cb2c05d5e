// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/bass/outputdevice.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

typedef void PaStream;

namespace tlbass {

class Mixer;

// An output device of the machine, reached through PortAudio.
class PaOutputDevice : public OutputDevice
{
public:
    struct Info
    {
        std::string name;
        std::string hostApi;
        bool isDefault = false;
        int paIndex = -1;
    };

    // Initialises PortAudio once (with ALSA's error messages silenced); false with a reason.
    static bool initialise(std::string& error);
    static void terminate();
    // The output devices, in PortAudio's order. Requires initialise().
    static std::vector<Info> enumerate();
    // The devices with at least one channel in that direction (inputs or outputs), in
    // PortAudio's order; empty before initialise().
    static std::vector<Info> devices(bool input);

    // Opens the device (paIndex, or the default when -1) for stereo float at `rate`; when the
    // device refuses that rate, at its own default rate, written back to `rate`.
    static std::unique_ptr<PaOutputDevice> open(Mixer& mixer, int paIndex, int& rate, std::string& error);
    ~PaOutputDevice() override;

    bool start() override;
    void stop() override;
    // True once the started stream has ended by itself: the device went away (a sound server's
    // sink was removed, the server stopped, a card was unplugged). Cheap; any thread.
    bool lost() const;
    // The latency asked for when opening: low enough that the picture and a live edit follow
    // the sound closely, high enough that a busy machine does not starve the device.
    static constexpr double kSuggestedLatency = 0.2;

    // Audio thread (PortAudio's callback): fills `frames` frames of the device's channels;
    // `delay`: seconds until the first of them reaches the listener (<= 0 when unknown).
    void fill(float* out, unsigned long frames, double delay);

private:
    PaOutputDevice(Mixer& mixer, int channels);

    Mixer& m_mixer;
    const int m_channels;
    PaStream* m_stream = nullptr;
    std::atomic<bool> m_started {false};
    double m_rate = 0;       // the stream's real rate
    int m_openLatency = 0;   // frames: PortAudio's figure when the device gives none per call
    std::vector<float> m_stereo; // scratch for mono devices
};

} // namespace tlbass
