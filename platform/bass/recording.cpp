// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bass/recording.h"

#include "platform/bass/filedecoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace tlbass {

namespace {
// Plays a decoded file against the steady clock as if it were live sound, and turns any such input
// into blocks for a callback. A delivery thread wakes about every 10 ms and drains the input. Each
// chunk is remixed to the recording's channels in the staging buffer, resampled or copied to the
// output buffer, then metered, converted to the sample format and handed over. Other threads touch
// the running loop only through the quit flag, under its mutex, and the atomic paused, ended and
// level values. The input must be started before the thread, and is stopped only after the thread
// has been joined.
constexpr auto kPeriod = std::chrono::milliseconds(10);
constexpr int kChunkFrames = 4096; // input frames taken per step
constexpr int kMaxChannels = 8;
} // namespace

// ---- the stand-in input ----------------------------------------------------------------------------

struct FileRecordInput::Impl
{
    std::unique_ptr<FileDecoder> decoder;
    std::chrono::steady_clock::time_point origin;
    // Frames handed out since origin; read() compares this with the clock to find what is due.
    uint64_t delivered = 0;
    bool started = false;
};

std::unique_ptr<FileRecordInput> FileRecordInput::open(const std::string& path, int& errorCode)
{
    std::unique_ptr<FileDecoder> decoder = FileDecoder::open(path, errorCode);
    if (!decoder)
        return nullptr;
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<FileRecordInput> input(new FileRecordInput);
    input->m_impl = std::make_unique<Impl>();
    input->m_impl->decoder = std::move(decoder);
    return input;
}

// Defined here because destroying the unique_ptr needs the complete Impl type.
FileRecordInput::~FileRecordInput() = default;

int FileRecordInput::rate() const
{
    return m_impl->decoder->rate();
}

int FileRecordInput::channels() const
{
    return m_impl->decoder->channels();
}

bool FileRecordInput::start(std::string&)
{
    // A repeated start keeps the first origin. Moving it forward would put delivered ahead of the
    // clock and hold back sound until the clock caught up.
    if (!m_impl->started) {
        m_impl->origin = std::chrono::steady_clock::now();
        m_impl->started = true;
    }
    return true;
}

// There is nothing to halt: the decoder is read only inside read(), so no frames arrive once the
// caller stops reading.
void FileRecordInput::stop()
{ }

int FileRecordInput::read(float* dst, int maxFrames)
{
    if (!m_impl->started || m_ended || maxFrames <= 0)
        return 0;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_impl->origin).count();
    // Counting from the origin rather than the previous call keeps rounding from adding up. At
    // 44100 Hz, 0.5 s makes 22050 frames due; with 20000 delivered, up to 2050 are wanted now. A
    // late caller gets the backlog over successive calls.
    const uint64_t due = static_cast<uint64_t>(elapsed * rate());
    if (due <= m_impl->delivered)
        return 0;
    const int want = static_cast<int>(std::min<uint64_t>(due - m_impl->delivered, static_cast<uint64_t>(maxFrames)));
    int got = 0;
    const int ch = channels();
    // The decoder may return short counts, so it is asked again until the request is met. Frames
    // obtained before the end of the file are still returned; the next call then gives 0.
    while (got < want) {
        const int n = m_impl->decoder->read(dst + static_cast<size_t>(got) * ch, want - got);
        if (n <= 0) {
            m_ended = true; // the file has been played through: the input falls silent for good
            break;
        }
        got += n;
    }
    m_impl->delivered += static_cast<uint64_t>(got);
    return got;
}

// ---- the recording channel ---------------------------------------------------------------------

Recording::Recording(HRECORD handle, DWORD freq, DWORD chans, DWORD flags, RECORDPROC* proc, void* user,
    std::unique_ptr<RecordInput> input)
    : m_handle(handle)
    , m_freq(freq)
    , m_chans(chans)
    , m_flags(flags)
    , m_proc(proc)
    , m_user(user)
    , m_input(std::move(input))
{
    const int inCh = std::max(1, std::min(kMaxChannels, m_input->channels()));
    m_inBuf.assign(static_cast<size_t>(kChunkFrames) * inCh, 0.0f);
    m_resampler.configure(m_input->rate(), freq, static_cast<int>(chans));
    const double ratio = static_cast<double>(freq) / std::max(1, m_input->rate());
    // Room for one full chunk plus the filter's length at the output rate, with 64 frames to
    // spare. From 44100 to 48000 Hz this is ceil(4128 * 1.0884) + 64 = 4558 frames.
    const size_t outFrames = static_cast<size_t>(std::ceil((kChunkFrames + Resampler::kTaps) * ratio)) + 64;
    m_staging.assign(static_cast<size_t>(kChunkFrames + Resampler::kMaxPull) * chans, 0.0f);
    m_outBuf.assign(outFrames * chans, 0.0f);
    // Sized for float, the widest of the three sample formats, so the narrower ones fit too.
    m_bytes.assign(outFrames * chans * sizeof(float), 0);
    m_paused.store((flags & BASS_RECORD_PAUSE) != 0);
}

Recording::~Recording()
{
    stop();
    if (m_thread.joinable())
        m_thread.detach(); // only when the last reference went away on the delivery thread itself
}

bool Recording::start(std::string& error)
{
    if (!m_input->start(error)) {
        m_ended.store(true);
        return false;
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void Recording::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_quit = true;
    }
    m_wake.notify_all();
    // A thread cannot join itself, so a call from the callback leaves the join and the input's
    // stop to a later call from another thread. After a join the thread is no longer joinable, so
    // repeated calls skip this block.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
        m_input->stop();
    }
    m_ended.store(true);
}

bool Recording::play()
{
    if (m_ended.load())
        return false;
    m_paused.store(false);
    return true;
}

bool Recording::pause()
{
    if (m_ended.load())
        return false;
    m_paused.store(true);
    return true;
}

DWORD Recording::active() const
{
    // Tested first because the paused flag may still be set when a recording ends.
    if (m_ended.load())
        return BASS_ACTIVE_STOPPED;
    return m_paused.load() ? BASS_ACTIVE_PAUSED : BASS_ACTIVE_PLAYING;
}

DWORD Recording::level() const
{
    return m_level.load();
}

void Recording::remixInput(int n)
{
    const int inCh = std::max(1, std::min(kMaxChannels, m_input->channels()));
    const int outCh = static_cast<int>(m_chans);
    // Room for the new frames behind those not yet resampled.
    if (m_stagingPos > 0) {
        const size_t keep = m_stagingFrames - m_stagingPos;
        // The kept frames can overlap their destination, hence memmove.
        std::memmove(m_staging.data(), m_staging.data() + m_stagingPos * outCh, keep * outCh * sizeof(float));
        m_stagingFrames = keep;
        m_stagingPos = 0;
    }
    const size_t need = (m_stagingFrames + static_cast<size_t>(n)) * outCh;
    if (m_staging.size() < need)
        m_staging.resize(need);
    // Taken after the resize, which may move the buffer.
    float* out = m_staging.data() + m_stagingFrames * outCh;
    for (int i = 0; i < n; ++i) {
        const float* in = m_inBuf.data() + static_cast<size_t>(i) * inCh;
        // Down to mono, all input channels are averaged: 0.6 and 0.2 give 0.4. Otherwise channels
        // map by index, with the last input channel repeated for missing ones and surplus ones
        // dropped; mono therefore fills both sides of stereo.
        if (outCh == 1 && inCh > 1) {
            float sum = 0;
            for (int c = 0; c < inCh; ++c)
                sum += in[c];
            out[i] = sum / static_cast<float>(inCh);
        } else {
            for (int c = 0; c < outCh; ++c)
                out[static_cast<size_t>(i) * outCh + c] = in[std::min(c, inCh - 1)];
        }
    }
    m_stagingFrames += static_cast<size_t>(n);
}

namespace {
struct StagingPull
{
    const float* data;
    size_t frames;
    // Points at m_stagingPos, so frames the resampler takes are marked as used at once.
    size_t* pos;
    int channels;
};

// Returns 0 when staging is empty, which makes the resampler stop with what it has produced and
// keep its position for the next chunk.
int pullStaging(void* ctx, float* dst, int maxFrames)
{
    auto* p = static_cast<StagingPull*>(ctx);
    const size_t n = std::min(static_cast<size_t>(std::max(0, maxFrames)), p->frames - *p->pos);
    std::memcpy(dst, p->data + *p->pos * p->channels, n * p->channels * sizeof(float));
    *p->pos += n;
    return static_cast<int>(n);
}
} // namespace

void Recording::deliver(const float* frames, int n)
{
    if (n <= 0)
        return;
    const int ch = static_cast<int>(m_chans);
    float peak[2] = {0, 0};
    for (int i = 0; i < n; ++i) {
        peak[0] = std::max(peak[0], std::fabs(frames[static_cast<size_t>(i) * ch]));
        peak[1] = std::max(peak[1], std::fabs(frames[static_cast<size_t>(i) * ch + (ch > 1 ? 1 : 0)]));
    }
    // Full scale gives 32768, which still fits an unsigned 16-bit half; 0.5 gives 16384. Louder
    // peaks are capped so the left value cannot spill into the right. Mono reports the same peak
    // in both halves.
    auto toWord = [](float v) { return static_cast<DWORD>(std::lround(std::min(1.0f, v) * 32768.0f)); };
    m_level.store(toWord(peak[0]) | (toWord(peak[1]) << 16));

    const size_t samples = static_cast<size_t>(n) * ch;
    DWORD bytes;
    if (m_flags & BASS_SAMPLE_FLOAT) {
        bytes = static_cast<DWORD>(samples * sizeof(float));
        std::memcpy(m_bytes.data(), frames, bytes);
    } else if (m_flags & BASS_SAMPLE_8BITS) {
        // Unsigned with silence at 128: 0.5 becomes 192, -1.0 becomes 0, and 1.0 would be 256 so
        // it is clamped to 255.
        bytes = static_cast<DWORD>(samples);
        auto* out = reinterpret_cast<uint8_t*>(m_bytes.data());
        for (size_t i = 0; i < samples; ++i)
            out[i] = static_cast<uint8_t>(std::clamp(std::lround(frames[i] * 128.0f) + 128L, 0L, 255L));
    } else {
        // Scaling by 32768 makes -1.0 exact, while 1.0 is clamped to 32767.
        bytes = static_cast<DWORD>(samples * sizeof(int16_t));
        auto* out = reinterpret_cast<int16_t*>(m_bytes.data());
        for (size_t i = 0; i < samples; ++i)
            out[i] = static_cast<int16_t>(std::clamp(std::lround(frames[i] * 32768.0f), -32768L, 32767L));
    }
    // Called without the mutex held, since the callback may call stop(), which locks it.
    if (!m_proc(m_handle, m_bytes.data(), bytes, m_user)) {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_quit = true; // the caller ended the recording
    }
}

void Recording::run()
{
    const int ch = static_cast<int>(m_chans);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_wakeMutex);
            // The timeout sets the normal pace; a notification only ends the wait early when
            // quitting.
            m_wake.wait_for(lock, kPeriod, [this] { return m_quit; });
            if (m_quit)
                break;
        }
        bool quit = false;
        // Drains the whole backlog in chunks before sleeping again, so a slow callback does not
        // leave the recording lagging.
        for (;;) {
            const int n = m_input->read(m_inBuf.data(), kChunkFrames);
            if (n <= 0)
                break;
            // Reading goes on while paused, so resuming starts with current sound instead of what
            // piled up.
            if (m_paused.load())
                continue; // what arrives while paused is not recorded
            remixInput(n);
            int produced;
            if (m_resampler.bypass()) {
                produced = static_cast<int>(m_stagingFrames - m_stagingPos);
                std::memcpy(m_outBuf.data(), m_staging.data() + m_stagingPos * ch,
                    static_cast<size_t>(produced) * ch * sizeof(float));
                // Equal rates consume all of staging at once, so the next remix starts from an
                // empty buffer.
                m_stagingPos = m_stagingFrames;
            } else {
                StagingPull pull {m_staging.data(), m_stagingFrames, &m_stagingPos, ch};
                produced = m_resampler.process(
                    m_outBuf.data(), static_cast<int>(m_outBuf.size() / m_chans), &pullStaging, &pull);
            }
            deliver(m_outBuf.data(), produced);
            std::lock_guard<std::mutex> lock(m_wakeMutex);
            // Catches both a false return from the callback and a stop() made during it, before
            // another block is delivered. The local flag carries the result out of the inner loop.
            if (m_quit) {
                quit = true;
                break;
            }
        }
        if (quit || m_input->ended())
            break;
    }
    // Covers endings without stop(), such as the input running out, so active() reports stopped
    // and play() and pause() refuse.
    m_ended.store(true);
}

} // namespace tlbass
