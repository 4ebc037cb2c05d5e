// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bass/engine.h"

#include "platform/bass/filedecoder.h"
#include "platform/bass/midirenderer.h"
#include "platform/bass/nulloutputdevice.h"
#include "platform/bass/painputdevice.h"
#include "platform/bass/paoutputdevice.h"
#include "platform/bass/recording.h"
#include "platform/bass/stream.h"
#include "platform/bass/wavcapture.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tlbass {

namespace {
// Runs the audio engine as one process-wide object that plays streams through a mixer into a
// PortAudio or no-sound device and finds streams, effects and one recording by handle. Methods
// ending in Locked expect the caller to hold m_mutex. Decoding, stopping feeders and stopping a
// recording happen outside that mutex, so code that takes it again afterwards checks the state
// once more. While a real device is in use, a watch thread replaces it with the no-sound device
// when it is lost and retries it later. Error codes are kept per thread, so a failure is read on
// the thread that made the call.
thread_local int t_error = BASS_OK;
// Atomic because the watch thread logs too, possibly while another thread installs a handler.
std::atomic<TL_LogHandler> g_logHandler {nullptr};

bool envIsNull()
{
    const char* v = std::getenv("TUNELANCE_AUDIO");
    return v && std::strcmp(v, "null") == 0;
}

// The stand-in recording input, when the environment names one.
std::string recordWavPath()
{
    const char* v = std::getenv("TUNELANCE_RECORD_WAV");
    return v ? std::string(v) : std::string();
}

bool fileExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

const char* const kSystemSoundFonts[] = {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2"};
} // namespace

Engine& Engine::instance()
{
    // Deliberately never destroyed: callers may still free streams while static objects die.
    static Engine* engine = [] {
        auto* e = new Engine;
        std::atexit([] { Engine::instance().shutdown(); });
        return e;
    }();
    return *engine;
}

void Engine::setError(int code)
{
    t_error = code;
}

int Engine::error()
{
    return t_error;
}

void Engine::log(const std::string& line)
{
    // The handler is loaded once, so the test and the call see the same pointer. Some callers log
    // while holding m_mutex, so a handler must not call engine methods that lock it.
    if (TL_LogHandler h = g_logHandler.load())
        h(line.c_str());
    else
        std::fprintf(stderr, "tlbass: %s\n", line.c_str());
}

void Engine::setLogHandler(TL_LogHandler handler)
{
    g_logHandler.store(handler);
}

// ---- devices -------------------------------------------------------------------------------------

void Engine::buildDeviceListLocked()
{
    if (m_deviceListBuilt)
        return;
    // Set before probing, so a failed PortAudio start is not repeated: the list then holds just
    // the no-sound entry until shutdown() clears the flag.
    m_deviceListBuilt = true;
    m_devices.clear();
    // Device numbers are positions in this list. No sound takes number 0, so the first PortAudio
    // device becomes number 1.
    m_devices.push_back(DeviceEntry {"No sound", "", BASS_DEVICE_ENABLED, -1});
    if (envIsNull())
        return; // the machine's devices are neither probed nor used
    std::string error;
    if (!PaOutputDevice::initialise(error)) {
        log("cannot initialise PortAudio: " + error);
        return;
    }
    m_portAudio = true;
    for (const auto& d : PaOutputDevice::enumerate())
        m_devices.push_back(
            DeviceEntry {d.name, d.hostApi, BASS_DEVICE_ENABLED | (d.isDefault ? BASS_DEVICE_DEFAULT : 0u), d.paIndex});
}

bool Engine::deviceInfo(DWORD device, BASS_DEVICEINFO* info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    buildDeviceListLocked();
    if (!info) {
        setError(BASS_ERROR_ILLPARAM);
        return false;
    }
    if (device >= m_devices.size()) {
        setError(BASS_ERROR_DEVICE);
        return false;
    }
    const DeviceEntry& d = m_devices[device];
    // The caller gets pointers into m_devices, not copies. They hold because the list is built
    // once and stays as it is until shutdown() clears it.
    info->name = d.name.c_str();
    info->driver = d.driver.c_str();
    info->flags = d.flags | (m_initialised && m_active == static_cast<int>(device) ? BASS_DEVICE_INIT : 0u);
    return true;
}

int Engine::activeDevice()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_initialised ? m_active : -1;
}

bool Engine::init(int device, DWORD freq)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_initialised) {
        setError(BASS_ERROR_ALREADY);
        return false;
    }
    if (device < -1) {
        setError(BASS_ERROR_DEVICE);
        return false;
    }
    if (freq == 0)
        freq = 44100;
    if (freq < 8000 || freq > 384000) {
        setError(BASS_ERROR_ILLPARAM);
        return false;
    }
    buildDeviceListLocked();

    // Passed by reference to openOutputLocked(), so it can come back different from freq. The
    // value after opening becomes m_freq, the rate that new streams are built for.
    int rate = static_cast<int>(freq);
    int active = 0;
    std::shared_ptr<PaOutputDevice> dev;
    if (device != 0 && !envIsNull())
        dev = openOutputLocked(device, rate, active);
    // The capture is attached before any audio can flow, at the rate the device really runs.
    if (const char* path = std::getenv("TUNELANCE_CAPTURE_WAV")) {
        if (*path) {
            std::string error;
            m_capture = WavCapture::open(path, dev ? rate : static_cast<int>(freq), error);
            if (!m_capture)
                log("audio capture disabled: " + error);
        }
    }
    m_mixer.setCapture(m_capture.get());
    if (dev && !dev->start()) {
        log("Can't initialize output (the device does not start); using the no-sound device");
        dev.reset();
    }
    // Keeps the number asked for, which may be -1 for the default, while m_active holds its place
    // in the list. After a fallback it is 0 and m_retrying is false, so a device that failed here
    // is not retried by the watch thread.
    m_wanted = dev ? device : 0;
    m_retrying = false;
    m_losses.store(0);
    if (dev) {
        m_freq = static_cast<DWORD>(rate);
        m_pa = dev;
        m_device = dev;
        m_active = active;
        startWatchLocked();
    } else {
        m_freq = freq;
        useNullDeviceLocked();
    }
    m_initialised = true;
    return true;
}

double Engine::outputLatency()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Frames divided by frames per second give seconds: 882 frames at 44100 Hz are 0.02.
    return m_initialised && m_freq > 0 ? double(m_mixer.latencyFrames()) / m_freq : 0.0;
}

// Expects m_freq to be set and the previous device to be stopped already, since this starts
// pulling from the mixer at once.
void Engine::useNullDeviceLocked()
{
    m_pa.reset();
    m_null = std::make_shared<NullOutputDevice>(m_mixer, static_cast<int>(m_freq));
    m_null->start();
    m_device = m_null;
    m_active = 0;
}

bool Engine::setOutputDevice(int device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialised) {
        setError(BASS_ERROR_INIT);
        return false;
    }
    if (device < -1 || (device > 0 && static_cast<size_t>(device) >= m_devices.size())) {
        setError(BASS_ERROR_DEVICE);
        return false;
    }
    if (device == 0 || envIsNull()) {
        // A no-sound device that is already running is kept, along with its manual clock setting.
        // Either way the lines below cancel a pending return to a lost device.
        if (!m_null) {
            m_device->stop();
            useNullDeviceLocked();
        }
        m_wanted = 0;
        m_retrying = false;
        return true;
    }
    // Applies to explicit numbers. A request for -1 goes on to open the default device even if
    // that one is playing now.
    if (m_pa && device > 0 && device == m_active)
        return true; // playing there already
    int rate = static_cast<int>(m_freq);
    int active = 0;
    std::shared_ptr<PaOutputDevice> dev = openOutputLocked(device, rate, active);
    // Existing streams were built for m_freq, so the rate cannot change under them: an engine
    // running at 44100 refuses a device that opens at 48000.
    if (!dev || rate != static_cast<int>(m_freq)) {
        if (dev)
            log("the output device does not run at " + std::to_string(m_freq) + " Hz; keeping the current one");
        setError(BASS_ERROR_DEVICE);
        return false;
    }
    m_device->stop(); // only one device pulls from the mixer at a time
    if (!dev->start()) {
        log("the output device does not start; keeping the current one");
        // The old device was stopped but not released, so it can take over again, and m_device,
        // m_active and m_wanted still describe it.
        m_device->start();
        setError(BASS_ERROR_DEVICE);
        return false;
    }
    m_null.reset();
    m_pa = dev;
    m_device = dev;
    m_active = active;
    m_wanted = device;
    m_retrying = false;
    startWatchLocked();
    return true;
}

void Engine::startWatchLocked()
{
    // A running watch thread leaves its loop just when told to quit, so the one from an earlier
    // device is reused.
    if (m_watch.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(m_watchMutex);
        m_watchQuit = false;
    }
    m_watch = std::thread([this] { watchOutput(); });
}

// Takes the thread object out under m_mutex but joins it without the mutex: checkOutput() locks
// m_mutex, so joining while holding it could deadlock. A second caller finds an empty thread
// object and returns.
void Engine::stopWatch()
{
    std::thread watch;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        watch.swap(m_watch);
    }
    if (!watch.joinable())
        return;
    {
        // Changed under the mutex the watch thread waits with, so the notification cannot fall
        // between its test of the flag and its wait.
        std::lock_guard<std::mutex> lock(m_watchMutex);
        m_watchQuit = true;
    }
    m_watchWake.notify_all();
    watch.join();
}

void Engine::watchOutput()
{
    std::unique_lock<std::mutex> lock(m_watchMutex);
    while (!m_watchQuit) {
        // No predicate is needed: an early or spurious wake merely checks the device sooner than
        // the usual 100 ms.
        m_watchWake.wait_for(lock, std::chrono::milliseconds(100));
        if (m_watchQuit)
            break;
        // startWatchLocked() takes m_watchMutex while holding m_mutex. Keeping m_watchMutex during
        // checkOutput(), which takes m_mutex, would reverse that order and could deadlock.
        lock.unlock();
        checkOutput();
        lock.lock();
    }
}

void Engine::checkOutput()
{
    using clock = std::chrono::steady_clock;
    // The message is collected under the lock and logged after its release, so here a log handler
    // does not run with m_mutex held.
    std::string said;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_initialised)
            return;
        if (m_pa && m_pa->lost()) {
            const std::string name
                = m_active > 0 && static_cast<size_t>(m_active) < m_devices.size() ? m_devices[m_active].name : "";
            m_pa->stop();
            // m_freq is unchanged, so the streams go on at the same rate on the no-sound device.
            useNullDeviceLocked();
            m_losses.fetch_add(1);
            m_retrying = true;
            m_retryAt = clock::now() + std::chrono::seconds(1);
            said = "the output device " + name + " was lost; playing on the no-sound device until it returns";
        } else if (!m_pa && m_retrying && clock::now() >= m_retryAt) {
            // Moved forward before the attempt, so a failure also waits a full second before the
            // next one.
            m_retryAt = clock::now() + std::chrono::seconds(1);
            int rate = static_cast<int>(m_freq);
            int active = 0;
            // Opens what was asked for, not the number that was active, and stays quiet because
            // this may repeat once a second for a long time.
            std::shared_ptr<PaOutputDevice> dev = openOutputLocked(m_wanted, rate, active, true);
            if (dev && rate == static_cast<int>(m_freq)) {
                // The no-sound device gives up the mixer before the returning one starts. If that
                // start fails, it is started again below and the retries continue.
                m_null->stop();
                if (dev->start()) {
                    m_null.reset();
                    m_pa = dev;
                    m_device = dev;
                    m_active = active;
                    m_retrying = false;
                    said = "the output device " + m_devices[static_cast<size_t>(active)].name + " is back";
                } else {
                    m_null->start();
                }
            }
        }
    }
    if (!said.empty())
        log(said);
}

// Opens a device without starting it. On success rate holds the rate to use and active the
// device's number in the list; null means it could not be opened, and the caller decides what
// plays instead.
std::shared_ptr<PaOutputDevice> Engine::openOutputLocked(int device, int& rate, int& active, bool quiet)
{
    int paIndex = -1;
    active = device;
    if (device >= 1) {
        if (static_cast<size_t>(device) >= m_devices.size()) {
            if (!quiet)
                log("Can't initialize output (device " + std::to_string(device)
                    + " does not exist); using the no-sound device");
            return nullptr;
        }
        paIndex = m_devices[static_cast<size_t>(device)].paIndex;
    } else {
        // The default device, reported by its number in the list.
        active = 1;
        for (size_t i = 1; i < m_devices.size(); ++i)
            if (m_devices[i].flags & BASS_DEVICE_DEFAULT)
                active = static_cast<int>(i);
    }
    // This text is what gets logged when PortAudio never started, because open() is then not
    // called to replace it.
    std::string error = "PortAudio is not available";
    std::unique_ptr<PaOutputDevice> dev = m_portAudio ? PaOutputDevice::open(m_mixer, paIndex, rate, error) : nullptr;
    if (!dev) {
        if (!quiet)
            log("Can't initialize output (" + error + "); using the no-sound device");
        return nullptr;
    }
    return std::shared_ptr<PaOutputDevice>(std::move(dev));
}

bool Engine::free()
{
    // The watch thread must end first, otherwise it could start an output device again during the
    // teardown.
    stopWatch();
    std::map<DWORD, std::shared_ptr<Stream>> streams;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_initialised) {
            setError(BASS_ERROR_INIT);
            return false;
        }
        if (m_device)
            m_device->stop(); // no render runs after this
        m_device.reset();
        m_null = nullptr;
        m_pa = nullptr;
        m_retrying = false;
        // The order matters: the device is stopped, the capture detached and running renders
        // waited for, and only then is the capture closed, so that no render still writes into it.
        m_mixer.setCapture(nullptr);
        m_mixer.waitForRenders();
        if (m_capture) {
            m_capture->close();
            if (m_capture->droppedFrames() > 0)
                log("audio capture lost " + std::to_string(m_capture->droppedFrames()) + " frames");
            m_capture.reset();
        }
        // Moved out so that the handles stop resolving at once, while the streams stay alive until
        // their feeders are stopped and the mixer has dropped them.
        streams.swap(m_streams);
        m_effects.clear();
        m_initialised = false;
        m_active = -1;
    }
    for (auto& s : streams) {
        s.second->stopFeeder();
        m_mixer.remove(s.second.get());
    }
    return true;
}

void Engine::shutdown()
{
    free(); // harmless when not initialised
    recordFree();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recordDevices.clear();
    // Comes after free() and recordFree(), because both the output and the recording input may be
    // using PortAudio. Either device list may have set the flag.
    if (m_portAudio)
        PaOutputDevice::terminate();
    m_portAudio = false;
    m_deviceListBuilt = false;
    m_devices.clear();
    m_defaultFont.clear();
}

bool Engine::setManualClock(bool manual)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // There is no no-sound device either before init() or while a real device plays, and the error
    // code tells the two cases apart.
    if (!m_null) {
        setError(m_initialised ? BASS_ERROR_NOTAVAIL : BASS_ERROR_INIT);
        return false;
    }
    m_null->setManual(manual);
    return true;
}

bool Engine::advance(double ms)
{
    std::shared_ptr<NullOutputDevice> null; // kept alive even if BASS_Free runs meanwhile
    WavCapture* capture = nullptr;         // freed only by BASS_Free on this thread
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        null = m_null;
        capture = m_capture.get();
        if (!null) {
            setError(m_initialised ? BASS_ERROR_NOTAVAIL : BASS_ERROR_INIT);
            return false;
        }
    }
    // Written as a negated comparison so that NaN is refused along with negative times. The upper
    // limit is one hour.
    if (!(ms >= 0) || ms > 3600e3) {
        setError(BASS_ERROR_ILLPARAM);
        return false;
    }
    // The capture's writer gets the time the device would have given it in real time.
    if (capture)
        capture->waitForRoom(static_cast<uint64_t>(std::ceil(ms * null->rate() / 1000.0)));
    null->advanceMs(ms);
    return true;
}

// ---- SoundFonts ----------------------------------------------------------------------------------

void Engine::setDefaultSoundFont(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_defaultFont = path;
}

std::string Engine::defaultSoundFont()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_defaultFont;
}

// Returns the first candidate that is a regular file: the configured font, then one in the working
// directory, then the system fonts. The paths that failed are gathered in tried for the caller's
// message, and an empty result means none was found.
std::string Engine::resolveSoundFontLocked(std::string& tried)
{
    std::vector<std::string> candidates;
    if (!m_defaultFont.empty())
        candidates.push_back(m_defaultFont);
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd))
        candidates.push_back(std::string(cwd) + "/ChoriumRevA.SF2");
    for (const char* f : kSystemSoundFonts)
        candidates.push_back(f);
    for (const auto& c : candidates) {
        if (fileExists(c))
            return c;
        tried += (tried.empty() ? "" : ", ") + c;
    }
    return std::string();
}

// ---- streams -------------------------------------------------------------------------------------

DWORD Engine::newHandleLocked()
{
    for (;;) {
        // Streams, effects and the recording share one number range, which lets resetEffects()
        // tell from the number what it was given. Zero is skipped because it signals failure to
        // callers, and after a wrap the counter goes on at 1, passing over numbers still in use.
        const DWORD h = m_nextHandle++;
        if (m_nextHandle == 0)
            m_nextHandle = 1;
        if (h != 0 && h != static_cast<DWORD>(-1) && !m_streams.count(h) && !m_effects.count(h)
            && !(m_recording && m_recording->handle() == h))
            return h;
    }
}

HSTREAM Engine::registerLocked(std::shared_ptr<Stream> s)
{
    // Decoding streams are pulled by the caller and bypass the mixer. When the mixer refuses a
    // stream, neither its feeder nor its handle has been set up, so there is nothing to undo.
    if (!s->decoding() && !m_mixer.add(s.get())) {
        setError(BASS_ERROR_MEM); // too many playing streams
        return 0;
    }
    s->startFeeder();
    m_streams[s->handle()] = s;
    return s->handle();
}

HSTREAM Engine::createPushStream(DWORD freq, DWORD chans, DWORD flags)
{
    if (freq < 1 || freq > 384000 || chans < 1 || chans > static_cast<DWORD>(PeakEqBank::kMaxChannels)) {
        setError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialised) {
        setError(BASS_ERROR_INIT);
        return 0;
    }
    const bool decode = flags & BASS_STREAM_DECODE;
    auto s
        = std::make_shared<Stream>(newHandleLocked(), freq, chans, flags, nullptr, decode ? nullptr : &m_mixer, m_freq);
    return registerLocked(std::move(s));
}

HSTREAM Engine::createFileStream(const std::string& path, DWORD flags)
{
    {
        // An early check that spares the decoding work. The lock is released for the slow part, so
        // registerSource() tests again before it registers the stream.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_initialised) {
            setError(BASS_ERROR_INIT);
            return 0;
        }
    }
    int err = BASS_OK;
    std::unique_ptr<Source> src = FileDecoder::open(path, err); // slow: outside the lock
    if (!src) {
        setError(err);
        return 0;
    }
    return registerSource(std::move(src), path, flags);
}

HSTREAM Engine::registerSource(std::unique_ptr<Source> src, const std::string& path, DWORD flags)
{
    // Other flags are dropped for file and MIDI streams, whereas createPushStream() passes its
    // flags on whole.
    const DWORD keep = flags & (BASS_SAMPLE_FLOAT | BASS_SAMPLE_8BITS | BASS_STREAM_DECODE);
    const DWORD rate = static_cast<DWORD>(src->rate());
    const DWORD chans = static_cast<DWORD>(src->channels());
    const bool decode = flags & BASS_STREAM_DECODE;
    DWORD handle;
    DWORD deviceRate;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        handle = newHandleLocked();
        // The stream is built for this rate, so it is remembered for the check after prefill(). A
        // restart at the same rate passes, since the stream still fits; a change from 44100 to
        // 48000 does not.
        deviceRate = m_freq;
    }
    auto s
        = std::make_shared<Stream>(handle, rate, chans, keep, std::move(src), decode ? nullptr : &m_mixer, deviceRate);
    s->setFileName(path);
    s->prefill(); // decoding the first seconds takes a while: not under the lock
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_initialised || m_freq != deviceRate) { // freed (and perhaps started again) meanwhile
        setError(BASS_ERROR_INIT);
        return 0;
    }
    return registerLocked(std::move(s));
}

HSTREAM Engine::createMidiStream(const std::string& path, DWORD flags, DWORD freq)
{
    if (freq == 0)
        freq = 44100;
    if (freq < 8000 || freq > 192000) {
        setError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    std::string font;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_initialised) {
            setError(BASS_ERROR_INIT);
            return 0;
        }
        std::string tried;
        font = resolveSoundFontLocked(tried);
        if (font.empty()) {
            log("no SoundFont for MIDI playback: none of " + tried
                + " exists (install the package timgm6mb-soundfont)");
            setError(BASS_ERROR_FILEOPEN);
            return 0;
        }
    }
    int err = BASS_OK;
    std::string reason;
    std::unique_ptr<Source> src = MidiRenderer::open(path, font, static_cast<int>(freq), err, reason);
    if (!src) {
        if (!reason.empty())
            log("cannot open the MIDI file " + path + ": " + reason);
        setError(err);
        return 0;
    }
    return registerSource(std::move(src), path, flags);
}

bool Engine::freeStream(DWORD handle)
{
    std::shared_ptr<Stream> s;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_streams.find(handle);
        if (it == m_streams.end()) {
            setError(BASS_ERROR_HANDLE);
            return false;
        }
        s = it->second;
        m_streams.erase(it);
        // Effect handles end together with their stream. The local pointer keeps the stream itself
        // alive until the feeder has stopped and the mixer has let go.
        for (auto e = m_effects.begin(); e != m_effects.end();)
            e = e->second.stream == handle ? m_effects.erase(e) : std::next(e);
    }
    s->stopFeeder();
    if (!s->decoding())
        m_mixer.remove(s.get()); // waits until the audio thread has let go of it
    return true;
}

// Returns shared ownership, so a caller can finish its work even if another thread frees the
// stream meanwhile. An unknown handle sets the error here, and callers need not do so.
std::shared_ptr<Stream> Engine::stream(DWORD handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_streams.find(handle);
    if (it != m_streams.end())
        return it->second;
    setError(BASS_ERROR_HANDLE);
    return nullptr;
}

// ---- effects -------------------------------------------------------------------------------------

HFX Engine::addEffect(DWORD handle, DWORD type, int priority)
{
    std::shared_ptr<Stream> s = stream(handle);
    if (!s)
        return 0;
    int err = BASS_OK;
    std::shared_ptr<Effect> fx = s->addEffect(type, priority, err);
    if (!fx) {
        setError(err);
        return 0;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_streams.count(handle)) { // freed meanwhile
        setError(BASS_ERROR_HANDLE);
        return 0;
    }
    const HFX h = newHandleLocked();
    m_effects[h] = EffectEntry {handle, fx};
    return h;
}

bool Engine::removeEffect(DWORD handle, HFX fx)
{
    std::shared_ptr<Stream> s;
    std::shared_ptr<Effect> e;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_effects.find(fx);
        auto st = m_streams.find(handle);
        // Both handles must exist and belong together, so an effect cannot be removed by way of
        // another stream.
        if (it == m_effects.end() || st == m_streams.end() || it->second.stream != handle) {
            setError(BASS_ERROR_HANDLE);
            return false;
        }
        s = st->second;
        e = it->second.effect;
        m_effects.erase(it);
    }
    s->removeEffect(e.get());
    return true;
}

std::shared_ptr<Effect> Engine::effect(HFX fx)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_effects.find(fx);
    if (it != m_effects.end())
        return it->second.effect;
    setError(BASS_ERROR_HANDLE);
    return nullptr;
}

bool Engine::resetEffects(DWORD handle)
{
    std::shared_ptr<Stream> s;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The handle may name one effect or a whole stream, and the shared number range keeps the
        // two from being confused.
        auto it = m_effects.find(handle);
        if (it != m_effects.end()) {
            it->second.effect->requestReset();
            return true;
        }
        auto st = m_streams.find(handle);
        if (st == m_streams.end()) {
            setError(BASS_ERROR_HANDLE);
            return false;
        }
        s = st->second;
    }
    s->resetEffects();
    return true;
}

// ---- recording -----------------------------------------------------------------------------------

void Engine::buildRecordDeviceListLocked()
{
    std::deque<RecordDeviceEntry> list;
    const std::string wav = recordWavPath();
    if (!wav.empty()) {
        // The stand-in replaces the machine's inputs, so that a recording is the same everywhere.
        list.push_back(
            RecordDeviceEntry {"File input (" + wav + ")", "file", BASS_DEVICE_ENABLED | BASS_DEVICE_DEFAULT, -1, wav});
    } else if (!envIsNull()) {
        std::string error;
        if (PaOutputDevice::initialise(error)) {
            m_portAudio = true;
            for (const auto& d : PaInputDevice::enumerate())
                list.push_back(RecordDeviceEntry {
                    d.name, d.hostApi, BASS_DEVICE_ENABLED | (d.isDefault ? BASS_DEVICE_DEFAULT : 0u), d.paIndex, {}});
        } else {
            log("cannot initialise PortAudio: " + error);
        }
    }
    // Compares the flags too, so a new default device replaces the list even when the names are
    // the same.
    auto same = [](const RecordDeviceEntry& a, const RecordDeviceEntry& b) {
        return a.name == b.name && a.driver == b.driver && a.flags == b.flags && a.paIndex == b.paIndex
            && a.file == b.file;
    };
    // Names handed out earlier stay valid while the list does not change.
    if (!std::equal(list.begin(), list.end(), m_recordDevices.begin(), m_recordDevices.end(), same))
        m_recordDevices.swap(list);
}

bool Engine::recordDeviceInfo(DWORD device, BASS_DEVICEINFO* info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The list is frozen while recording is initialised, because m_recordDevice is a position in
    // it.
    if (!m_recordInitialised)
        buildRecordDeviceListLocked();
    if (!info) {
        setError(BASS_ERROR_ILLPARAM);
        return false;
    }
    if (device >= m_recordDevices.size()) {
        setError(BASS_ERROR_DEVICE);
        return false;
    }
    const RecordDeviceEntry& d = m_recordDevices[device];
    info->name = d.name.c_str();
    info->driver = d.driver.c_str();
    info->flags = d.flags | (m_recordInitialised && m_recordDevice == static_cast<int>(device) ? BASS_DEVICE_INIT : 0u);
    return true;
}

bool Engine::recordInit(int device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_recordInitialised) {
        setError(BASS_ERROR_ALREADY);
        return false;
    }
    buildRecordDeviceListLocked();
    int index = device;
    if (device == -1) {
        // The first entry serves when none is flagged as default. An empty list gives -1, which
        // the range check below turns into an error.
        index = m_recordDevices.empty() ? -1 : 0;
        for (size_t i = 0; i < m_recordDevices.size(); ++i)
            if (m_recordDevices[i].flags & BASS_DEVICE_DEFAULT) {
                index = static_cast<int>(i);
                break;
            }
    }
    if (index < 0 || static_cast<size_t>(index) >= m_recordDevices.size()) {
        setError(BASS_ERROR_DEVICE);
        return false;
    }
    m_recordDevice = index;
    m_recordInitialised = true;
    return true;
}

bool Engine::recordFree()
{
    std::shared_ptr<Recording> rec;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_recordInitialised) {
            setError(BASS_ERROR_INIT);
            return false;
        }
        rec.swap(m_recording);
        // Cleared before the recording is stopped, so a recordStart() that is just opening its
        // input fails at its second check instead of installing a new recording.
        m_recordInitialised = false;
        m_recordDevice = -1;
    }
    if (rec)
        rec->stop(); // outside the lock: the RECORDPROC may be calling the layer
    return true;
}

HRECORD Engine::recordStart(DWORD freq, DWORD chans, DWORD flags, RECORDPROC* proc, void* user)
{
    if (freq == 0)
        freq = 44100;
    if (freq < 1000 || freq > 384000 || chans < 1 || chans > 8) {
        setError(BASS_ERROR_ILLPARAM);
        return 0;
    }
    if (!proc) {
        setError(BASS_ERROR_NOTAVAIL); // recorded data is only handed out through the procedure
        return 0;
    }
    // A copy, because the list may be rebuilt while the input is opened without the lock.
    RecordDeviceEntry device;
    std::shared_ptr<Recording> previous;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_recordInitialised) {
            setError(BASS_ERROR_INIT);
            return 0;
        }
        if (m_recording && m_recording->active() != BASS_ACTIVE_STOPPED) {
            setError(BASS_ERROR_ALREADY); // one recording at a time
            return 0;
        }
        // A recording that has stopped by itself still occupies the slot. It is moved out here and
        // let go after the lock is released, before the new input is opened.
        previous.swap(m_recording);
        device = m_recordDevices[static_cast<size_t>(m_recordDevice)];
    }
    previous.reset();

    std::unique_ptr<RecordInput> input;
    std::string error;
    if (!device.file.empty()) {
        int err = BASS_OK;
        // The file is opened without freq and chans; these go to the Recording together with the
        // input.
        input = FileRecordInput::open(device.file, err);
        if (!input) {
            log("cannot record from " + device.file + ": it cannot be read as sound (TUNELANCE_RECORD_WAV)");
            setError(err);
            return 0;
        }
    } else {
        input = PaInputDevice::open(device.paIndex, static_cast<int>(freq), static_cast<int>(chans), error);
        if (!input) {
            log("cannot open the input device " + device.name + ": " + error);
            setError(BASS_ERROR_DRIVER);
            return 0;
        }
    }
    HRECORD handle;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_recordInitialised || m_recording) { // freed or started elsewhere meanwhile
            setError(m_recordInitialised ? BASS_ERROR_ALREADY : BASS_ERROR_INIT);
            return 0;
        }
        handle = newHandleLocked();
        m_recording = std::make_shared<Recording>(handle, freq, chans, flags, proc, user, std::move(input));
    }
    // Fetched again by handle because recordFree() may have taken it since the lock was released.
    // Then rec is null and the call fails without a log line.
    std::shared_ptr<Recording> rec = recording(handle);
    if (!rec || !rec->start(error)) {
        if (rec)
            log("cannot start recording from " + device.name + ": " + error);
        std::lock_guard<std::mutex> lock(m_mutex);
        // Clears the slot just when it still holds this recording, since another thread may have
        // put its own there.
        if (m_recording && m_recording->handle() == handle)
            m_recording.reset();
        setError(BASS_ERROR_DRIVER);
        return 0;
    }
    return handle;
}

// Unlike stream(), sets no error for an unknown handle; stopRecording() does that itself.
std::shared_ptr<Recording> Engine::recording(DWORD handle)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_recording && m_recording->handle() == handle)
        return m_recording;
    return nullptr;
}

bool Engine::stopRecording(DWORD handle)
{
    std::shared_ptr<Recording> rec = recording(handle);
    if (!rec) {
        setError(BASS_ERROR_HANDLE);
        return false;
    }
    // The recording keeps its slot, so its handle still resolves until the next recordStart() or
    // recordFree().
    rec->stop();
    return true;
}

} // namespace tlbass
