// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/bass/bass.h"
#include "platform/bass/mixer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tlbass {

class Effect;
class Recording;
class Source;
class NullOutputDevice;
class OutputDevice;
class PaOutputDevice;
class Stream;
class WavCapture;

// The layer's process-wide state: device, mixer, capture, and the handle tables of streams and
// effects. Never destroyed (its threads are stopped by shutdown(), also run from atexit), so the
// API stays callable, and harmless, during static destruction.
class Engine
{
public:
    static Engine& instance();

    static void setError(int code);
    static int error();
    void log(const std::string& line);
    void setLogHandler(TL_LogHandler handler);

    bool init(int device, DWORD freq);
    bool free();
    void shutdown();
    bool deviceInfo(DWORD device, BASS_DEVICEINFO* info);
    int activeDevice();
    // Moves the running output to `device` (-1 = default, 0 = "no sound", 1..n); the streams,
    // their queues and positions, and the capture carry on.
    bool setOutputDevice(int device);
    // Seconds of rendered audio the device holds before the listener hears it (0 for "no sound").
    double outputLatency();
    // How often the output device went away since init().
    DWORD outputLosses() const { return m_losses.load(); }
    bool setManualClock(bool manual);
    bool advance(double ms);

    void setDefaultSoundFont(const std::string& path);
    std::string defaultSoundFont();

    HSTREAM createPushStream(DWORD freq, DWORD chans, DWORD flags);
    HSTREAM createFileStream(const std::string& path, DWORD flags);
    HSTREAM createMidiStream(const std::string& path, DWORD flags, DWORD freq);
    bool freeStream(DWORD handle);
    // The stream, or null with BASS_ERROR_HANDLE.
    std::shared_ptr<Stream> stream(DWORD handle);

    HFX addEffect(DWORD handle, DWORD type, int priority);
    bool removeEffect(DWORD handle, HFX fx);
    // The effect, or null with BASS_ERROR_HANDLE.
    std::shared_ptr<Effect> effect(HFX fx);
    bool resetEffects(DWORD handle);

    // Recording (independent of the output device).
    bool recordDeviceInfo(DWORD device, BASS_DEVICEINFO* info);
    bool recordInit(int device);
    bool recordFree();
    HRECORD recordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC* proc, void* user);
    // The recording with that handle, or null (no error code is set: the caller tries streams next).
    std::shared_ptr<Recording> recording(DWORD handle);
    // Ends the recording with that handle; it stays known (stopped) until the next start or free.
    bool stopRecording(DWORD handle);

private:
    Engine() = default;
    struct DeviceEntry
    {
        std::string name;
        std::string driver;
        DWORD flags = 0;
        int paIndex = -1;
    };
    struct EffectEntry
    {
        DWORD stream = 0;
        std::shared_ptr<Effect> effect;
    };

    void buildDeviceListLocked();
    void buildRecordDeviceListLocked();
    // Opens output device `device` (-1 = default) at `rate`, or at the device's own rate (then
    // written back) when it refuses that one; null, with a log line, when it cannot be opened.
    std::shared_ptr<PaOutputDevice> openOutputLocked(int device, int& rate, int& active, bool quiet = false);
    // Makes the "no sound" device the running output (the previous one must be stopped).
    void useNullDeviceLocked();
    // The watchdog of a machine's output device: notices when it goes away, then plays on the
    // "no sound" device and tries the device again every second until it opens.
    void watchOutput();
    void checkOutput();
    void startWatchLocked();
    void stopWatch();
    DWORD newHandleLocked();
    HSTREAM registerLocked(std::shared_ptr<Stream> s);
    HSTREAM registerSource(std::unique_ptr<Source> src, const std::string& path, DWORD flags);
    std::string resolveSoundFontLocked(std::string& tried);

    std::mutex m_mutex;
    bool m_initialised = false;
    DWORD m_freq = 44100;
    int m_active = -1;
    Mixer m_mixer;
    std::shared_ptr<OutputDevice> m_device;
    std::shared_ptr<NullOutputDevice> m_null; // m_device when it is the "no sound" device
    std::shared_ptr<PaOutputDevice> m_pa;     // m_device when it is a device of the machine
    int m_wanted = 0;                         // the device to return to after a loss
    bool m_retrying = false;
    std::chrono::steady_clock::time_point m_retryAt;
    std::atomic<DWORD> m_losses {0};
    std::thread m_watch;
    std::mutex m_watchMutex;
    std::condition_variable m_watchWake;
    bool m_watchQuit = false;
    std::unique_ptr<WavCapture> m_capture;
    std::map<DWORD, std::shared_ptr<Stream>> m_streams;
    std::map<DWORD, EffectEntry> m_effects;
    DWORD m_nextHandle = 1;
    bool m_deviceListBuilt = false;
    bool m_portAudio = false;
    std::deque<DeviceEntry> m_devices;
    std::string m_defaultFont;
    DWORD m_floatDsp = 0;

    struct RecordDeviceEntry
    {
        std::string name;
        std::string driver;
        DWORD flags = 0;
        int paIndex = -1;
        std::string file; // the stand-in input's file; empty for a device of the machine
    };
    std::deque<RecordDeviceEntry> m_recordDevices;
    bool m_recordInitialised = false;
    int m_recordDevice = -1; // index into m_recordDevices while initialised
    std::shared_ptr<Recording> m_recording;

public:
    // BASS_CONFIG_FLOATDSP: remembered only; effects always run in float.
    DWORD floatDsp() const { return m_floatDsp; }
    void setFloatDsp(DWORD v) { m_floatDsp = v; }
};

} // namespace tlbass
