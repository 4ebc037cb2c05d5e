// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bass/paoutputdevice.h"

#include "platform/bass/mixer.h"

#include <alsa/asoundlib.h>
#include <pa_linux_alsa.h>
#include <portaudio.h>

#include <algorithm>
#include <cstdlib>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace tlbass {

namespace {
bool g_initialised = false;

// alsa-lib prints dozens of lines while PortAudio probes for cards that do not exist.
void quietAlsa(const char*, int, const char*, int, const char*, ...)
{ }

constexpr unsigned long kMaxCallbackFrames = 4096;

int paCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
    PaStreamCallbackFlags, void* user)
{
    const double delay = time && time->currentTime > 0 ? time->outputBufferDacTime - time->currentTime : 0.0;
    static_cast<PaOutputDevice*>(user)->fill(static_cast<float*>(output), frames, delay);
    return paContinue;
}
} // namespace

bool PaOutputDevice::initialise(std::string& error)
{
    if (g_initialised)
        return true;
    setenv("JACK_NO_START_SERVER", "1", 0);
    snd_lib_error_set_handler(&quietAlsa);
    const PaError rc = Pa_Initialize();
    if (rc != paNoError) {
        error = Pa_GetErrorText(rc);
        return false;
    }
    g_initialised = true;
    return true;
}

void PaOutputDevice::terminate()
{
    if (!g_initialised)
        return;
    Pa_Terminate();
    g_initialised = false;
}

std::vector<PaOutputDevice::Info> PaOutputDevice::enumerate()
{
    return devices(false);
}

std::vector<PaOutputDevice::Info> PaOutputDevice::devices(bool input)
{
    std::vector<Info> list;
    if (!g_initialised)
        return list;
    const PaDeviceIndex def = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
    const int count = Pa_GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
        if (!d || (input ? d->maxInputChannels : d->maxOutputChannels) <= 0)
            continue;
        Info info;
        info.name = d->name ? d->name : "";
        const PaHostApiInfo* api = Pa_GetHostApiInfo(d->hostApi);
        info.hostApi = api && api->name ? api->name : "";
        info.isDefault = (i == def);
        info.paIndex = i;
        list.push_back(info);
    }
    return list;
}

PaOutputDevice::PaOutputDevice(Mixer& mixer, int channels)
    : m_mixer(mixer)
    , m_channels(channels)
{
    m_stereo.assign(kMaxCallbackFrames * 2, 0.0f);
}

std::unique_ptr<PaOutputDevice> PaOutputDevice::open(Mixer& mixer, int paIndex, int& rate, std::string& error)
{
    if (!g_initialised) {
        error = "PortAudio is not initialised";
        return nullptr;
    }
    const PaDeviceIndex index = paIndex >= 0 ? paIndex : Pa_GetDefaultOutputDevice();
    const PaDeviceInfo* info = index >= 0 && index < Pa_GetDeviceCount() ? Pa_GetDeviceInfo(index) : nullptr;
    if (!info || info->maxOutputChannels <= 0) {
        error = "no such output device";
        return nullptr;
    }
    const int channels = std::min(2, info->maxOutputChannels);
    std::unique_ptr<PaOutputDevice> dev(new PaOutputDevice(mixer, channels));
    PaStreamParameters out {};
    out.device = index;
    out.channelCount = channels;
    out.sampleFormat = paFloat32;
    // PortAudio's "high" figure is a guess per host API (up to 2 s behind a sound server);
    // its "low" one starves a busy machine.
    out.suggestedLatency = std::max(info->defaultLowOutputLatency, kSuggestedLatency);
    PaError rc = paNoError;
    const int own = static_cast<int>(info->defaultSampleRate);
    // Opened on a thread of real-time priority where the system allows it: the threads a driver
    // starts while opening (the sound server client's, behind ALSA's pulse plugin) inherit it, so
    // that a busy machine does not starve them.
    std::thread opener([&] {
        sched_param param {};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO) + 1;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param); // refused without the right: normal
        rc = Pa_OpenStream(
            &dev->m_stream, nullptr, &out, rate, paFramesPerBufferUnspecified, paNoFlag, &paCallback, dev.get());
        if (rc == paInvalidSampleRate && own >= 8000 && own != rate) {
            // Hardware devices often run at one rate only; our streams are converted to it.
            rc = Pa_OpenStream(
                &dev->m_stream, nullptr, &out, own, paFramesPerBufferUnspecified, paNoFlag, &paCallback, dev.get());
            if (rc == paNoError)
                rate = own;
        }
    });
    opener.join();
    if (rc != paNoError) {
        dev->m_stream = nullptr;
        error = Pa_GetErrorText(rc);
        return nullptr;
    }
    // A busy machine must not make the device wait for its audio: the callback thread runs at
    // real-time priority where the system allows it (otherwise at normal priority).
    const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
    if (api && api->type == paALSA)
        PaAlsa_EnableRealtimeScheduling(dev->m_stream, 1);
    return dev;
}

PaOutputDevice::~PaOutputDevice()
{
    stop();
    if (m_stream)
        Pa_CloseStream(m_stream);
}

bool PaOutputDevice::start()
{
    if (m_started)
        return true;
    const PaStreamInfo* info = Pa_GetStreamInfo(m_stream);
    if (info && info->sampleRate > 0) {
        m_rate = info->sampleRate;
        m_openLatency = info->outputLatency > 0 ? static_cast<int>(info->outputLatency * info->sampleRate) : 0;
    }
    m_started = Pa_StartStream(m_stream) == paNoError;
    return m_started;
}

void PaOutputDevice::stop()
{
    if (m_started) {
        // A stream that ended by itself (its device went away) may not answer a stop that
        // waits for the queued audio: abort it.
        if (Pa_IsStreamActive(m_stream) == 1)
            Pa_StopStream(m_stream); // waits for the callback to return
        else
            Pa_AbortStream(m_stream);
    }
    m_started = false;
    m_mixer.setLatencyFrames(0);
}

bool PaOutputDevice::lost() const
{
    return m_started && Pa_IsStreamActive(m_stream) != 1;
}

void PaOutputDevice::fill(float* out, unsigned long frames, double delay)
{
    // The heard position: what this call renders starts playing `delay` from now, so right
    // after it the audio rendered within the delay plus this call is still on its way (the
    // streams let it drain in real time until the next call).
    const int ahead = delay > 0 && m_rate > 0 ? static_cast<int>(delay * m_rate) : m_openLatency;
    long done = 0;
    while (frames > 0) {
        const unsigned long n = std::min(frames, kMaxCallbackFrames);
        done += static_cast<long>(n);
        m_mixer.setLatencyFrames(static_cast<int>(ahead + done));
        if (m_channels == 2) {
            m_mixer.render(out, static_cast<int>(n));
            out += 2 * n;
        } else {
            float* s = m_stereo.data();
            m_mixer.render(s, static_cast<int>(n));
            for (unsigned long i = 0; i < n; ++i)
                out[i] = 0.5f * (s[2 * i] + s[2 * i + 1]);
            out += n;
        }
        frames -= n;
    }
}

} // namespace tlbass
