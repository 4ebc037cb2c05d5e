// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading what the no-sound device captured and measuring it as a listener would: where the song
// sounded, the pitch of a steady tone, clicks, and how long a tone takes to settle after a change.
// Shared by the tests and the playback benchmarks, so that both measure the same way.

#include <QPair>
#include <QString>
#include <QVector>

namespace capture {

struct Capture
{
    int rate = 0;
    QVector<float> left;
    QVector<float> right; // the left channel again for a mono capture
    const QVector<float>& channel(int c) const { return c == 0 ? left : right; }
    double seconds() const { return rate ? double(left.size()) / rate : 0; }
};

// The float stereo WAV the no-sound device writes; rate 0 when unreadable.
Capture read(const QString& path);

// First and last sample louder than `level`: the span in which the song sounded ({-1, -1}: none).
QPair<int, int> audibleSpan(const QVector<float>& x, float level = 0.01f);

// Frequency of a steady tone over [from, to): rising zero crossings located to a fraction of a
// sample; the mean period between the first and the last. 0 when there are too few crossings.
double toneFrequency(const QVector<float>& x, int rate, int from, int to);

double cents(double f, double target);

// The largest step between two samples in [from, to) against the largest a sine of frequency f
// makes at the local peak (the largest magnitude within 25 ms each side): 2·A·sin(π·f/rate).
// Above about 2.5 a listener hears a click.
struct Steps
{
    double worst = 0;
    int at = -1;
};
Steps largestStepRatio(const QVector<float>& x, int rate, int from, int to, double f);

// The time from `from` until a tone of `target` Hz stays within `tolerance` cents in every 20 ms
// window up to `to`, in seconds; negative when it never does.
double timeToSettle(const QVector<float>& x, int rate, int from, int to, double target, double tolerance = 1.0);

} // namespace capture
