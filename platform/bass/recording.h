// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/bass/bass.h"
#include "platform/bass/resampler.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tlbass {

// Where a recording gets its sound: interleaved float frames at the input's own rate and
// channel count, as they arrive.
class RecordInput
{
public:
    virtual ~RecordInput() = default;
    virtual int rate() const = 0;
    virtual int channels() const = 0;
    // Starts delivering; false with a reason.
    virtual bool start(std::string& error) = 0;
    // Stops delivering; returns only when no more data can arrive.
    virtual void stop() = 0;
    // Up to maxFrames frames that have arrived since the last read; 0 when none yet.
    virtual int read(float* dst, int maxFrames) = 0;
    // True once the input will never deliver again (the stand-in file has been played through).
    virtual bool ended() const { return false; }
};

// The stand-in input: a sound file (anything FFmpeg reads) played in real time, as if it came
// from a microphone, paced by the monotonic clock. It ends with the file.
class FileRecordInput : public RecordInput
{
public:
    // Null with errorCode (BASS_ERROR_*) when the file cannot be opened or holds no audio.
    static std::unique_ptr<FileRecordInput> open(const std::string& path, int& errorCode);
    ~FileRecordInput() override;

    int rate() const override;
    int channels() const override;
    bool start(std::string& error) override;
    void stop() override;
    int read(float* dst, int maxFrames) override;
    bool ended() const override { return m_ended; }

private:
    FileRecordInput() = default;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    bool m_ended = false;
};

// One recording channel: a thread that collects what the input delivered every few
// milliseconds, converts it to the recording's rate, channel count and sample format, and hands
// each block to the caller's RECORDPROC (never on the input's real-time thread).
class Recording
{
public:
    Recording(HRECORD handle, DWORD freq, DWORD chans, DWORD flags, RECORDPROC* proc, void* user,
        std::unique_ptr<RecordInput> input);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Starts the input and the delivery thread (paused when BASS_RECORD_PAUSE is in the flags).
    bool start(std::string& error);
    // Ends the recording: the input stops and the thread ends. Called from the RECORDPROC
    // itself, it only asks the thread to end after the current block.
    void stop();

    HRECORD handle() const { return m_handle; }
    DWORD freq() const { return m_freq; }
    DWORD chans() const { return m_chans; }
    DWORD flags() const { return m_flags; }

    bool play();  // resumes a paused recording; false once it has ended
    bool pause(); // false once it has ended
    DWORD active() const;
    // Peak levels of the latest block: left in the low word, right in the high word (0..32768).
    DWORD level() const;

private:
    void run();
    // Converts the input's frames in m_inBuf (n frames) to the recording's channel count.
    void remixInput(int n);
    void deliver(const float* frames, int n);

    const HRECORD m_handle;
    const DWORD m_freq;
    const DWORD m_chans;
    const DWORD m_flags;
    RECORDPROC* const m_proc;
    void* const m_user;
    std::unique_ptr<RecordInput> m_input;

    std::thread m_thread;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    bool m_quit = false; // guarded by m_wakeMutex
    std::atomic<bool> m_paused {false};
    std::atomic<bool> m_ended {false};
    std::atomic<DWORD> m_level {0};

    // Delivery thread only.
    Resampler m_resampler;
    std::vector<float> m_inBuf;   // input frames as delivered
    std::vector<float> m_staging; // at the input rate, the recording's channels
    size_t m_stagingPos = 0;      // frames of m_staging already resampled
    size_t m_stagingFrames = 0;
    std::vector<float> m_outBuf; // at the recording's rate
    std::vector<char> m_bytes;   // the block handed to the RECORDPROC
};

} // namespace tlbass
