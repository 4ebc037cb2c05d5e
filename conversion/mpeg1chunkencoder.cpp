// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/mpeg1chunkencoder.h"

#include <algorithm>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
}

struct Mpeg1ChunkEncoder::Run
{
    explicit Run(int64_t first)
        : firstPicture(first)
    { }
    const int64_t firstPicture;
    std::condition_variable arrived; // a picture came, or the run's input ended
    std::deque<ff::FramePtr> pictures;
    bool inputDone = false;
    std::vector<ff::PacketPtr> packets;
    bool done = false;
    bool failed = false;
    int sent = 0; // worker side: the pictures sent to the encoder
};

// One thread's encoder, opened afresh for each run and drained at its end: a run's bytes depend
// on its pictures alone, not on which runs the thread happened to encode before (an encoder kept
// from run to run carries its rate control's state over). Each run begins with a forced key
// picture and ends with a forced P-picture, so no picture leans on another run.
struct Mpeg1ChunkEncoder::Slot
{
    ff::CodecContextPtr encoder;
    ff::PacketPtr packet;
    std::shared_ptr<Run> run; // the run being encoded
};

namespace {

// Rewrites the time code and closed-GOP flag of the GOP header in a key picture's packet: an
// encoder counts them from its own first picture, not from the sequence's.
void setGopHeader(AVPacket* packet, int64_t timeCode, int fps, bool closed)
{
    uint8_t* d = packet->data;
    for (int i = 0; i + 8 <= packet->size; ++i) {
        if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1 || d[i + 3] != 0xB8)
            continue;
        // drop frame 1, hours 5, minutes 6, marker 1, seconds 6, pictures 6, closed 1, broken link 1
        uint32_t bits = (uint32_t(d[i + 4]) << 24) | (uint32_t(d[i + 5]) << 16) | (uint32_t(d[i + 6]) << 8) | d[i + 7];
        const uint32_t seconds = uint32_t(timeCode / fps);
        uint32_t fields = (bits >> 31) << 26;
        fields |= (seconds / 3600 % 24) << 21 | (seconds / 60 % 60) << 15 | 1u << 14 | (seconds % 60) << 8
            | uint32_t(timeCode % fps) << 2 | (closed ? 1u : 0u) << 1 | ((bits >> 5) & 1u);
        bits = (bits & 0x1Fu) | (fields << 5);
        for (int b = 0; b < 4; ++b)
            d[i + 4 + b] = uint8_t(bits >> (24 - 8 * b));
        return;
    }
}

} // namespace

Mpeg1ChunkEncoder::Mpeg1ChunkEncoder(Opener opener, int threads, int runPictures, int keyInterval, int maxWaiting)
    : m_opener(std::move(opener))
    , m_threads(std::max(1, threads))
    , m_runPictures(std::max(1, runPictures))
    , m_keyInterval(std::max(0, keyInterval))
    , m_maxWaiting(maxWaiting > 0 ? std::max(maxWaiting, m_threads) : 0)
{ }

Mpeg1ChunkEncoder::~Mpeg1ChunkEncoder()
{
    stop();
}

bool Mpeg1ChunkEncoder::start()
{
    try {
        for (int i = 0; i < m_threads; ++i)
            m_workers.emplace_back([this] { work(); });
    } catch (const std::system_error& e) {
        stop();
        m_errorText = QStringLiteral("Cannot start an encoding thread: %1").arg(QString::fromLocal8Bit(e.what()));
        return false;
    }
    return true;
}

void Mpeg1ChunkEncoder::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        for (const auto& run : m_runs)
            run->arrived.notify_all();
    }
    m_work.notify_all();
    m_finished.notify_all();
    m_taken.notify_all();
    for (std::thread& t : m_workers) {
        if (t.joinable())
            t.join();
    }
    m_workers.clear();
    m_runs.clear();
    m_waiting.clear();
    m_waitingPictures = 0;
    m_current.reset();
}

void Mpeg1ChunkEncoder::work()
{
    Slot slot;
    slot.packet.reset(av_packet_alloc());
    for (;;) {
        std::shared_ptr<Run> run;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_work.wait(lock, [&] { return m_stop || !m_waiting.empty(); });
            if (m_stop)
                return;
            run = m_waiting.front();
            m_waiting.pop_front();
        }
        if (!encodeRun(run, slot) && slot.run)
            complete(*slot.run, true);
        slot.run.reset();
        slot.encoder.reset();
    }
}

void Mpeg1ChunkEncoder::complete(Run& run, bool failed)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    run.failed = failed;
    run.done = true;
    m_finished.notify_all();
}

bool Mpeg1ChunkEncoder::receive(Slot& slot)
{
    for (;;) {
        const int ret = avcodec_receive_packet(slot.encoder.get(), slot.packet.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0 || !slot.run)
            return false;
        Run& run = *slot.run;
        if (slot.packet->flags & AV_PKT_FLAG_KEY) {
            const AVRational r = slot.encoder->framerate;
            const int fps = std::max(1, r.den > 0 ? (r.num + r.den / 2) / r.den : 1);
            const int64_t index = int64_t(run.packets.size());
            // As one encoder of the whole sequence numbers them: from the run's first picture on,
            // in coded order (an encoder counts from its own first picture only).
            if (av_packet_make_writable(slot.packet.get()) < 0)
                return false;
            setGopHeader(slot.packet.get(), run.firstPicture + index, fps, index == 0);
        }
        run.packets.emplace_back(av_packet_alloc());
        if (!run.packets.back())
            return false;
        av_packet_move_ref(run.packets.back().get(), slot.packet.get());
    }
}

bool Mpeg1ChunkEncoder::encodeRun(const std::shared_ptr<Run>& taken, Slot& slot)
{
    slot.run = taken;
    Run& run = *taken;
    if (!slot.packet)
        return false;
    slot.encoder.reset(m_opener());
    if (!slot.encoder)
        return false;
    int64_t picturesIn = 0;
    auto send = [&](ff::FramePtr& picture) {
        ++run.sent;
        picture->pts = picturesIn++;
        return avcodec_send_frame(slot.encoder.get(), picture.get()) >= 0 && receive(slot);
    };
    // As one encoder of the whole sequence places them: a key picture every interval from the run's
    // start (the runs start on one). The others are left to the encoder.
    auto isKey = [&](int index) { return index == 0 || (m_keyInterval > 0 && index % m_keyInterval == 0); };
    // Each picture is sent once the next one came, so the last can be told to be a P-picture.
    ff::FramePtr previous;
    for (;;) {
        ff::FramePtr picture;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            run.arrived.wait(lock, [&] { return m_stop || run.inputDone || !run.pictures.empty(); });
            if (m_stop)
                return false;
            if (run.pictures.empty())
                break;
            picture = std::move(run.pictures.front());
            run.pictures.pop_front();
            --m_waitingPictures;
        }
        m_taken.notify_one();
        if (previous && !send(previous))
            return false;
        if (isKey(run.sent)) // the pictures sent so far: this one's place in the run
            picture->pict_type = AV_PICTURE_TYPE_I;
        previous = std::move(picture);
    }
    if (previous) {
        if (!isKey(run.sent))
            previous->pict_type = AV_PICTURE_TYPE_P;
        if (!send(previous))
            return false;
    }
    // The encoder gives the run's last packet only once it knows no picture follows.
    if (avcodec_send_frame(slot.encoder.get(), nullptr) < 0 || !receive(slot) || int(run.packets.size()) != run.sent)
        return false; // a picture sent got no packet
    complete(run, false);
    return true;
}

void Mpeg1ChunkEncoder::closeCurrent()
{
    if (!m_current)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_current->inputDone = true;
    m_current->arrived.notify_all();
    m_current.reset();
}

bool Mpeg1ChunkEncoder::writeFinished(const PacketSink& sink, bool wait)
{
    for (;;) {
        std::shared_ptr<Run> front;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_runs.empty())
                return !m_failed;
            if (wait && !m_runs.front()->done)
                m_finished.wait(lock, [this] { return m_stop || m_runs.front()->done; });
            if (m_stop || !m_runs.front()->done)
                return !m_failed && !m_stop;
            front = m_runs.front();
            m_runs.pop_front();
        }
        wait = false;
        if (front->failed) {
            m_failed = true;
            m_errorText = QStringLiteral("The MPEG-1 encoder failed on the pictures from %1 on").arg(front->firstPicture);
            return false;
        }
        for (const ff::PacketPtr& p : front->packets) {
            if (!sink(p.get())) {
                m_failed = true;
                return false;
            }
        }
    }
}

bool Mpeg1ChunkEncoder::push(const AVFrame* picture, const PacketSink& sink)
{
    if (m_failed || m_workers.empty())
        return false;
    if (m_current && m_currentCount >= m_runPictures)
        closeCurrent();
    if (!m_current) {
        // Bounded memory: no more runs wait than the threads can take and one more being filled.
        while (int(m_runs.size()) > m_threads) {
            if (!writeFinished(sink, true))
                return false;
        }
        auto run = std::make_shared<Run>(m_pictures);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_runs.push_back(run);
        m_waiting.push_back(run);
        m_current = run;
        m_currentCount = 0;
        m_work.notify_all();
    }
    ff::FramePtr ref(av_frame_clone(picture));
    if (!ref) {
        m_errorText = QStringLiteral("Could not allocate the video frame data");
        m_failed = true;
        return false;
    }
    {
        // Every encoder that holds a run handed over whole takes its pictures on: the wait ends.
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_maxWaiting > 0)
            m_taken.wait(lock, [this] { return m_stop || m_waitingPictures < m_maxWaiting; });
        if (m_stop)
            return false;
        m_current->pictures.push_back(std::move(ref));
        ++m_waitingPictures;
        m_current->arrived.notify_one();
    }
    ++m_currentCount;
    ++m_pictures;
    return writeFinished(sink, false);
}

bool Mpeg1ChunkEncoder::finish(const PacketSink& sink)
{
    closeCurrent();
    bool ok = !m_failed;
    while (ok) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_runs.empty())
                break;
        }
        ok = writeFinished(sink, true);
    }
    stop();
    return ok;
}
