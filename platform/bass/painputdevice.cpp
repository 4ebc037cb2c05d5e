// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bass/painputdevice.h"

#include <portaudio.h>

#include <algorithm>

namespace tlbass {

namespace {
// The user pointer is the device that open() passed to Pa_OpenStream. A call without input queues
// nothing and lets the stream go on.
int paCallback(
    const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user)
{
    if (input)
        static_cast<PaInputDevice*>(user)->capture(static_cast<const float*>(input), frames);
    return paContinue;
}
} // namespace

std::vector<PaInputDevice::Info> PaInputDevice::enumerate()
{
    return PaOutputDevice::devices(true);
}

// The ring's capacity counts samples, not frames: 48000 Hz in stereo gives 192000 floats. Both
// arguments are the values settled in open(), not necessarily those its caller asked for.
PaInputDevice::PaInputDevice(int rate, int channels)
    : m_rate(rate)
    , m_channels(channels)
    , m_ring(static_cast<size_t>(rate) * static_cast<size_t>(channels) * 2) // two seconds
{ }

std::unique_ptr<PaInputDevice> PaInputDevice::open(int paIndex, int rate, int channels, std::string& error)
{
    const int count = Pa_GetDeviceCount();
    // The default is looked up only when there are devices. A negative count, PortAudio's way of
    // reporting an error, therefore ends in paNoDevice and fails the range check below.
    const PaDeviceIndex index = paIndex >= 0 ? paIndex : (count > 0 ? Pa_GetDefaultInputDevice() : paNoDevice);
    const PaDeviceInfo* info = index >= 0 && index < count ? Pa_GetDeviceInfo(index) : nullptr;
    if (!info || info->maxInputChannels <= 0) {
        error = "no such input device";
        return nullptr;
    }
    // Asking for 2 channels on a mono input gives 1, and asking for 0 also gives 1. Callers must
    // go by channels() when they interpret the samples.
    const int ch = std::max(1, std::min(channels, info->maxInputChannels));
    PaStreamParameters in {};
    in.device = index;
    in.channelCount = ch;
    in.sampleFormat = paFloat32;
    in.suggestedLatency = info->defaultHighInputLatency;
    int useRate = rate;
    // The rate is settled before the object is made, because it fixes both the constant m_rate and
    // the size of the ring.
    if (Pa_IsFormatSupported(&in, nullptr, rate) != paFormatIsSupported) {
        // Hardware inputs often run at one rate only; the recording converts from it.
        useRate = static_cast<int>(info->defaultSampleRate);
        if (useRate < 8000 || Pa_IsFormatSupported(&in, nullptr, useRate) != paFormatIsSupported) {
            error = "the input device supports neither the requested rate nor its own";
            return nullptr;
        }
    }
    // Created before the stream because the callback needs its address, which stays the same when
    // the unique_ptr is handed to the caller.
    std::unique_ptr<PaInputDevice> dev(new PaInputDevice(useRate, ch));
    const PaError rc = Pa_OpenStream(
        &dev->m_stream, &in, nullptr, useRate, paFramesPerBufferUnspecified, paNoFlag, &paCallback, dev.get());
    if (rc != paNoError) {
        // Keeps the destructor from closing a stream that was never opened.
        dev->m_stream = nullptr;
        error = Pa_GetErrorText(rc);
        return nullptr;
    }
    return dev;
}

PaInputDevice::~PaInputDevice()
{
    // The callback must have ended before the stream is closed and the ring it writes to is
    // destroyed.
    stop();
    if (m_stream)
        Pa_CloseStream(m_stream);
}

bool PaInputDevice::start(std::string& error)
{
    if (m_started)
        return true;
    const PaError rc = Pa_StartStream(m_stream);
    if (rc != paNoError) {
        error = Pa_GetErrorText(rc);
        return false;
    }
    m_started = true;
    return true;
}

void PaInputDevice::stop()
{
    // Without a successful start there is nothing to stop, so repeated calls and the one from the
    // destructor do no harm.
    if (m_started)
        Pa_StopStream(m_stream); // waits for the callback to return
    m_started = false;
}

int PaInputDevice::read(float* dst, int maxFrames)
{
    if (maxFrames <= 0)
        return 0;
    // Turns samples into whole frames: 5 queued stereo samples count as 2 frames. The request
    // below is therefore a multiple of the channel count and never splits a frame, which would
    // swap the channels from then on.
    const size_t avail = static_cast<size_t>(m_ring.queued()) / static_cast<size_t>(m_channels);
    const size_t n = std::min(avail, static_cast<size_t>(maxFrames));
    return static_cast<int>(m_ring.read(dst, n * m_channels) / static_cast<size_t>(m_channels));
}

void PaInputDevice::capture(const float* in, unsigned long frames)
{
    // The ring is given samples, while the drop counter is in frames: a refused stereo block of
    // 512 frames offers 1024 samples and adds 512.
    if (!m_ring.write(in, frames * static_cast<unsigned long>(m_channels)))
        m_dropped.fetch_add(frames); // the recording thread fell behind by two seconds
}

} // namespace tlbass
