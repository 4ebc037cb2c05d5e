// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The output devices the options dialog offers. The program hands the dialog the audio layer's
// (the player's BassAudioDeviceList); tests hand it a list of their own, so it can be checked
// against device lists no machine has.
class AudioDeviceList
{
public:
    virtual ~AudioDeviceList() = default;
    // The name of output device `device` (numbered from 1), or a null string when it is missing
    // or disabled; sets *defaultDevice to `device` when it is the system's default.
    virtual QString deviceName(int device, int* defaultDevice) const = 0;
    // Moves the sound playing now to output device `device`; false when it cannot be opened.
    virtual bool useDevice(int /*device*/) const { return false; }
};
