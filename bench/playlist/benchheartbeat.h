// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the playlist benches share: min and median of the rounds, and the heartbeat that measures
// how long the GUI thread's event loop went without turning.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <vector>

namespace benchplaylist {

inline double minOf(std::vector<double> v)
{
    return *std::min_element(v.begin(), v.end());
}

inline double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs op on the GUI thread with a 1 ms timer (the heartbeat) going: the longest time in ms the
// event loop went without turning, and the time op took in ns.
struct Heartbeat
{
    double longestGapMs = 0;
    qint64 elapsedNs = 0;
};

inline Heartbeat withHeartbeat(const std::function<void()>& op)
{
    QElapsedTimer clock;
    qint64 lastBeat = 0;
    qint64 longest = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    QObject::connect(&beat, &QTimer::timeout, [&]() {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - lastBeat);
        lastBeat = now;
    });
    clock.start();
    beat.start();
    op();
    const qint64 end = clock.nsecsElapsed();
    longest = std::max(longest, end - lastBeat);
    beat.stop();
    return {longest / 1e6, end};
}

} // namespace benchplaylist
