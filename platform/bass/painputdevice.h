// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/bass/paoutputdevice.h"
#include "platform/bass/recording.h"
#include "platform/bass/ringbuffer.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

typedef void PaStream;

namespace tlbass {

// A sound input of the machine (microphone, line in), reached through PortAudio. PortAudio's
// real-time callback only queues the samples; the recording's thread reads them.
class PaInputDevice : public RecordInput
{
public:
    using Info = PaOutputDevice::Info;

    // The input devices, in PortAudio's order. Requires PaOutputDevice::initialise().
    static std::vector<Info> enumerate();

    // Opens input device paIndex (the default when -1) for float samples with up to `channels`
    // channels (fewer when the device has fewer) at `rate`, or at the device's own rate when it
    // refuses that one. Null with a reason.
    static std::unique_ptr<PaInputDevice> open(int paIndex, int rate, int channels, std::string& error);
    ~PaInputDevice() override;

    int rate() const override { return m_rate; }
    int channels() const override { return m_channels; }
    bool start(std::string& error) override;
    void stop() override;
    int read(float* dst, int maxFrames) override;

    // Audio thread: queues `frames` frames; what does not fit is dropped (counted).
    void capture(const float* in, unsigned long frames);
    uint64_t droppedFrames() const { return m_dropped.load(); }

private:
    PaInputDevice(int rate, int channels);

    const int m_rate;
    const int m_channels;
    PaStream* m_stream = nullptr;
    bool m_started = false;
    RingBuffer m_ring;
    std::atomic<uint64_t> m_dropped {0};
};

} // namespace tlbass
