// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/bass/stream.h"

#include "platform/bass/mixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

namespace tlbass {

namespace {
constexpr int kFeedChunk = 4096; // frames decoded at once by a file stream's feeder

int bytesPerSampleFor(DWORD flags)
{
    if (flags & BASS_SAMPLE_FLOAT)
        return 4;
    if (flags & BASS_SAMPLE_8BITS)
        return 1;
    return 2;
}

// Samples of `seconds` of audio, within what one queue may hold.
size_t queueSamples(double seconds, DWORD freq, DWORD chans)
{
    const size_t want = static_cast<size_t>(seconds * freq * chans);
    return std::min<size_t>(want, size_t(1) << 25);
}

// A file stream's feeder keeps 2 s queued. A push stream's queue starts at 2 s, which holds
// what the player keeps ahead (about a second at the usual picture rates), and grows when a
// caller pushes further ahead, up to 32 s: the queue's pages are written round and round as
// audio passes, so a long queue would be resident in full after one pass whatever the lead.
constexpr double kFileQueueSeconds = 2.0;
constexpr double kPushQueueSeconds = 2.0;
constexpr double kPushQueueMaxSeconds = 32.0;

size_t queueCapacity(DWORD freq, DWORD chans, bool file, bool decoding)
{
    if (file && decoding)
        return 1024; // unused: decoding file streams read their source directly
    return queueSamples(file ? kFileQueueSeconds : kPushQueueSeconds, freq, chans);
}

// The capacity a push stream's queue may grow to: the power of two a queue of 32 s rounds up to.
size_t pushQueueLimit(DWORD freq, DWORD chans)
{
    size_t cap = 1024;
    while (cap < queueSamples(kPushQueueMaxSeconds, freq, chans))
        cap <<= 1;
    return cap;
}
} // namespace

Stream::Stream(
    DWORD handle, DWORD freq, DWORD chans, DWORD flags, std::unique_ptr<Source> source, Mixer* mixer, double deviceRate)
    : m_handle(handle)
    , m_freq(freq)
    , m_chans(chans)
    , m_flags(flags)
    , m_bytesPerSample(bytesPerSampleFor(flags))
    , m_source(std::move(source))
    , m_mixer(mixer)
    , m_ring(queueCapacity(freq, chans, m_source != nullptr, mixer == nullptr))
{
    m_block.assign(static_cast<size_t>(kBlock) * chans, 0.0f);
    if (m_mixer)
        m_resampler.configure(freq, deviceRate, static_cast<int>(chans));
    m_chain.store(new FxChain, std::memory_order_release);
}

Stream::~Stream()
{
    stopFeeder();
    delete m_chain.exchange(nullptr);
}

// ---- feeding -------------------------------------------------------------------------------------

void Stream::prefill()
{
    if (!m_source || decoding())
        return;
    std::lock_guard<std::mutex> lock(m_producerMutex);
    fillLocked();
}

void Stream::startFeeder()
{
    if (!m_source || decoding() || m_feeder.joinable())
        return;
    m_feeder = std::thread([this] { feederLoop(); });
}

void Stream::stopFeeder()
{
    {
        std::lock_guard<std::mutex> lock(m_feederMutex);
        m_feederQuit = true;
    }
    m_feederWake.notify_all();
    if (m_feeder.joinable())
        m_feeder.join();
}

void Stream::feederLoop()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_feederMutex);
            m_feederWake.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_feederQuit; });
            if (m_feederQuit)
                return;
        }
        std::lock_guard<std::mutex> lock(m_producerMutex);
        fillLocked();
    }
}

void Stream::fillLocked()
{
    const size_t chunk = static_cast<size_t>(kFeedChunk) * m_chans;
    if (m_convert.size() < chunk)
        m_convert.resize(chunk);
    while (!m_sourceEnded.load() && m_ring.freeSpace() >= chunk) {
        const int n = m_source->read(m_convert.data(), kFeedChunk);
        if (n <= 0) {
            m_sourceEnded.store(true);
            break;
        }
        m_ring.write(m_convert.data(), static_cast<size_t>(n) * m_chans);
    }
}

DWORD Stream::put(const void* data, DWORD bytes, int& err)
{
    if (m_source) {
        err = BASS_ERROR_NOTAVAIL;
        return static_cast<DWORD>(-1);
    }
    if ((bytes > 0 && !data) || bytes % static_cast<DWORD>(bytesPerFrame()) != 0) {
        err = BASS_ERROR_ILLPARAM;
        return static_cast<DWORD>(-1);
    }
    // A decoding stream's reader (getData) is held off while the queue may move to larger storage.
    std::unique_lock<std::mutex> consumer(m_consumerMutex, std::defer_lock);
    if (decoding())
        consumer.lock();
    std::lock_guard<std::mutex> lock(m_producerMutex);
    const size_t samples = bytes / static_cast<DWORD>(m_bytesPerSample);
    if (samples > 0) {
        const float* src;
        if (m_bytesPerSample == 4) {
            m_convert.resize(samples);
            std::memcpy(m_convert.data(), data, bytes);
        } else if (m_bytesPerSample == 2) {
            m_convert.resize(samples);
            const auto* in = static_cast<const uint8_t*>(data);
            for (size_t i = 0; i < samples; ++i) {
                int16_t v;
                std::memcpy(&v, in + 2 * i, 2);
                m_convert[i] = v / 32768.0f;
            }
        } else {
            m_convert.resize(samples);
            const auto* in = static_cast<const uint8_t*>(data);
            for (size_t i = 0; i < samples; ++i)
                m_convert[i] = (static_cast<int>(in[i]) - 128) / 128.0f;
        }
        src = m_convert.data();
        if (!m_ring.write(src, samples) && !(growQueue(samples) && m_ring.write(src, samples))) {
            err = BASS_ERROR_MEM;
            return static_cast<DWORD>(-1);
        }
    }
    const uint64_t queued = m_ring.queued() * static_cast<uint64_t>(m_bytesPerSample);
    return static_cast<DWORD>(std::min<uint64_t>(queued, 0xfffffffeu));
}

bool Stream::growQueue(size_t samples)
{
    const size_t queued = m_ring.capacity() - m_ring.freeSpace();
    const size_t limit = pushQueueLimit(m_freq, m_chans);
    if (queued + samples > limit)
        return false;
    const size_t want = std::min(limit, std::max(queued + samples, 2 * m_ring.capacity()));
    std::unique_ptr<RingBuffer::Storage> old;
    try {
        old = m_ring.grow(want);
    } catch (const std::bad_alloc&) {
        return false; // the block is refused (BASS_ERROR_MEM); what is queued stays
    }
    // A render that began before the move may still read the old storage; one that begins
    // after it reads the new one. (A decoding stream's reader is held off by the caller.)
    if (old && m_mixer)
        m_mixer->waitForRenders();
    return true;
}

// ---- state ---------------------------------------------------------------------------------------

bool Stream::play(bool restart, int& err)
{
    if (decoding()) {
        err = BASS_ERROR_DECODE;
        return false;
    }
    if (restart && m_source) {
        std::lock_guard<std::mutex> lock(m_producerMutex);
        if (!rewindLocked(err))
            return false;
    }
    m_paused.store(false);
    m_playing.store(true);
    return true;
}

bool Stream::pause(int& err)
{
    if (decoding()) {
        err = BASS_ERROR_DECODE;
        return false;
    }
    if (!m_playing.load()) {
        err = BASS_ERROR_ALREADY;
        return false;
    }
    m_playing.store(false);
    m_paused.store(true);
    waitForRenders();
    return true;
}

bool Stream::stop()
{
    m_playing.store(false);
    m_paused.store(false);
    waitForRenders();
    return true;
}

void Stream::waitForRenders() const
{
    // A render that found the stream playing may still be taking its frames; once it is over,
    // none is taken until the stream plays again, so what the caller reads next stands. The
    // audio thread is never held: only this caller waits.
    if (m_mixer)
        m_mixer->waitForRenders();
}

DWORD Stream::active()
{
    if (decoding()) {
        if (m_source)
            return m_sourceEnded.load() ? BASS_ACTIVE_STOPPED : BASS_ACTIVE_PLAYING;
        return BASS_ACTIVE_PLAYING;
    }
    if (!m_playing.load())
        return m_paused.load() ? BASS_ACTIVE_PAUSED : BASS_ACTIVE_STOPPED;
    const uint64_t queued = m_ring.queued() + inFlight(m_ring.consumedSinceReset());
    if (m_source) {
        if (m_sourceEnded.load() && queued == 0) {
            m_playing.store(false); // played to the end
            return BASS_ACTIVE_STOPPED;
        }
        return BASS_ACTIVE_PLAYING;
    }
    return queued > 0 ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STALLED;
}

// ---- positions -----------------------------------------------------------------------------------

QWORD Stream::position() const
{
    if (m_source && decoding())
        return m_delivered.load() * m_chans * static_cast<QWORD>(m_bytesPerSample);
    const uint64_t consumed = m_ring.consumedSinceReset();
    return (consumed - inFlight(consumed)) * static_cast<QWORD>(m_bytesPerSample);
}

QWORD Stream::handedPosition() const
{
    if (m_source && decoding())
        return position();
    return m_ring.consumedSinceReset() * static_cast<QWORD>(m_bytesPerSample);
}

bool Stream::rewindLocked(int& err)
{
    if (!m_source->rewind()) {
        err = BASS_ERROR_POSITION;
        return false;
    }
    m_ring.reset();
    m_sourceEnded.store(false);
    m_delivered.store(0);
    if (!decoding())
        fillLocked();
    return true;
}

bool Stream::setPosition(QWORD pos, DWORD mode, int& err)
{
    const DWORD kind = mode & ~static_cast<DWORD>(BASS_POS_RESET);
    if (kind != BASS_POS_BYTE) {
        err = BASS_ERROR_NOTAVAIL;
        return false;
    }
    if (pos != 0) {
        err = BASS_ERROR_POSITION; // only the start (or a reset) is offered
        return false;
    }
    if (m_source) {
        std::lock_guard<std::mutex> consumer(m_consumerMutex);
        std::lock_guard<std::mutex> producer(m_producerMutex);
        return rewindLocked(err);
    }
    std::lock_guard<std::mutex> producer(m_producerMutex);
    m_ring.reset();
    return true;
}

QWORD Stream::length(int& err) const
{
    if (!m_source) {
        err = BASS_ERROR_NOTAVAIL;
        return static_cast<QWORD>(-1);
    }
    return m_source->lengthFrames() * m_chans * static_cast<QWORD>(m_bytesPerSample);
}

DWORD Stream::available() const
{
    if (m_source && decoding())
        return 0;
    // Queued plus rendered-but-not-heard, so that position + available = bytes put since the reset.
    const uint64_t queued = m_ring.queued() + inFlight(m_ring.consumedSinceReset());
    return static_cast<DWORD>(std::min<uint64_t>(queued * m_bytesPerSample, 0xfffffffeu));
}

DWORD Stream::level() const
{
    auto toWord = [](float peak) -> DWORD {
        const float v = std::min(1.0f, std::max(0.0f, peak));
        return static_cast<DWORD>(std::lround(v * 32768.0f));
    };
    return toWord(m_peak[0].load()) | (toWord(m_peak[1].load()) << 16);
}

// ---- data ----------------------------------------------------------------------------------------

void Stream::applyEffects(float* data, int frames)
{
    const FxChain* chain = m_chain.load(std::memory_order_acquire);
    if (chain)
        for (int i = 0; i < chain->count; ++i)
            chain->fx[i]->process(data, frames);
}

int Stream::readProcessed(float* dst, int maxFrames)
{
    maxFrames = std::min(maxFrames, kBlock);
    int n;
    if (m_source && decoding()) {
        n = m_source->read(dst, maxFrames);
        if (n <= 0) {
            m_sourceEnded.store(true);
            n = 0;
        } else {
            m_delivered.fetch_add(static_cast<uint64_t>(n));
        }
    } else {
        n = static_cast<int>(m_ring.read(dst, static_cast<size_t>(maxFrames) * m_chans) / m_chans);
    }
    if (n <= 0)
        return 0;
    applyEffects(dst, n);
    const float vol = m_volume.load(std::memory_order_acquire);
    const size_t samples = static_cast<size_t>(n) * m_chans;
    if (vol != 1.0f)
        for (size_t i = 0; i < samples; ++i)
            dst[i] *= vol;
    float peak[2] = {0, 0};
    for (int i = 0; i < n; ++i) {
        peak[0] = std::max(peak[0], std::fabs(dst[static_cast<size_t>(i) * m_chans]));
        peak[1] = std::max(peak[1], std::fabs(dst[static_cast<size_t>(i) * m_chans + (m_chans > 1 ? 1 : 0)]));
    }
    m_peak[0].store(peak[0]);
    m_peak[1].store(peak[1]);
    return n;
}

int Stream::pullThunk(void* ctx, float* dst, int maxFrames)
{
    return static_cast<Stream*>(ctx)->readProcessed(dst, maxFrames);
}

int Stream::mixInto(float* stereo, int frames, int latencyFrames)
{
    m_ring.skipDropped();
    const uint64_t before = m_ring.readIndex();
    const int produced = m_playing.load(std::memory_order_acquire) ? mixFrames(stereo, frames) : 0;
    noteConsumed(m_ring.readIndex() - before, frames, latencyFrames);
    return produced;
}

void Stream::noteConsumed(uint64_t samples, int deviceFrames, int latencyFrames)
{
    const uint64_t resets = m_ring.resets();
    if (resets != m_seenResets) { // what is in the device from before a reset no longer counts
        m_seenResets = resets;
        for (int i = 0; i < kHistory; ++i) {
            m_historySamples[i] = 0;
            m_historyFrames[i] = 0;
        }
    }
    m_historyPos = (m_historyPos + 1) % kHistory;
    m_historySamples[m_historyPos] = samples;
    m_historyFrames[m_historyPos] = deviceFrames;
    // Audio rendered within the last latencyFrames device frames has not been heard yet; of the
    // render that straddles that line, only its share inside it.
    uint64_t pending = 0;
    int span = 0;
    for (int k = 0; k < kHistory && span < latencyFrames; ++k) {
        const int i = (m_historyPos - k + kHistory) % kHistory;
        const int frames = m_historyFrames[i];
        if (frames <= 0)
            continue;
        const int inside = std::min(frames, latencyFrames - span);
        // Whole stream frames only, so that the position stays on a frame.
        pending += inside == frames
            ? m_historySamples[i]
            : m_historySamples[i] / m_chans * static_cast<uint64_t>(inside) / static_cast<uint64_t>(frames) * m_chans;
        span += inside;
    }
    m_inFlightAt.store(m_now(), std::memory_order_release);
    m_inFlight.store(pending, std::memory_order_release);
}

int64_t Stream::nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint64_t Stream::inFlight(uint64_t consumed) const
{
    // The device plays on between renders (which may be 50 ms apart): what was still on its way
    // at the last render drains at the stream's rate since.
    const uint64_t pending = m_inFlight.load(std::memory_order_acquire);
    if (pending == 0)
        return 0;
    const double elapsed = double(m_now() - m_inFlightAt.load(std::memory_order_acquire)) / 1e9;
    const double drained = std::max(0.0, elapsed) * double(m_freq) * double(m_chans);
    const uint64_t left = drained >= double(pending) ? 0 : pending - static_cast<uint64_t>(drained) / m_chans * m_chans;
    return std::min(consumed, left);
}

int Stream::mixFrames(float* stereo, int frames)
{
    int done = 0;
    while (done < frames) {
        const int want = std::min(kBlock, frames - done);
        const int n = m_resampler.bypass() ? readProcessed(m_block.data(), want)
                                           : m_resampler.process(m_block.data(), want, &Stream::pullThunk, this);
        float* out = stereo + static_cast<size_t>(done) * 2;
        if (m_chans == 1) {
            for (int i = 0; i < n; ++i) {
                out[2 * i] += m_block[i];
                out[2 * i + 1] += m_block[i];
            }
        } else {
            for (int i = 0; i < n; ++i) {
                out[2 * i] += m_block[static_cast<size_t>(i) * m_chans];
                out[2 * i + 1] += m_block[static_cast<size_t>(i) * m_chans + 1];
            }
        }
        done += n;
        if (n < want)
            break; // starved: the rest stays silent and the position stands still
    }
    return done;
}

DWORD Stream::getData(void* buffer, DWORD length, int& err)
{
    const DWORD bytes = length & ~static_cast<DWORD>(BASS_DATA_FLOAT);
    if (bytes == BASS_DATA_AVAILABLE)
        return available();
    if (!decoding()) {
        err = BASS_ERROR_NOTAVAIL;
        return static_cast<DWORD>(-1);
    }
    if (!buffer) {
        err = BASS_ERROR_ILLPARAM;
        return static_cast<DWORD>(-1);
    }
    std::lock_guard<std::mutex> lock(m_consumerMutex);
    const int frameBytes = bytesPerFrame();
    DWORD frames = bytes / static_cast<DWORD>(frameBytes);
    if (m_pull.size() < static_cast<size_t>(kBlock) * m_chans)
        m_pull.resize(static_cast<size_t>(kBlock) * m_chans);
    auto* out = static_cast<uint8_t*>(buffer);
    DWORD done = 0;
    while (done < frames) {
        const int n = readProcessed(m_pull.data(), static_cast<int>(std::min<DWORD>(frames - done, kBlock)));
        if (n <= 0)
            break;
        const size_t samples = static_cast<size_t>(n) * m_chans;
        uint8_t* dst = out + static_cast<size_t>(done) * frameBytes;
        if (m_bytesPerSample == 4) {
            std::memcpy(dst, m_pull.data(), samples * 4);
        } else if (m_bytesPerSample == 2) {
            for (size_t i = 0; i < samples; ++i) {
                const float v = std::min(1.0f, std::max(-1.0f, m_pull[i]));
                const int16_t s = static_cast<int16_t>(std::lrint(std::min(32767.0f, v * 32768.0f)));
                std::memcpy(dst + 2 * i, &s, 2);
            }
        } else {
            for (size_t i = 0; i < samples; ++i) {
                const float v = std::min(1.0f, std::max(-1.0f, m_pull[i]));
                dst[i] = static_cast<uint8_t>(std::lrint(std::min(255.0f, v * 128.0f + 128.0f)));
            }
        }
        done += static_cast<DWORD>(n);
    }
    if (done == 0 && m_source && m_sourceEnded.load()) {
        err = BASS_ERROR_ENDED;
        return static_cast<DWORD>(-1);
    }
    return done * static_cast<DWORD>(frameBytes);
}

// ---- effects -------------------------------------------------------------------------------------

std::shared_ptr<Effect> Stream::addEffect(DWORD type, int priority, int& err)
{
    std::shared_ptr<Effect> fx;
    const int ch = static_cast<int>(m_chans);
    switch (type) {
    case BASS_FX_BFX_VOLUME:
        fx.reset(new VolumeEffect(priority, m_freq, ch));
        break;
    case BASS_FX_BFX_PEAKEQ:
        fx.reset(new PeakEqEffect(priority, m_freq, ch));
        break;
    case BASS_FX_DX8_PARAMEQ:
        fx.reset(new ParamEqEffect(priority, m_freq, ch));
        break;
    default:
        err = BASS_ERROR_ILLTYPE;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(m_fxMutex);
    if (m_effects.size() >= static_cast<size_t>(kMaxEffects)) {
        err = BASS_ERROR_MEM;
        return nullptr;
    }
    // Higher priority first; equal priority in the order of creation.
    auto at = std::find_if(m_effects.begin(), m_effects.end(),
        [priority](const std::shared_ptr<Effect>& e) { return e->priority() < priority; });
    m_effects.insert(at, fx);
    publishChain();
    return fx;
}

bool Stream::removeEffect(Effect* fx)
{
    std::shared_ptr<Effect> removed;
    {
        std::lock_guard<std::mutex> lock(m_fxMutex);
        auto it = std::find_if(
            m_effects.begin(), m_effects.end(), [fx](const std::shared_ptr<Effect>& e) { return e.get() == fx; });
        if (it == m_effects.end())
            return false;
        removed = std::move(*it);
        m_effects.erase(it);
        publishChain();
    }
    return true; // the audio thread no longer holds `removed`
}

void Stream::resetEffects()
{
    std::lock_guard<std::mutex> lock(m_fxMutex);
    for (const auto& e : m_effects)
        e->requestReset();
}

void Stream::publishChain()
{
    auto* chain = new FxChain;
    for (const auto& e : m_effects)
        chain->fx[chain->count++] = e.get();
    FxChain* old = m_chain.exchange(chain, std::memory_order_acq_rel);
    // Wait until no reader can still be walking the old chain.
    if (m_mixer) {
        m_mixer->waitForRenders();
    } else {
        std::lock_guard<std::mutex> wait(m_consumerMutex);
    }
    delete old;
}

} // namespace tlbass
