// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/bass/bass.h"
#include "platform/bass/effect.h"
#include "platform/bass/resampler.h"
#include "platform/bass/ringbuffer.h"
#include "platform/bass/source.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tlbass {

class Mixer;

// One channel of the layer: a push stream (data arrives through put()), or a file/MIDI stream
// (data comes from a Source). Playing streams are read by the mixer on the audio thread through
// a lock-free queue, after effects and volume; decoding streams are read by getData() on the
// caller's thread. The other operations may come from any thread.
class Stream
{
public:
    enum class Kind { Push, File };
    static constexpr int kMaxEffects = 64;
    static constexpr int kBlock = PeakEqBank::kMaxBlock;

    // `mixer` is null for decoding streams. `source` is null for push streams.
    Stream(DWORD handle, DWORD freq, DWORD chans, DWORD flags, std::unique_ptr<Source> source, Mixer* mixer,
        double deviceRate);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Playing file streams: fills the queue once (any thread, before startFeeder), then starts
    // the background decoding (after the stream is registered).
    void prefill();
    void startFeeder();
    // Stops the feeder; called before the stream leaves the mixer.
    void stopFeeder();

    DWORD handle() const { return m_handle; }
    DWORD freq() const { return m_freq; }
    DWORD chans() const { return m_chans; }
    DWORD flags() const { return m_flags; }
    bool decoding() const { return m_mixer == nullptr; }
    Kind kind() const { return m_source ? Kind::File : Kind::Push; }
    int bytesPerFrame() const { return m_bytesPerSample * static_cast<int>(m_chans); }

    // Push streams: appends whole frames in the stream's format; the bytes queued, or -1 with err.
    DWORD put(const void* data, DWORD bytes, int& err);

    bool play(bool restart, int& err);
    // Both return once the audio thread no longer renders the stream.
    bool pause(int& err);
    bool stop();
    DWORD active();

    QWORD position() const;
    // The monotonic clock (nanoseconds) by which what the device holds drains between renders;
    // the steady clock unless a test holds it.
    void setClock(int64_t (*now)()) { m_now = now ? now : &Stream::nowNs; }
    // Bytes handed to the device since the reset: position() plus what the device still holds.
    QWORD handedPosition() const;
    bool setPosition(QWORD pos, DWORD mode, int& err);
    QWORD length(int& err) const;
    DWORD available() const;
    DWORD getData(void* buffer, DWORD length, int& err);
    DWORD level() const;

    void setVolume(float v) { m_volume.store(v, std::memory_order_release); }
    float volume() const { return m_volume.load(std::memory_order_acquire); }

    // Effects, shared with the handle table so that a call in progress keeps its effect alive.
    std::shared_ptr<Effect> addEffect(DWORD type, int priority, int& err);
    bool removeEffect(Effect* fx);
    void resetEffects();

    void setFileName(const std::string& name) { m_fileName = name; }
    const std::string& fileName() const { return m_fileName; }

    // Audio thread: adds this stream's next `frames` device frames into a stereo buffer.
    // latencyFrames: the device's output latency, for the heard position. Returns the frames
    // this stream produced (0 while not playing, fewer when starved).
    int mixInto(float* stereo, int frames, int latencyFrames);

private:
    struct FxChain
    {
        int count = 0;
        Effect* fx[kMaxEffects] = {};
    };

    // Consumer side: up to maxFrames (<= kBlock) processed frames at the stream's rate.
    int readProcessed(float* dst, int maxFrames);
    static int pullThunk(void* ctx, float* dst, int maxFrames);
    void applyEffects(float* data, int frames);
    int mixFrames(float* stereo, int frames);
    void noteConsumed(uint64_t samples, int deviceFrames, int latencyFrames);
    // Samples consumed since the last reset but still on their way through the device.
    uint64_t inFlight(uint64_t consumed) const;
    static int64_t nowNs(); // monotonic clock
    void publishChain(); // with m_fxMutex held
    void fillLocked();   // feeder: with m_producerMutex held
    // Push streams, with m_producerMutex held (and m_consumerMutex when decoding): makes room for
    // `samples` more in the queue up to its limit; false when they cannot fit.
    bool growQueue(size_t samples);
    void feederLoop();
    bool rewindLocked(int& err);
    void waitForRenders() const;

    const DWORD m_handle;
    const DWORD m_freq;
    const DWORD m_chans;
    const DWORD m_flags;
    const int m_bytesPerSample;
    std::string m_fileName;
    std::unique_ptr<Source> m_source;
    Mixer* const m_mixer;
    RingBuffer m_ring;

    std::atomic<bool> m_playing {false};
    std::atomic<bool> m_paused {false};
    std::atomic<bool> m_sourceEnded {false};
    std::atomic<float> m_volume {1.0f};
    std::atomic<float> m_peak[2] = {};
    std::atomic<uint64_t> m_delivered {0}; // decoding file streams: frames handed out

    // Producer side (put, reset, feeder).
    std::mutex m_producerMutex;
    std::vector<float> m_convert;
    // Consumer side of decoding streams (getData).
    std::mutex m_consumerMutex;
    std::vector<float> m_pull;

    // Effects.
    std::mutex m_fxMutex;
    std::vector<std::shared_ptr<Effect>> m_effects;
    std::atomic<FxChain*> m_chain {nullptr};

    // Heard position (audio thread writes): consumption per render of the last renders, newest
    // at m_historyPos, and the part of it still inside the device's latency.
    static constexpr int kHistory = 256;
    uint64_t m_historySamples[kHistory] = {};
    int m_historyFrames[kHistory] = {};
    int m_historyPos = 0;
    uint64_t m_seenResets = 0;
    std::atomic<uint64_t> m_inFlight {0};     // at the last render, just after it
    std::atomic<int64_t> m_inFlightAt {0};    // when that was (m_now)
    int64_t (*m_now)() = &Stream::nowNs;

    // Audio thread scratch (allocated once).
    Resampler m_resampler;
    std::vector<float> m_block;

    // Feeder of playing file streams.
    std::thread m_feeder;
    std::mutex m_feederMutex;
    std::condition_variable m_feederWake;
    bool m_feederQuit = false;
};

} // namespace tlbass
