// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/mpeg1chunkencoder.h"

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
};

Mpeg1ChunkEncoder::Mpeg1ChunkEncoder(Opener opener, int threads, int runPictures)
    : m_opener(std::move(opener))
    , m_threads(std::max(1, threads))
    , m_runPictures(std::max(1, runPictures))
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
    for (std::thread& t : m_workers) {
        if (t.joinable())
            t.join();
    }
    m_workers.clear();
    m_runs.clear();
    m_waiting.clear();
    m_current.reset();
}

void Mpeg1ChunkEncoder::work()
{
    for (;;) {
        std::shared_ptr<Run> run;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_work.wait(lock, [this] { return m_stop || !m_waiting.empty(); });
            if (m_stop)
                return;
            run = m_waiting.front();
            m_waiting.pop_front();
        }
        const bool ok = encodeRun(*run);
        std::lock_guard<std::mutex> lock(m_mutex);
        run->failed = !ok;
        run->done = true;
        m_finished.notify_all();
    }
}

bool Mpeg1ChunkEncoder::encodeRun(Run& run)
{
    ff::CodecContextPtr encoder(m_opener(run.firstPicture));
    ff::PacketPtr packet(av_packet_alloc());
    if (!encoder || !packet)
        return false;
    std::vector<ff::PacketPtr> packets;
    auto receive = [&] {
        for (;;) {
            const int ret = avcodec_receive_packet(encoder.get(), packet.get());
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
                return true;
            if (ret < 0)
                return false;
            packets.emplace_back(av_packet_alloc());
            if (!packets.back())
                return false;
            av_packet_move_ref(packets.back().get(), packet.get());
        }
    };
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
        }
        if (avcodec_send_frame(encoder.get(), picture.get()) < 0 || !receive())
            return false;
    }
    if (avcodec_send_frame(encoder.get(), nullptr) < 0 || !receive())
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    run.packets = std::move(packets);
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
            if (wait)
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
        m_work.notify_one();
    }
    ff::FramePtr ref(av_frame_clone(picture));
    if (!ref) {
        m_errorText = QStringLiteral("Could not allocate the video frame data");
        m_failed = true;
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_current->pictures.push_back(std::move(ref));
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
