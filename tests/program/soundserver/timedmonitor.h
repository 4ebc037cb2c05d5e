// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace soundserver {

// Records the null sink's monitor (float stereo) in this process and notes when each block
// arrived, less the recording's own latency as the server reports it: so it can say how many
// monitor frames had been played by a moment of the monotonic clock (std::chrono::steady_clock).
class TimedMonitor
{
public:
    ~TimedMonitor();
    bool start(QString* why);
    void stop();

    // Monitor frames played by steady-clock time `ns` (interpolated between blocks); -1 outside
    // the recording.
    double framesAt(int64_t ns) const;
    // Interleaved stereo samples recorded so far.
    QVector<float> samples() const;

private:
    void run();

    void* m_pa = nullptr; // pa_simple
    std::thread m_thread;
    std::atomic<bool> m_quit {false};
    mutable std::mutex m_mutex;
    QVector<float> m_samples;
    QVector<QPair<int64_t, int64_t>> m_marks; // (frames recorded, steady ns they had been played by)
};

} // namespace soundserver
