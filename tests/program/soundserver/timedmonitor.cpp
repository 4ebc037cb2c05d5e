// SPDX-License-Identifier: GPL-3.0-or-later
#include "timedmonitor.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <chrono>

namespace soundserver {

namespace {
// Records the null sink's monitor on a thread of its own and ties frame counts to steady-clock
// times. run() adds each block's samples and its time mark under one mutex, which framesAt() and
// samples() take too. stop() joins the thread before it frees the stream.
constexpr int kBlockFrames = 220; // 5 ms

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

TimedMonitor::~TimedMonitor()
{
    stop();
}

bool TimedMonitor::start(QString* why)
{
    pa_sample_spec spec {};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = 44100;
    spec.channels = 2;
    pa_buffer_attr attr {};
    attr.maxlength = uint32_t(-1);
    // In bytes: 220 frames * 8 = 1760, which asks the server for small pieces and so for closely
    // spaced marks.
    attr.fragsize = kBlockFrames * 8;
    int error = 0;
    pa_simple* pa = pa_simple_new(
        nullptr, "tunelance-bench", PA_STREAM_RECORD, "tl.monitor", "monitor", &spec, nullptr, &attr, &error);
    if (!pa) {
        *why = QStringLiteral("cannot record the monitor: ") + QString::fromUtf8(pa_strerror(error));
        return false;
    }
    m_pa = pa;
    m_quit.store(false);
    m_thread = std::thread([this] { run(); });
    return true;
}

void TimedMonitor::stop()
{
    m_quit.store(true);
    if (m_thread.joinable())
        m_thread.join();
    if (m_pa)
        pa_simple_free(static_cast<pa_simple*>(m_pa));
    m_pa = nullptr;
}

void TimedMonitor::run()
{
    auto* pa = static_cast<pa_simple*>(m_pa);
    float block[kBlockFrames * 2];
    int64_t frames = 0;
    while (!m_quit.load()) {
        int error = 0;
        if (pa_simple_read(pa, block, sizeof block, &error) < 0)
            return;
        const int64_t at = nowNs();
        const pa_usec_t latency = pa_simple_get_latency(pa, &error);
        frames += kBlockFrames;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (float v : block)
            m_samples.append(v);
        // The latency is in microseconds: a block read at 50 ms with a latency of 3000 had been
        // played by 47 ms.
        m_marks.append(qMakePair(frames, at - int64_t(latency) * 1000));
    }
}

double TimedMonitor::framesAt(int64_t ns) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int i = 1; i < m_marks.size(); ++i) {
        if (m_marks[i].second < ns)
            continue;
        const auto& a = m_marks[i - 1];
        const auto& b = m_marks[i];
        // The reported latency varies, so marks need not rise in time; this avoids dividing by
        // zero or by a negative span.
        if (b.second <= a.second)
            return double(b.first);
        // Marks (220, 10 ms) and (440, 15 ms) put 12 ms at 220 + 220 * 2 / 5 = 308 frames.
        return double(a.first) + double(b.first - a.first) * double(ns - a.second) / double(b.second - a.second);
    }
    return -1;
}

QVector<float> TimedMonitor::samples() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples;
}

} // namespace soundserver
