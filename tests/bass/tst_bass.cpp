// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the audio layer: clock of the "no sound" device, queue arithmetic, effects, capture,
// file and MIDI streams, device list, recording, bad input and shutdown. They need no sound card.

#include "platform/bass/bass.h"
#include "platform/bass/mixer.h"
#include "platform/bass/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRate = 44100;
const char* const kTimGm = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// A private folder for the files the tests make, removed when the run ends.
std::string tempDir()
{
    static std::string dir = [] {
        char tmpl[] = "/tmp/tst_bass_XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "");
    }();
    return dir;
}

class TempDirCleanup : public ::testing::Environment
{
public:
    void TearDown() override
    {
        TL_Shutdown();
        if (!tempDir().empty())
            std::filesystem::remove_all(tempDir());
    }
};
const auto* const g_cleanup = ::testing::AddGlobalTestEnvironment(new TempDirCleanup);

// Interleaved sine: frequency hz, amplitude amp, on every channel.
std::vector<float> sine(double hz, double seconds, int channels, int rate = kRate, double amp = 0.25)
{
    const size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<float> v(frames * static_cast<size_t>(channels));
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[i * channels + c] = static_cast<float>(amp * std::sin(2 * M_PI * hz * i / rate));
    return v;
}

double rms(const std::vector<float>& v, int channels, int channel, size_t fromFrame, size_t toFrame)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = fromFrame; i < toFrame && i * channels + channel < v.size(); ++i, ++n)
        sum += double(v[i * channels + channel]) * v[i * channels + channel];
    return n ? std::sqrt(sum / n) : 0;
}

double db(double ratio)
{
    return 20 * std::log10(ratio);
}

// Frequency (1 Hz resolution) of the strongest component between lo and hi Hz.
double peakFrequency(const std::vector<float>& mono, int rate, double lo, double hi)
{
    double best = 0, bestHz = 0;
    for (double f = lo; f <= hi; f += 1.0) {
        const double w = 2 * M_PI * f / rate;
        const double coeff = 2 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (float x : mono) {
            const double s0 = x + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        if (power > best) {
            best = power;
            bestHz = f;
        }
    }
    return bestHz;
}

// Pulls everything a decoding float stream has queued.
std::vector<float> pullAll(HSTREAM h)
{
    std::vector<float> out;
    std::vector<float> buf(4096);
    for (;;) {
        const DWORD n = BASS_ChannelGetData(h, buf.data(), static_cast<DWORD>(buf.size() * sizeof(float)));
        if (n == 0 || n == static_cast<DWORD>(-1))
            break;
        out.insert(out.end(), buf.begin(), buf.begin() + n / sizeof(float));
    }
    return out;
}

bool putAll(HSTREAM h, const std::vector<float>& v)
{
    return BASS_StreamPutData(h, v.data(), static_cast<DWORD>(v.size() * sizeof(float))) != static_cast<DWORD>(-1);
}

// Reads the float stereo WAV our capture writes.
bool readCapture(const std::string& path, std::vector<float>& samples, uint32_t& rate)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) != 0
        || std::memcmp(bytes.data() + 36, "data", 4) != 0)
        return false;
    uint16_t format, channels;
    uint32_t dataBytes;
    std::memcpy(&format, bytes.data() + 20, 2);
    std::memcpy(&channels, bytes.data() + 22, 2);
    std::memcpy(&rate, bytes.data() + 24, 4);
    std::memcpy(&dataBytes, bytes.data() + 40, 4);
    if (format != 3 || channels != 2 || dataBytes != bytes.size() - 44)
        return false;
    samples.resize(dataBytes / 4);
    std::memcpy(samples.data(), bytes.data() + 44, dataBytes);
    return true;
}

// A MIDI file of format 0: program `program`, note `note` held for `ticks` ticks at 480 per
// quarter and 120 beats per minute (so 960 ticks = 1 s).
// A one-track file: `notes` start together on channel 1 with `program` at `velocity` and end
// after `ticks` (480 per beat, 120 beats a minute).
std::string writeMidi(
    const std::string& name, int program, const std::vector<int>& notes, int ticks, int velocity = 100)
{
    std::vector<uint8_t> track = {0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, // tempo 500000 us
        0x00, 0xc0, static_cast<uint8_t>(program)};                         // program change
    for (int note : notes)                                                  // note on
        track.insert(track.end(), {0x00, 0x90, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)});
    // delta time as a variable-length number
    std::vector<uint8_t> vl;
    uint32_t t = static_cast<uint32_t>(ticks);
    vl.insert(vl.begin(), t & 0x7f);
    while (t >>= 7)
        vl.insert(vl.begin(), static_cast<uint8_t>((t & 0x7f) | 0x80));
    track.insert(track.end(), vl.begin(), vl.end());
    for (size_t i = 0; i < notes.size(); ++i) { // note off: the first after the delta time, the rest at once
        if (i > 0)
            track.push_back(0x00);
        track.insert(track.end(), {0x80, static_cast<uint8_t>(notes[i]), 0});
    }
    track.insert(track.end(), {0x00, 0xff, 0x2f, 0x00});
    std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0, 'M', 'T', 'r', 'k'};
    const uint32_t len = static_cast<uint32_t>(track.size());
    file.insert(file.end(), {uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len)});
    file.insert(file.end(), track.begin(), track.end());
    const std::string path = tempDir() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    return path;
}

std::string writeText(const std::string& name, const std::string& text)
{
    const std::string path = tempDir() + "/" + name;
    std::ofstream(path) << text;
    return path;
}

// Starts the layer afresh on the "no sound" device, manual clock, capturing into `wav`.
bool restartCapturing(const std::string& wav)
{
    TL_Shutdown();
    setenv("TUNELANCE_CAPTURE_WAV", wav.c_str(), 1);
    const bool ok = BASS_Init(0, kRate, 0, nullptr, nullptr) && TL_NullDeviceSetManualClock(TRUE);
    unsetenv("TUNELANCE_CAPTURE_WAV");
    return ok;
}

// Every test starts with the layer on the "no sound" device and ends with it shut down.
class Bass : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr)); }
    void TearDown() override { TL_Shutdown(); }
};

QWORD pos(HSTREAM h)
{
    return BASS_ChannelGetPosition(h, BASS_POS_BYTE);
}
DWORD avail(HSTREAM h)
{
    return BASS_ChannelGetData(h, nullptr, BASS_DATA_AVAILABLE);
}

// ---- clock ---------------------------------------------------------------------------------------

// How far, in seconds, the heard position of h trails the wall clock at its least over a span of
// polling. The no-sound device renders in short periods on its own thread; a reading taken right
// after one of them shows the device's own lag, while a loaded machine may delay any single reading.
double leastLag(HSTREAM h, std::chrono::steady_clock::time_point t0, std::chrono::milliseconds span)
{
    using clock = std::chrono::steady_clock;
    const clock::time_point until = clock::now() + span;
    double least = 1e9;
    while (clock::now() < until) {
        const double played = double(pos(h)) / (kRate * 2 * 4);
        const double wall = std::chrono::duration<double>(clock::now() - t0).count();
        least = std::min(least, wall - played);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return least;
}

// Polls cond every few milliseconds for up to a minute (a loaded machine may hold the device's
// thread back; the bound only ends a run in which it never holds); true once it holds.
template<typename Cond> bool eventually(Cond cond)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST_F(Bass, NoSoundClockRunsAtRealTime)
{
    // The lag of the heard position behind the wall clock stays the same over two seconds when
    // the device consumes exactly one second of audio per second: 2% off would move it by 40 ms.
    // A machine so loaded that the device's thread is held back for half a second makes the
    // device resume from then on, as a real device that under-ran would, and moves the lag by
    // that much; such a run is made again. A device running at the wrong rate fails every run.
    constexpr int kRuns = 5;
    double early = 0, late = 0;
    DWORD active = 0;
    for (int run = 1; run <= kRuns; ++run) {
        const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
        ASSERT_NE(h, 0u);
        ASSERT_TRUE(putAll(h, sine(440, 5.0, 2)));
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        early = leastLag(h, t0, std::chrono::milliseconds(300));
        std::this_thread::sleep_for(std::chrono::milliseconds(1700));
        late = leastLag(h, t0, std::chrono::milliseconds(300));
        active = BASS_ChannelIsActive(h);
        ASSERT_TRUE(BASS_StreamFree(h));
        if (std::fabs(late - early) <= 0.04 && early < 0.1)
            break;
        std::printf("run %d of %d: lag %.3f s, two seconds later %.3f s; measuring again\n", run, kRuns, early, late);
    }
    EXPECT_NEAR(late, early, 0.04) << "lag " << early << " s, two seconds later " << late << " s";
    EXPECT_LT(early, 0.1);
    EXPECT_EQ(active, DWORD(BASS_ACTIVE_PLAYING));
}

TEST_F(Bass, NoSoundClockFreezesWhenStarvedOrPaused)
{
    const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(putAll(h, sine(440, 0.25, 2)));
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(eventually([&] { return avail(h) == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Starved: everything queued was heard, nothing more; the position stands still.
    EXPECT_EQ(pos(h), QWORD(kRate / 4) * 8);
    EXPECT_EQ(avail(h), 0u);
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_STALLED));
    // Fed again, it resumes by itself; paused, it stands still with data queued.
    ASSERT_TRUE(putAll(h, sine(440, 2.0, 2)));
    EXPECT_TRUE(eventually([&] { return pos(h) > QWORD(kRate / 4) * 8; }));
    ASSERT_TRUE(BASS_ChannelPause(h));
    const QWORD paused = pos(h);
    EXPECT_GT(paused, QWORD(kRate / 4) * 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(pos(h), paused);
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PAUSED));
}

TEST(BassClock, AudioInsideTheDeviceLatencyIsNotYetHeard)
{
    // A device that holds 2048 frames between our render and the listener, rendering 1024 at a time.
    tlbass::Mixer mixer;
    mixer.setLatencyFrames(2048);
    tlbass::Stream s(1, kRate, 2, BASS_SAMPLE_FLOAT, nullptr, &mixer, kRate);
    // The device's time stands still between the renders here: nothing drains on its own, however
    // slowly the test runs.
    s.setClock([]() -> int64_t { return 0; });
    ASSERT_TRUE(mixer.add(&s));
    int err = 0;
    const std::vector<float> in = sine(440, 0.1, 2); // 4410 frames
    ASSERT_NE(s.put(in.data(), DWORD(in.size() * 4), err), DWORD(-1));
    ASSERT_TRUE(s.play(false, err));
    std::vector<float> out(1024 * 2);
    mixer.render(out.data(), 1024);
    EXPECT_EQ(s.position(), 0u);
    EXPECT_EQ(s.available(), DWORD(in.size() * 4));
    for (int i = 0; i < 3; ++i)
        mixer.render(out.data(), 1024);
    EXPECT_EQ(s.position(), QWORD(2048) * 8); // 4096 rendered, the last 2048 still in the device
    EXPECT_EQ(s.position() + s.available(), QWORD(in.size() * 4));
    // Paused, the device plays out what it holds; then the position stands still.
    ASSERT_TRUE(s.pause(err));
    for (int i = 0; i < 3; ++i)
        mixer.render(out.data(), 1024);
    EXPECT_EQ(s.position(), QWORD(4096) * 8);
    // A reset forgets what the device held before it.
    ASSERT_TRUE(s.setPosition(0, BASS_POS_RESET, err));
    EXPECT_EQ(s.position(), 0u);
    EXPECT_EQ(s.available(), 0u);
    ASSERT_NE(s.put(in.data(), DWORD(in.size() * 4), err), DWORD(-1));
    ASSERT_TRUE(s.play(false, err));
    for (int i = 0; i < 3; ++i)
        mixer.render(out.data(), 1024);
    EXPECT_EQ(s.position(), QWORD(1024) * 8);
    mixer.remove(&s);
}

// A render held inside the stream, on a thread of its own: the stream's clock is read there, in
// the middle of the render, after the frames were taken.
struct HeldRender
{
    static std::mutex mutex;
    static std::condition_variable changed;
    static std::thread::id renderer;
    static bool inside;
    static bool released;
    static int64_t clock()
    {
        if (std::this_thread::get_id() != renderer)
            return 0;
        std::unique_lock<std::mutex> lock(mutex);
        inside = true;
        changed.notify_all();
        changed.wait(lock, [] { return released; });
        inside = false;
        return 0;
    }
};
std::mutex HeldRender::mutex;
std::condition_variable HeldRender::changed;
std::thread::id HeldRender::renderer;
bool HeldRender::inside = false;
bool HeldRender::released = false;

class BassHeldRender : public ::testing::TestWithParam<bool>
{
};

// Pausing (or stopping) returns only once the audio thread has finished the render that found the
// stream playing: after the call no frame is taken, and what the caller reads next stands.
TEST_P(BassHeldRender, PauseAndStopWaitForTheRenderTheyStop)
{
    const bool pause = GetParam();
    tlbass::Mixer mixer;
    tlbass::Stream s(1, kRate, 2, BASS_SAMPLE_FLOAT, nullptr, &mixer, kRate);
    s.setClock(&HeldRender::clock);
    ASSERT_TRUE(mixer.add(&s));
    int err = 0;
    const std::vector<float> in = sine(440, 0.5, 2);
    ASSERT_NE(s.put(in.data(), DWORD(in.size() * 4), err), DWORD(-1));
    ASSERT_TRUE(s.play(false, err));
    HeldRender::inside = HeldRender::released = false;

    std::vector<float> out(1024 * 2);
    std::thread audio([&] {
        {
            std::lock_guard<std::mutex> lock(HeldRender::mutex);
            HeldRender::renderer = std::this_thread::get_id();
        }
        mixer.render(out.data(), 1024);
    });
    std::unique_lock<std::mutex> lock(HeldRender::mutex);
    ASSERT_TRUE(HeldRender::changed.wait_for(lock, std::chrono::seconds(60), [] { return HeldRender::inside; }));
    lock.unlock();

    bool returned = false;
    bool renderStillRunning = false;
    std::thread caller([&] {
        int e = 0;
        const bool ok = pause ? s.pause(e) : s.stop();
        std::lock_guard<std::mutex> guard(HeldRender::mutex);
        EXPECT_TRUE(ok);
        renderStillRunning = HeldRender::inside;
        returned = true;
        HeldRender::changed.notify_all();
    });
    // The call may return at once (the fault) or wait for the render; it is given half a second
    // to show which. A slow machine can only hide the fault here, never fail a sound layer.
    lock.lock();
    HeldRender::changed.wait_for(lock, std::chrono::milliseconds(500), [&] { return returned; });
    HeldRender::released = true;
    HeldRender::changed.notify_all();
    lock.unlock();
    audio.join();
    caller.join();
    EXPECT_FALSE(renderStillRunning) << "returned while the audio thread still rendered the stream";
    EXPECT_EQ(s.position(), QWORD(1024) * 8);
    EXPECT_EQ(s.active(), DWORD(pause ? BASS_ACTIVE_PAUSED : BASS_ACTIVE_STOPPED));
    // Nothing more is taken.
    HeldRender::renderer = std::thread::id();
    mixer.render(out.data(), 1024);
    EXPECT_EQ(s.position(), QWORD(1024) * 8);
    mixer.remove(&s);
}

INSTANTIATE_TEST_SUITE_P(PauseOrStop, BassHeldRender, ::testing::Values(true, false),
    [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Pause" : "Stop"; });

// ---- queue arithmetic with the manual clock ------------------------------------------------------

struct QueueCase
{
    int rate;
    int channels;
};

class BassQueue : public Bass, public ::testing::WithParamInterface<QueueCase>
{
};

TEST_P(BassQueue, PutAvailablePositionAndReset)
{
    const QueueCase c = GetParam();
    const QWORD frameBytes = 4 * c.channels;
    ASSERT_TRUE(TL_NullDeviceSetManualClock(TRUE));
    const HSTREAM h = BASS_StreamCreate(c.rate, c.channels, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    const std::vector<float> second = sine(440, 1.0, c.channels, c.rate);
    const DWORD queued = BASS_StreamPutData(h, second.data(), DWORD(second.size() * 4));
    EXPECT_EQ(queued, DWORD(second.size() * 4));
    EXPECT_EQ(pos(h), 0u);

    ASSERT_TRUE(TL_NullDeviceAdvanceMs(400));
    // A resampled stream consumes a few frames ahead of the output (the filter's look-ahead).
    const double slack = c.rate == kRate ? 0 : 40 * frameBytes;
    EXPECT_NEAR(double(pos(h)), 0.4 * c.rate * frameBytes, slack);
    EXPECT_EQ(pos(h) + avail(h), QWORD(queued));
    EXPECT_EQ(pos(h) % frameBytes, 0u);

    // Paused: time passes, nothing is consumed.
    ASSERT_TRUE(BASS_ChannelPause(h));
    const QWORD atPause = pos(h);
    ASSERT_TRUE(TL_NullDeviceAdvanceMs(300));
    EXPECT_EQ(pos(h), atPause);
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PAUSED));

    // Reset: queue dropped, position 0 at once, play/pause state kept.
    ASSERT_TRUE(BASS_ChannelSetPosition(h, 0, BASS_POS_RESET));
    EXPECT_EQ(pos(h), 0u);
    EXPECT_EQ(avail(h), 0u);
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PAUSED));
    ASSERT_TRUE(putAll(h, sine(440, 0.2, c.channels, c.rate)));
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(TL_NullDeviceAdvanceMs(100));
    EXPECT_NEAR(double(pos(h)), 0.1 * c.rate * frameBytes, slack);
    ASSERT_TRUE(TL_NullDeviceAdvanceMs(500));
    EXPECT_EQ(pos(h), QWORD(0.2 * c.rate) * frameBytes); // starved: exactly what was put after the reset
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_STALLED));
}

INSTANTIATE_TEST_SUITE_P(Formats, BassQueue,
    ::testing::Values(QueueCase {44100, 2}, QueueCase {44100, 1}, QueueCase {48000, 2}, QueueCase {22050, 1}));

TEST_P(BassQueue, ConvertedToTheDeviceRateWithPitchAndLevelKept)
{
    const QueueCase c = GetParam();
    const std::string wav = tempDir() + "/rate.wav";
    ASSERT_TRUE(restartCapturing(wav));
    const HSTREAM h = BASS_StreamCreate(c.rate, c.channels, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    const std::vector<float> in = sine(1000, 1.0, c.channels, c.rate);
    ASSERT_TRUE(putAll(h, in));
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(TL_NullDeviceAdvanceMs(500));
    ASSERT_TRUE(BASS_Free());
    std::vector<float> cap;
    uint32_t rate = 0;
    ASSERT_TRUE(readCapture(wav, cap, rate));
    ASSERT_EQ(cap.size(), size_t(kRate / 2) * 2);
    for (int ch = 0; ch < 2; ++ch) {
        std::vector<float> one;
        for (size_t i = 1000; i < cap.size() / 2; ++i)
            one.push_back(cap[2 * i + ch]);
        EXPECT_NEAR(peakFrequency(one, kRate, 900, 1100), 1000, 2) << "channel " << ch;
        EXPECT_NEAR(db(rms(one, 1, 0, 0, one.size()) / (0.25 / std::sqrt(2.0))), 0.0, 0.1) << "channel " << ch;
    }
}

// ---- a push stream's queue grows with what its caller keeps ahead -------------------------------

// Distinct values in order: a sample lost, repeated or out of place shows.
std::vector<float> ramp(size_t from, size_t count)
{
    std::vector<float> v(count);
    for (size_t i = 0; i < count; ++i)
        v[i] = static_cast<float>((from + i) % 1000003) * 1e-6f;
    return v;
}

// A decoding stream read part of the way (its queue's read index no longer at the start), then
// pushed far ahead in one block and in several: every block up to 30 s queued is taken and comes
// back in order; a block past the limit is refused whole and leaves the queue as it was.
TEST_P(BassQueue, QueueGrowsAsFarAsPushedAheadAndKeepsEverySample)
{
    const QueueCase c = GetParam();
    const HSTREAM h
        = BASS_StreamCreate(c.rate, c.channels, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(h, 0u);
    const size_t perSecond = static_cast<size_t>(c.rate) * static_cast<size_t>(c.channels);
    size_t pushed = 0;
    auto push = [&](double seconds) {
        const std::vector<float> block = ramp(pushed, static_cast<size_t>(seconds * c.rate) * c.channels);
        pushed += block.size();
        return putAll(h, block);
    };
    ASSERT_TRUE(push(1.5));
    std::vector<float> first(perSecond);
    ASSERT_EQ(BASS_ChannelGetData(h, first.data(), DWORD(first.size() * 4)), DWORD(first.size() * 4));
    EXPECT_EQ(first, ramp(0, perSecond));

    ASSERT_TRUE(push(12.0)) << "error " << BASS_ErrorGetCode();
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(push(3.0)) << "block " << i << ", error " << BASS_ErrorGetCode();
    const size_t queued = pushed - perSecond;
    ASSERT_EQ(QWORD(avail(h)), QWORD(queued) * 4); // 30.5 s

    const std::vector<float> tooMuch = ramp(0, 30 * perSecond);
    EXPECT_EQ(BASS_StreamPutData(h, tooMuch.data(), DWORD(tooMuch.size() * 4)), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_MEM);
    EXPECT_EQ(QWORD(avail(h)), QWORD(queued) * 4);

    const std::vector<float> rest = pullAll(h);
    ASSERT_EQ(rest.size(), queued);
    const std::vector<float> expected = ramp(perSecond, queued);
    const auto diff = std::mismatch(rest.begin(), rest.end(), expected.begin());
    EXPECT_TRUE(diff.first == rest.end()) << "first wrong sample at " << (diff.first - rest.begin());
}

// A playing stream whose queue grows while the device renders on another thread: the device plays
// exactly what was pushed, in order, nothing lost or repeated. (All of it fits the capture's own
// queue, which the manual clock would otherwise outrun.)
TEST_F(Bass, PlayingPushStreamGrowsWhileTheDeviceRenders)
{
    const std::string wav = tempDir() + "/growth.wav";
    ASSERT_TRUE(restartCapturing(wav));
    const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    size_t pushed = 0;
    auto push = [&](double seconds) {
        const std::vector<float> block = ramp(pushed, static_cast<size_t>(seconds * kRate) * 2);
        pushed += block.size();
        return putAll(h, block);
    };
    ASSERT_TRUE(push(0.5));
    std::atomic<bool> rendering {false};
    std::atomic<int> clockFailures {0};
    std::thread device([&] {
        for (int ms = 0; ms < 1000; ++ms) { // 1 s in 1 ms renders
            if (!TL_NullDeviceAdvanceMs(1))
                clockFailures.fetch_add(1);
            rendering.store(true);
        }
    });
    while (!rendering.load())
        std::this_thread::yield();
    // Larger than the queue a stream starts with: it must grow while renders go on.
    const bool taken = push(3.0);
    const int error = BASS_ErrorGetCode();
    device.join();
    EXPECT_TRUE(taken) << "error " << error;
    EXPECT_EQ(clockFailures.load(), 0);
    for (int i = 0; i < 100 && avail(h) > 0; ++i)
        ASSERT_TRUE(TL_NullDeviceAdvanceMs(100));
    EXPECT_EQ(avail(h), 0u);
    ASSERT_TRUE(BASS_Free());
    std::vector<float> cap;
    uint32_t rate = 0;
    ASSERT_TRUE(readCapture(wav, cap, rate));
    ASSERT_EQ(cap.size(), pushed);
    const std::vector<float> expected = ramp(0, pushed);
    const auto diff = std::mismatch(cap.begin(), cap.end(), expected.begin());
    EXPECT_TRUE(diff.first == cap.end()) << "first wrong sample at " << (diff.first - cap.begin());
}

// ---- effects -------------------------------------------------------------------------------------

struct EqCase
{
    float centre;
    float gain;
    double expectLeftDb; // change of a 1 kHz tone on the filtered (left) channel
};

class BassEq : public Bass, public ::testing::WithParamInterface<EqCase>
{
};

TEST_P(BassEq, PeakingBandOnDecodeStream)
{
    const EqCase c = GetParam();
    const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(h, 0u);
    const HFX eq = BASS_ChannelSetFX(h, BASS_FX_BFX_PEAKEQ, 0);
    ASSERT_NE(eq, 0u);
    BASS_BFX_PEAKEQ band {0, 1.0f, 0.0f, c.centre, c.gain, BASS_BFX_CHAN_1};
    ASSERT_TRUE(BASS_FXSetParameters(eq, &band));
    BASS_BFX_PEAKEQ back {};
    back.lBand = 0;
    ASSERT_TRUE(BASS_FXGetParameters(eq, &back));
    EXPECT_EQ(back.fCenter, c.centre);
    EXPECT_EQ(back.fGain, c.gain);

    const std::vector<float> in = sine(1000, 1.0, 2);
    ASSERT_TRUE(putAll(h, in));
    const std::vector<float> out = pullAll(h);
    ASSERT_EQ(out.size(), in.size());
    for (float x : out)
        ASSERT_TRUE(std::isfinite(x) && std::fabs(x) < 4.0f);
    const size_t from = kRate / 10; // past the filter's settling
    EXPECT_NEAR(db(rms(out, 2, 0, from, kRate) / rms(in, 2, 0, from, kRate)), c.expectLeftDb, 0.3);
    // The right channel is not selected and passes untouched.
    EXPECT_EQ(rms(out, 2, 1, 0, kRate), rms(in, 2, 1, 0, kRate));
}

INSTANTIATE_TEST_SUITE_P(Bands, BassEq,
    ::testing::Values(EqCase {1000, 12, 12}, EqCase {1000, -12, -12}, EqCase {250, 12, 0.3}, EqCase {20000, 12, 0},
        EqCase {22050, 12, 0}, EqCase {30000, 12, 0}));

TEST_F(Bass, HighBandStaysStableOnNoise)
{
    // +12 dB at 20 kHz with a wide band, right below half the sample rate: bounded output.
    const HSTREAM h = BASS_StreamCreate(kRate, 1, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
    const HFX eq = BASS_ChannelSetFX(h, BASS_FX_BFX_PEAKEQ, 0);
    BASS_BFX_PEAKEQ band {0, 3.0f, 0.0f, 20000, 12, BASS_BFX_CHANALL};
    ASSERT_TRUE(BASS_FXSetParameters(eq, &band));
    std::vector<float> noise(kRate * 2);
    uint32_t seed = 1;
    for (float& x : noise) {
        seed = seed * 1664525u + 1013904223u;
        x = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 0.5f;
    }
    ASSERT_TRUE(putAll(h, noise));
    const std::vector<float> out = pullAll(h);
    ASSERT_EQ(out.size(), noise.size());
    const double early = rms(out, 1, 0, 0, kRate / 2), late = rms(out, 1, 0, kRate + kRate / 2, 2 * kRate);
    EXPECT_LT(late, 4 * rms(noise, 1, 0, 0, kRate)); // at most +12 dB
    EXPECT_NEAR(late / early, 1.0, 0.1);             // not growing
}

TEST_F(Bass, VolumeEffectsPriorityAndAttributeOnCaptureOfPlayedAudio)
{
    // What the device plays is captured: the left channel gets +12 dB at 1 kHz, the right a
    // volume effect of 0.5, both the volume attribute of 0.5.
    const std::string wav = tempDir() + "/capture.wav";
    ASSERT_TRUE(restartCapturing(wav));
    const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(h, 0u);
    const HFX volR = BASS_ChannelSetFX(h, BASS_FX_BFX_VOLUME, 0);
    const HFX eqL = BASS_ChannelSetFX(h, BASS_FX_BFX_PEAKEQ, 0);
    BASS_BFX_VOLUME v {BASS_BFX_CHAN_2, 0.5f};
    ASSERT_TRUE(BASS_FXSetParameters(volR, &v));
    BASS_BFX_PEAKEQ band {0, 1.0f, 0.0f, 1000, 12, BASS_BFX_CHAN_1};
    ASSERT_TRUE(BASS_FXSetParameters(eqL, &band));
    ASSERT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 0.5f));
    const std::vector<float> in = sine(1000, 2.0, 2);
    ASSERT_TRUE(putAll(h, in));
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(TL_NullDeviceAdvanceMs(1000));
    // A slider move is heard in the next block, not after the second still queued.
    band.fGain = 0;
    ASSERT_TRUE(BASS_FXSetParameters(eqL, &band));
    ASSERT_TRUE(BASS_FXReset(eqL));
    ASSERT_TRUE(TL_NullDeviceAdvanceMs(1000));
    // Starved and paused stretches are not written.
    ASSERT_TRUE(TL_NullDeviceAdvanceMs(200));
    ASSERT_TRUE(BASS_ChannelPause(h));
    ASSERT_TRUE(TL_NullDeviceAdvanceMs(200));
    ASSERT_TRUE(BASS_Free());

    std::vector<float> cap;
    uint32_t rate = 0;
    ASSERT_TRUE(readCapture(wav, cap, rate));
    EXPECT_EQ(rate, uint32_t(kRate));
    ASSERT_EQ(cap.size(), size_t(2 * kRate) * 2);
    const double ref = rms(in, 2, 0, 0, kRate);
    EXPECT_NEAR(db(rms(cap, 2, 0, kRate / 10, kRate) / ref), 12 - 6.02, 0.3);
    EXPECT_NEAR(db(rms(cap, 2, 1, kRate / 10, kRate) / ref), -12.04, 0.1);
    EXPECT_NEAR(db(rms(cap, 2, 0, kRate + 64, 2 * kRate) / ref), -6.02, 0.1);
}

// ---- file streams --------------------------------------------------------------------------------

TEST_F(Bass, FlacFileDecodesAndPlaysToTheEnd)
{
    const std::string flac = tempDir() + "/tone.flac";
    const std::string cmd
        = "ffmpeg -v error -y -f lavfi -i sine=frequency=500:duration=1:sample_rate=44100 -ac 2 " + flac;
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    const HSTREAM d = BASS_FLAC_StreamCreateFile(FALSE, flac.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(d, 0u);
    BASS_CHANNELINFO info {};
    ASSERT_TRUE(BASS_ChannelGetInfo(d, &info));
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_EQ(info.chans, 2u);
    EXPECT_EQ(BASS_ChannelGetLength(d, BASS_POS_BYTE), QWORD(44100) * 8);
    const std::vector<float> all = pullAll(d);
    EXPECT_EQ(all.size(), size_t(44100) * 2);
    std::vector<float> left;
    for (size_t i = 0; i < 8820; ++i)
        left.push_back(all[2 * i]);
    EXPECT_NEAR(peakFrequency(left, 44100, 400, 600), 500, 5);
    EXPECT_EQ(BASS_ChannelGetData(d, std::vector<float>(16).data(), 64), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);

    // Playing: active until the end, then stopped; rewinding starts it over.
    ASSERT_TRUE(TL_NullDeviceSetManualClock(TRUE));
    const HSTREAM p = BASS_StreamCreateFile(FALSE, flac.c_str(), 0, 0, 0);
    ASSERT_NE(p, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(p, FALSE));
    EXPECT_EQ(BASS_ChannelIsActive(p), DWORD(BASS_ACTIVE_PLAYING));
    ASSERT_TRUE(TL_NullDeviceAdvanceMs(500));
    EXPECT_EQ(BASS_ChannelIsActive(p), DWORD(BASS_ACTIVE_PLAYING));
    EXPECT_EQ(pos(p), QWORD(22050) * 4); // 16-bit stereo
    ASSERT_TRUE(TL_NullDeviceAdvanceMs(700));
    EXPECT_EQ(BASS_ChannelIsActive(p), DWORD(BASS_ACTIVE_STOPPED));
    ASSERT_TRUE(BASS_ChannelStop(p));
    ASSERT_TRUE(BASS_ChannelSetPosition(p, 0, BASS_POS_BYTE));
    EXPECT_EQ(pos(p), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(p, FALSE));
    EXPECT_EQ(BASS_ChannelIsActive(p), DWORD(BASS_ACTIVE_PLAYING));
    EXPECT_TRUE(BASS_StreamFree(p));
    EXPECT_TRUE(BASS_StreamFree(d));
}

// ---- MIDI ----------------------------------------------------------------------------------------

TEST_F(Bass, MidiRendersTheNoteAtItsPitch)
{
    ASSERT_EQ(access(kTimGm, R_OK), 0) << "timgm6mb-soundfont is needed";
    ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_MIDI_DEFFONT, kTimGm));
    const std::string mid = writeMidi("a4.mid", 73 /* flute */, {69 /* A4 */}, 960);
    std::wstring wide(mid.begin(), mid.end());
    const HSTREAM h = BASS_MIDI_StreamCreateFile(FALSE, wide.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_UNICODE, 44100);
    ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
    BASS_CHANNELINFO info {};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.freq, 44100u);
    EXPECT_EQ(info.chans, 2u);
    EXPECT_FALSE(info.flags & BASS_SAMPLE_8BITS);
    const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
    // The note (one second) and the two seconds of release after it, 16-bit stereo.
    EXPECT_EQ(length, QWORD(44100) * 3 * 2 * 2);

    std::vector<int16_t> pcm;
    std::vector<int16_t> block(44100 * 2 * 64 / 2 / 8);
    for (;;) {
        const DWORD n = BASS_ChannelGetData(h, block.data(), DWORD(block.size() * 2));
        if (int(n) < 1)
            break;
        pcm.insert(pcm.end(), block.begin(), block.begin() + n / 2);
    }
    EXPECT_EQ(pcm.size() * 2, length);
    std::vector<float> left;
    for (size_t i = 0; i < pcm.size(); i += 2)
        left.push_back(pcm[i] / 32768.0f);
    EXPECT_GT(rms(left, 1, 0, 4410, 40000), 0.005);
    EXPECT_NEAR(
        peakFrequency(std::vector<float>(left.begin() + 4410, left.begin() + 26460), 44100, 200, 1000), 440, 4.4);
    BASS_StreamFree(h);
}

// A MIDI song plays at the level of a mastered one: its loudest moment peaks between -6 and -1
// dBFS, however many notes sound at once, without clipping.
TEST_F(Bass, MidiPeaksAtTheLevelOfAMasteredSong)
{
    ASSERT_EQ(access(kTimGm, R_OK), 0) << "timgm6mb-soundfont is needed";
    ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_MIDI_DEFFONT, kTimGm));
    struct Case
    {
        const char* name;
        int program;
        std::vector<int> notes;
        int velocity;
    };
    const Case cases[] = {
        {"soft flute note", 73, {69}, 40},
        {"full-velocity flute note", 73, {69}, 127},
        {"full-velocity piano chord", 0, {36, 48, 55, 60, 64, 67, 72, 76, 79, 84}, 127},
    };
    for (const Case& c : cases) {
        const std::string mid = writeMidi(std::string(c.name) + ".mid", c.program, c.notes, 960, c.velocity);
        std::wstring wide(mid.begin(), mid.end());
        const HSTREAM h
            = BASS_MIDI_StreamCreateFile(FALSE, wide.c_str(), 0, 0, BASS_STREAM_DECODE | BASS_UNICODE, 44100);
        ASSERT_NE(h, 0u) << c.name << ": error " << BASS_ErrorGetCode();
        std::vector<int16_t> block(8192);
        int peak = 0;
        size_t clipped = 0;
        for (;;) {
            const DWORD n = BASS_ChannelGetData(h, block.data(), DWORD(block.size() * 2));
            if (int(n) < 1)
                break;
            for (size_t i = 0; i < n / 2; ++i) {
                peak = std::max(peak, std::abs(int(block[i])));
                clipped += block[i] == 32767 || block[i] == -32768;
            }
        }
        BASS_StreamFree(h);
        const double dBFS = 20.0 * std::log10(std::max(peak, 1) / 32768.0);
        EXPECT_GE(dBFS, -6.0) << c.name;
        EXPECT_LE(dBFS, -1.0) << c.name;
        EXPECT_EQ(clipped, 0u) << c.name;
    }
}

TEST_F(Bass, BadMidiFilesAreRefused)
{
    ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_MIDI_DEFFONT, kTimGm));
    EXPECT_EQ(BASS_MIDI_StreamCreateFile(FALSE, "/nonexistent/x.mid", 0, 0, BASS_STREAM_DECODE, 44100), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    const std::string text = writeText("not.mid", "this is not a MIDI file");
    EXPECT_EQ(BASS_MIDI_StreamCreateFile(FALSE, text.c_str(), 0, 0, BASS_STREAM_DECODE, 44100), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    // Timing that would play for days.
    const std::string endless = writeMidi("endless.mid", 0, {60}, 0x0fffffff);
    EXPECT_EQ(BASS_MIDI_StreamCreateFile(FALSE, endless.c_str(), 0, 0, BASS_STREAM_DECODE, 44100), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
    // A track that claims more bytes than the file holds.
    std::string mid = writeMidi("cut.mid", 0, {60}, 960);
    std::string bytes;
    {
        std::ifstream f(mid, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    std::ofstream(mid, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size() - 6));
    EXPECT_EQ(BASS_MIDI_StreamCreateFile(FALSE, mid.c_str(), 0, 0, BASS_STREAM_DECODE, 44100), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
}

// ---- devices -------------------------------------------------------------------------------------

TEST(BassDevices, WithoutSoundCardOnlyNoSoundIsListedAndPlaybackStillRuns)
{
    TL_Shutdown();
    const std::string saved = std::getenv("TUNELANCE_AUDIO") ? std::getenv("TUNELANCE_AUDIO") : "";
    unsetenv("TUNELANCE_AUDIO");
    BASS_DEVICEINFO info {};
    ASSERT_TRUE(BASS_GetDeviceInfo(0, &info));
    EXPECT_STREQ(info.name, "No sound");
    EXPECT_TRUE(info.flags & BASS_DEVICE_ENABLED);
    if (BASS_GetDeviceInfo(1, &info)) {
        TL_Shutdown();
        setenv("TUNELANCE_AUDIO", saved.c_str(), 1);
        GTEST_SKIP() << "this machine has an output device: " << info.name;
    }
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);

    std::string logged;
    static std::string* sink;
    sink = &logged;
    TL_SetLogHandler([](const char* line) { *sink += line; });
    ASSERT_TRUE(BASS_Init(-1, kRate, 0, nullptr, nullptr));
    TL_SetLogHandler(nullptr);
    EXPECT_EQ(TL_GetActiveDevice(), 0);
    EXPECT_NE(logged.find("no-sound device"), std::string::npos) << logged;
    EXPECT_FALSE(BASS_Init(-1, kRate, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);

    const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    ASSERT_TRUE(putAll(h, sine(440, 1.0, 2)));
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    EXPECT_TRUE(eventually([&] { return pos(h) > 0; }));
    TL_Shutdown();
    setenv("TUNELANCE_AUDIO", saved.c_str(), 1);
}

// ---- bad input -----------------------------------------------------------------------------------

TEST(BassErrors, NothingWorksBeforeInit)
{
    TL_Shutdown();
    EXPECT_EQ(BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_Free());
    EXPECT_FALSE(TL_NullDeviceAdvanceMs(10));
    EXPECT_EQ(TL_GetActiveDevice(), -1);
    EXPECT_EQ(HIWORD(BASS_GetVersion()), 0x0204);
    EXPECT_EQ(HIWORD(BASS_FX_GetVersion()), 0x0204);
}

TEST_F(Bass, BadHandlesAndArgumentsGiveErrorCodes)
{
    for (DWORD bad : {0u, 12345u, 0xffffffffu}) {
        SCOPED_TRACE(bad);
        float f = 0;
        EXPECT_EQ(BASS_StreamPutData(bad, &f, 4), DWORD(-1));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
        EXPECT_FALSE(BASS_ChannelPlay(bad, FALSE));
        EXPECT_FALSE(BASS_ChannelPause(bad));
        EXPECT_EQ(BASS_ChannelIsActive(bad), DWORD(BASS_ACTIVE_STOPPED));
        EXPECT_EQ(BASS_ChannelGetPosition(bad, BASS_POS_BYTE), QWORD(-1));
        EXPECT_FALSE(BASS_ChannelSetPosition(bad, 0, BASS_POS_RESET));
        EXPECT_EQ(BASS_ChannelGetData(bad, nullptr, BASS_DATA_AVAILABLE), DWORD(-1));
        EXPECT_FALSE(BASS_ChannelSetAttribute(bad, BASS_ATTRIB_VOL, 1));
        EXPECT_EQ(BASS_ChannelSetFX(bad, BASS_FX_BFX_PEAKEQ, 0), 0u);
        EXPECT_FALSE(BASS_FXSetParameters(bad, &f));
        EXPECT_FALSE(BASS_FXReset(bad));
        EXPECT_FALSE(BASS_StreamFree(bad));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    }
    EXPECT_EQ(BASS_StreamCreate(kRate, 0, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_EQ(BASS_StreamCreate(0, 2, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr), 0u);
    EXPECT_EQ(BASS_StreamCreate(kRate, 2, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, nullptr, 0, 0, 0), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, "/nonexistent/song.mp3", 0, 0, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    const std::string text = writeText("notaudio.mp3", "plain text, no audio at all\n");
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, text.c_str(), 0, 0, 0), 0u);
    EXPECT_NE(BASS_ErrorGetCode(), BASS_OK);
    EXPECT_FALSE(BASS_Init(5, kRate, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);

    const HSTREAM h = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    ASSERT_NE(h, 0u);
    float three[3] = {0, 0, 0};
    EXPECT_EQ(BASS_StreamPutData(h, three, sizeof three), DWORD(-1)); // not whole frames
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_EQ(BASS_StreamPutData(h, nullptr, 8), DWORD(-1));
    EXPECT_EQ(BASS_ChannelSetFX(h, 0x12345, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    EXPECT_FALSE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, NAN));
    const HFX eq = BASS_ChannelSetFX(h, BASS_FX_BFX_PEAKEQ, 0);
    BASS_BFX_PEAKEQ band {64, 1, 0, 1000, 3, 1};
    EXPECT_FALSE(BASS_FXSetParameters(eq, &band)); // band index out of range
    band.lBand = -1;
    EXPECT_FALSE(BASS_FXGetParameters(eq, &band));
    band = {0, 1, 0, NAN, 3, 1};
    EXPECT_FALSE(BASS_FXSetParameters(eq, &band));
    EXPECT_FALSE(BASS_ChannelRemoveFX(h + 1000, eq));
    EXPECT_TRUE(BASS_ChannelRemoveFX(h, eq));
    EXPECT_FALSE(BASS_ChannelRemoveFX(h, eq));
    EXPECT_FALSE(BASS_RecordInit(-1));

    // A queue that is full refuses the block whole.
    const std::vector<float> minute = sine(100, 60.0, 2);
    EXPECT_EQ(BASS_StreamPutData(h, minute.data(), DWORD(minute.size() * 4)), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_MEM);
    EXPECT_EQ(avail(h), 0u);

    // Effects of a freed stream are gone with it: their handles fail, nothing crashes.
    const HFX left = BASS_ChannelSetFX(h, BASS_FX_BFX_VOLUME, 0);
    ASSERT_NE(left, 0u);
    ASSERT_TRUE(BASS_StreamFree(h));
    BASS_BFX_VOLUME v {BASS_BFX_CHAN_1, 0.5f};
    EXPECT_FALSE(BASS_FXSetParameters(left, &v));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_FALSE(BASS_ChannelRemoveFX(h, left));
}

// ---- threads and shutdown ------------------------------------------------------------------------

TEST(BassThreads, GuiAudioAndExportThreadsAtOnceThenShutdown)
{
    TL_Shutdown();
    ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
    const HSTREAM play = BASS_StreamCreate(48000, 2, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    ASSERT_TRUE(BASS_ChannelPlay(play, FALSE));
    std::atomic<bool> stop {false};
    // Every call of both threads must succeed while the other thread works; each failure is
    // counted with the call's name.
    std::atomic<int> exportRounds {0};
    std::atomic<int> exportFailures {0};
    // Export thread: its own decode stream with effects, put and pull.
    std::thread exporter([&] {
        const HSTREAM d = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
        const HFX eq = BASS_ChannelSetFX(d, BASS_FX_BFX_PEAKEQ, 0);
        if (!d || !eq)
            ++exportFailures;
        const std::vector<float> block = sine(300, 0.05, 2);
        std::vector<float> out(block.size());
        while (!stop.load()) {
            BASS_BFX_PEAKEQ band {3, 1, 0, 500, 6, BASS_BFX_CHANALL};
            if (!BASS_FXSetParameters(eq, &band))
                ++exportFailures;
            putAll(d, block);
            if (BASS_ChannelGetData(d, out.data(), DWORD(out.size() * 4)) == DWORD(-1))
                ++exportFailures;
            ++exportRounds;
        }
        if (!BASS_StreamFree(d))
            ++exportFailures;
    });
    // A failed check below leaves the test early: the export thread is stopped and joined first.
    struct JoinOnExit
    {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~JoinOnExit()
        {
            stop.store(true);
            if (thread.joinable())
                thread.join();
        }
    } joinOnExit {stop, exporter};
    // GUI thread: feeds, moves sliders, adds and removes effects, resets.
    const std::vector<float> block = sine(440, 0.02, 2, 48000);
    // At least 700 ms of this; on a loaded machine longer, until the device has been heard to play
    // (every fifth round rewinds the position). The last bound only ends a run in which it never plays.
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + std::chrono::milliseconds(700);
    const auto giveUp = start + std::chrono::seconds(60);
    int round = 0;
    QWORD heard = 0;
    HFX kept = 0;
    for (auto now = start; now < until || (heard == 0 && now < giveUp); now = std::chrono::steady_clock::now()) {
        heard = std::max(heard, pos(play));
        putAll(play, block);
        const HFX eq = BASS_ChannelSetFX(play, BASS_FX_BFX_PEAKEQ, round % 3);
        const HFX vol = BASS_ChannelSetFX(play, BASS_FX_BFX_VOLUME, 0);
        ASSERT_NE(eq, 0u) << "round " << round << ", error " << BASS_ErrorGetCode();
        ASSERT_NE(vol, 0u) << "round " << round << ", error " << BASS_ErrorGetCode();
        for (int b = 0; b < 31; ++b) {
            BASS_BFX_PEAKEQ band {b, 1, 0, 20.0f * std::pow(2.0f, b / 3.0f), float(b % 7) - 3, BASS_BFX_CHAN_1};
            ASSERT_TRUE(BASS_FXSetParameters(eq, &band)) << "round " << round << ", band " << b;
        }
        BASS_BFX_VOLUME v {BASS_BFX_CHAN_2, 0.7f};
        ASSERT_TRUE(BASS_FXSetParameters(vol, &v)) << "round " << round;
        if (round % 5 == 0) {
            ASSERT_TRUE(BASS_ChannelSetPosition(play, 0, BASS_POS_RESET)) << "round " << round;
        }
        ASSERT_TRUE(BASS_FXReset(play)) << "round " << round;
        ASSERT_TRUE(BASS_ChannelRemoveFX(play, eq)) << "round " << round;
        // Every other volume effect stays for one more round, so the chain changes length while
        // the audio thread runs it; never more than two stay, whatever the machine's speed.
        if (kept) {
            ASSERT_TRUE(BASS_ChannelRemoveFX(play, kept)) << "round " << round;
            kept = 0;
        }
        if (round % 2) {
            ASSERT_TRUE(BASS_ChannelRemoveFX(play, vol)) << "round " << round;
        } else {
            kept = vol;
        }
        ++round;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop.store(true);
    exporter.join();
    EXPECT_GT(heard, 0u);
    EXPECT_GT(exportRounds.load(), 0);
    EXPECT_EQ(exportFailures.load(), 0);
    // Shutdown with streams still playing; afterwards calls fail cleanly and a new start works.
    TL_Shutdown();
    EXPECT_FALSE(BASS_ChannelPlay(play, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr));
    TL_Shutdown();
}

// ---- recording -----------------------------------------------------------------------------------

// A 16-bit PCM WAV: tone hz on the left at ampL, on the right (when stereo) at ampR.
std::string writeToneWav(
    const std::string& name, int rate, int channels, double seconds, double hz, double ampL, double ampR)
{
    const uint32_t frames = static_cast<uint32_t>(seconds * rate);
    const uint32_t data = frames * static_cast<uint32_t>(channels) * 2;
    std::vector<char> file(44 + data);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&file[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&file[at], &v, 2); };
    std::memcpy(&file[0], "RIFF", 4);
    put32(4, 36 + data);
    std::memcpy(&file[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, static_cast<uint16_t>(channels));
    put32(24, static_cast<uint32_t>(rate));
    put32(28, static_cast<uint32_t>(rate * channels * 2));
    put16(32, static_cast<uint16_t>(channels * 2));
    put16(34, 16);
    std::memcpy(&file[36], "data", 4);
    put32(40, data);
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const double amp = c == 0 ? ampL : ampR;
            const auto v = static_cast<int16_t>(std::lround(amp * 32767 * std::sin(2 * M_PI * hz * i / rate)));
            put16(44 + (size_t(i) * channels + c) * 2, static_cast<uint16_t>(v));
        }
    const std::string path = tempDir() + "/" + name;
    std::ofstream(path, std::ios::binary).write(file.data(), std::streamsize(file.size()));
    return path;
}

// What a RECORDPROC received: the blocks' bytes, how often it ran, the levels it read.
struct Received
{
    std::mutex mutex;
    std::vector<char> bytes;
    int calls = 0;
    int stopAfter = 0; // returns FALSE on that call (0 = never)
    HRECORD handle = 0;
    bool handleMismatch = false;
    DWORD maxLevel = 0; // highest left level seen, with its right level
};

BOOL recordInto(HRECORD handle, const void* buffer, DWORD length, void* user)
{
    auto* r = static_cast<Received*>(user);
    const DWORD level = BASS_ChannelGetLevel(handle);
    std::lock_guard<std::mutex> lock(r->mutex);
    if (r->handle != 0 && handle != r->handle)
        r->handleMismatch = true;
    r->bytes.insert(r->bytes.end(), static_cast<const char*>(buffer), static_cast<const char*>(buffer) + length);
    ++r->calls;
    if (LOWORD(level) > LOWORD(r->maxLevel))
        r->maxLevel = level;
    return r->stopAfter != 0 && r->calls >= r->stopAfter ? FALSE : TRUE;
}

// The stand-in input is chosen by the environment while the test runs.
class BassRecord : public ::testing::Test
{
protected:
    void TearDown() override
    {
        BASS_RecordFree();
        unsetenv("TUNELANCE_RECORD_WAV");
        TL_Shutdown();
    }
    static void useFile(const std::string& path) { setenv("TUNELANCE_RECORD_WAV", path.c_str(), 1); }
};

std::vector<float> channelOf(const std::vector<float>& v, int channels, int channel)
{
    std::vector<float> out;
    for (size_t i = channel; i < v.size(); i += static_cast<size_t>(channels))
        out.push_back(v[i]);
    return out;
}

double peakOf(const std::vector<float>& v)
{
    double p = 0;
    for (float x : v)
        p = std::max(p, double(std::fabs(x)));
    return p;
}

TEST_F(BassRecord, WithoutStandInOrSoundCardThereIsNoInput)
{
    unsetenv("TUNELANCE_RECORD_WAV");
    BASS_DEVICEINFO info {};
    EXPECT_FALSE(BASS_RecordGetDeviceInfo(0, &info));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    EXPECT_FALSE(BASS_RecordInit(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    EXPECT_EQ(BASS_RecordStart(44100, 2, 0, &recordInto, nullptr), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    EXPECT_FALSE(BASS_RecordFree());
}

TEST_F(BassRecord, StandInIsTheOnlyAndDefaultInput)
{
    const std::string wav = writeToneWav("list.wav", 44100, 1, 0.1, 440, 0.5, 0);
    useFile(wav);
    BASS_DEVICEINFO info {};
    ASSERT_TRUE(BASS_RecordGetDeviceInfo(0, &info));
    EXPECT_NE(std::string(info.name).find(wav), std::string::npos) << info.name;
    EXPECT_EQ(info.flags, DWORD(BASS_DEVICE_ENABLED | BASS_DEVICE_DEFAULT));
    EXPECT_FALSE(BASS_RecordGetDeviceInfo(1, &info));
    EXPECT_FALSE(BASS_RecordInit(1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
    ASSERT_TRUE(BASS_RecordInit(-1));
    EXPECT_FALSE(BASS_RecordInit(0));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    ASSERT_TRUE(BASS_RecordGetDeviceInfo(0, &info));
    EXPECT_EQ(info.flags & BASS_DEVICE_INIT, DWORD(BASS_DEVICE_INIT));
    ASSERT_TRUE(BASS_RecordFree());
    EXPECT_FALSE(BASS_RecordFree());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
}

struct RecordCase
{
    const char* name;
    int fileRate;
    int fileChannels;
    double ampL, ampR;        // in the file
    DWORD freq, chans, flags; // asked of the recording
    double expectL, expectR;  // peak per recorded channel
};

void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}

class BassRecordFormats : public BassRecord, public ::testing::WithParamInterface<RecordCase>
{
};

// The file is played through in real time and the recording ends with it: every frame of it
// arrives once, converted to the recording's rate, channels and sample format, tone and levels kept.
TEST_P(BassRecordFormats, RecordsTheWholeFileConverted)
{
    const RecordCase& c = GetParam();
    const double seconds = 0.6, hz = 1000;
    useFile(writeToneWav(std::string(c.name) + ".wav", c.fileRate, c.fileChannels, seconds, hz, c.ampL, c.ampR));
    ASSERT_TRUE(BASS_RecordInit(-1));
    Received got;
    const HRECORD h = BASS_RecordStart(c.freq, c.chans, c.flags, &recordInto, &got);
    ASSERT_NE(h, 0u) << "error " << BASS_ErrorGetCode();
    {
        std::lock_guard<std::mutex> lock(got.mutex);
        got.handle = h;
    }
    BASS_CHANNELINFO info {};
    ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
    EXPECT_EQ(info.freq, c.freq);
    EXPECT_EQ(info.chans, c.chans);
    ASSERT_TRUE(eventually([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));
    std::lock_guard<std::mutex> lock(got.mutex);
    EXPECT_FALSE(got.handleMismatch);

    const int ch = static_cast<int>(c.chans);
    std::vector<float> v;
    if (c.flags & BASS_SAMPLE_FLOAT) {
        v.resize(got.bytes.size() / 4);
        std::memcpy(v.data(), got.bytes.data(), v.size() * 4);
    } else {
        ASSERT_EQ(got.bytes.size() % (2 * size_t(ch)), 0u);
        for (size_t i = 0; i + 1 < got.bytes.size(); i += 2) {
            int16_t s;
            std::memcpy(&s, &got.bytes[i], 2);
            v.push_back(s / 32768.0f);
        }
    }
    const double frames = double(v.size()) / ch;
    const double expected = seconds * c.freq;
    EXPECT_NEAR(frames, expected, expected * 0.002 + 64) << c.name;
    const size_t skip = c.freq / 20; // the resampler's start-up
    for (int k = 0; k < ch; ++k) {
        std::vector<float> one = channelOf(v, ch, k);
        ASSERT_GT(one.size(), 2 * skip);
        one = std::vector<float>(one.begin() + long(skip), one.end() - long(skip));
        const double expect = k == 0 ? c.expectL : c.expectR;
        EXPECT_NEAR(peakOf(one), expect, 0.02) << c.name << " channel " << k;
        if (expect > 0.05) {
            EXPECT_EQ(peakFrequency(one, int(c.freq), 900, 1100), hz) << c.name << " channel " << k;
        }
    }
    // The level read in the procedure is that of the block just delivered: left low word, right high.
    EXPECT_NEAR(LOWORD(got.maxLevel) / 32768.0, c.expectL, 0.03) << c.name;
    EXPECT_NEAR(HIWORD(got.maxLevel) / 32768.0, ch > 1 ? c.expectR : c.expectL, 0.03) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, BassRecordFormats,
    ::testing::Values(
        // Same rate and layout: the samples arrive unchanged, each channel at its own level.
        RecordCase {"stereo_same", 44100, 2, 0.5, 0.25, 44100, 2, 0, 0.5, 0.25},
        // A mono file on a stereo recording feeds both channels.
        RecordCase {"mono_to_stereo", 44100, 1, 0.6, 0, 44100, 2, 0, 0.6, 0.6},
        // Stereo into mono averages the channels; 48 kHz converted down.
        RecordCase {"stereo_to_mono_48k", 48000, 2, 0.4, 0.2, 44100, 1, 0, 0.3, 0.3},
        // A 22.05 kHz file recorded at 44.1 kHz in float.
        RecordCase {"upsampled_float", 22050, 2, 0.3, 0.7, 44100, 2, BASS_SAMPLE_FLOAT, 0.3, 0.7}),
    [](const ::testing::TestParamInfo<RecordCase>& i) { return std::string(i.param.name); });

TEST_F(BassRecord, PausedRecordingDropsWhatArrivesAndResumes)
{
    useFile(writeToneWav("paused.wav", 44100, 1, 0.3, 500, 0.5, 0));
    ASSERT_TRUE(BASS_RecordInit(-1));
    Received got;
    const HRECORD h = BASS_RecordStart(44100, 1, BASS_RECORD_PAUSE, &recordInto, &got);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PAUSED));
    // Paused from the start to the end of the file: nothing is recorded.
    ASSERT_TRUE(eventually([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));
    {
        std::lock_guard<std::mutex> lock(got.mutex);
        EXPECT_EQ(got.calls, 0);
        EXPECT_TRUE(got.bytes.empty());
    }
    // An ended recording can neither resume nor pause.
    EXPECT_FALSE(BASS_ChannelPlay(h, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    EXPECT_FALSE(BASS_ChannelPause(h));

    // A new recording starts the file again; resumed after some blocks, it records from there on.
    Received second;
    const HRECORD h2 = BASS_RecordStart(44100, 1, 0, &recordInto, &second);
    ASSERT_NE(h2, 0u);
    EXPECT_NE(h2, h);
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_STOPPED)); // the old handle is gone
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(second.mutex);
        return second.calls > 0;
    }));
    ASSERT_TRUE(BASS_ChannelPause(h2));
    EXPECT_EQ(BASS_ChannelIsActive(h2), DWORD(BASS_ACTIVE_PAUSED));
    ASSERT_TRUE(BASS_ChannelPlay(h2, FALSE));
    EXPECT_EQ(BASS_ChannelIsActive(h2), DWORD(BASS_ACTIVE_PLAYING));
    ASSERT_TRUE(eventually([&] { return BASS_ChannelIsActive(h2) == BASS_ACTIVE_STOPPED; }));
    std::lock_guard<std::mutex> lock(second.mutex);
    EXPECT_GT(second.bytes.size(), 0u);
    EXPECT_LE(second.bytes.size(), size_t(0.3 * 44100 * 2) + 64);
}

TEST_F(BassRecord, ProcedureEndsTheRecordingAndStopEndsItAtOnce)
{
    useFile(writeToneWav("ends.wav", 44100, 2, 3.0, 440, 0.5, 0.5));
    ASSERT_TRUE(BASS_RecordInit(-1));
    // FALSE from the procedure: no further block.
    Received once;
    once.stopAfter = 1;
    const HRECORD h = BASS_RecordStart(44100, 2, 0, &recordInto, &once);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(eventually([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }));
    {
        std::lock_guard<std::mutex> lock(once.mutex);
        EXPECT_EQ(once.calls, 1);
    }
    // BASS_ChannelStop returns only when no block can arrive any more.
    Received many;
    const HRECORD h2 = BASS_RecordStart(44100, 2, 0, &recordInto, &many);
    ASSERT_NE(h2, 0u);
    // One at a time. (Asked while this recording runs: the one above may end with its first
    // block before a second start is tried.)
    Received other;
    EXPECT_EQ(BASS_RecordStart(44100, 2, 0, &recordInto, &other), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(many.mutex);
        return many.calls >= 2;
    }));
    ASSERT_TRUE(BASS_ChannelStop(h2));
    int callsAtStop;
    {
        std::lock_guard<std::mutex> lock(many.mutex);
        callsAtStop = many.calls;
    }
    EXPECT_EQ(BASS_ChannelIsActive(h2), DWORD(BASS_ACTIVE_STOPPED));
    ASSERT_TRUE(BASS_RecordFree());
    std::lock_guard<std::mutex> lock(many.mutex);
    EXPECT_EQ(many.calls, callsAtStop);
    EXPECT_LT(many.bytes.size(), size_t(3.0 * 44100 * 4)); // ended well before the file did
}

TEST_F(BassRecord, BadArgumentsAndUnreadableFilesAreRefused)
{
    useFile(writeText("notsound.wav", "this is not a sound file"));
    ASSERT_TRUE(BASS_RecordInit(-1));
    Received got;
    EXPECT_EQ(BASS_RecordStart(44100, 2, 0, &recordInto, &got), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN); // FFmpeg finds no format in it
    EXPECT_EQ(BASS_RecordStart(44100, 0, 0, &recordInto, &got), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_EQ(BASS_RecordStart(500, 2, 0, &recordInto, &got), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
    EXPECT_EQ(BASS_RecordStart(44100, 2, 0, nullptr, &got), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_NOTAVAIL);
    ASSERT_TRUE(BASS_RecordFree());
    useFile(tempDir() + "/missing.wav");
    ASSERT_TRUE(BASS_RecordInit(-1));
    EXPECT_EQ(BASS_RecordStart(44100, 2, 0, &recordInto, &got), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    EXPECT_EQ(got.calls, 0);
}

} // namespace
