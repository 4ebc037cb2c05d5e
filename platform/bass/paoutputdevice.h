// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/bass/outputdevice.h"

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

    // Audio thread (PortAudio's callback): fills `frames` frames of the device's channels.
    void fill(float* out, unsigned long frames);

private:
    PaOutputDevice(Mixer& mixer, int channels);

    Mixer& m_mixer;
    const int m_channels;
    PaStream* m_stream = nullptr;
    bool m_started = false;
    std::vector<float> m_stereo; // scratch for mono devices
};

} // namespace tlbass
