// SPDX-License-Identifier: GPL-3.0-or-later
#include "captureanalysis.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace capture {

// Expects 32-bit float samples and a format chunk directly after the 12-byte RIFF header, since
// channels and rate are read at fixed offsets. An unreadable or too short file gives an empty
// capture; one without a data chunk has a rate but no samples.
Capture read(const QString& path)
{
    Capture c;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return c;
    const QByteArray all = f.readAll();
    if (all.size() < 44)
        return c;
    const uchar* p = reinterpret_cast<const uchar*>(all.constData());
    c.rate = int(qFromLittleEndian<quint32>(p + 24));
    const int channels = qFromLittleEndian<quint16>(p + 22);
    int pos = 12;
    while (channels > 0 && pos + 8 <= all.size()) {
        const QByteArray id = all.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(p + pos + 4);
        if (id == "data") {
            // Clamped to the bytes present, so a data size larger than the file still yields the
            // frames that exist. The division drops a partial frame: 804 bytes of stereo give 100.
            const qint64 n = std::min<qint64>(size, all.size() - pos - 8) / (4 * channels);
            const float* s = reinterpret_cast<const float*>(all.constData() + pos + 8);
            c.left.reserve(int(n));
            c.right.reserve(int(n));
            for (qint64 i = 0; i < n; ++i) {
                c.left << s[i * channels];
                // Mono fills both sides with the same samples; channels past the second are
                // ignored.
                c.right << s[i * channels + (channels > 1 ? 1 : 0)];
            }
            break;
        }
        // Stops on an impossible size before it is narrowed to int and added to the position.
        if (size > quint32(all.size()))
            break;
        pos += 8 + int(size);
    }
    return c;
}

// Both indices are inclusive and quiet gaps between them are ignored; {-1, -1} means no sample
// exceeds the level.
QPair<int, int> audibleSpan(const QVector<float>& x, float level)
{
    int first = -1, last = -1;
    for (int i = 0; i < x.size(); ++i) {
        if (std::fabs(x[i]) > level) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    return {first, last};
}

double toneFrequency(const QVector<float>& x, int rate, int from, int to)
{
    from = std::max(from, 1);
    to = std::min(to, int(x.size()));
    double first = -1, last = -1;
    int crossings = 0;
    for (int i = from; i < to; ++i) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            // Interpolates the upward zero crossing between two samples: -0.1 at 9 and 0.3 at 10
            // cross at 9.25. The condition above keeps the divisor positive.
            const double t = (i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    // 0 stands for no measurable tone, which timeToSettle counts as out of tune.
    if (crossings < 10 || last <= first)
        return 0;
    // N crossings enclose N - 1 periods: 11 crossings over 1000 samples at 44100 Hz give 441 Hz.
    return double(crossings - 1) * rate / (last - first);
}

double cents(double f, double target)
{
    return 1200.0 * std::log2(f / target);
}

Steps largestStepRatio(const QVector<float>& x, int rate, int from, int to, double f)
{
    Steps result;
    const int size = x.size();
    from = std::max(from, 1);
    to = std::min(to, size);
    if (size == 0 || from >= to || rate <= 0)
        return result;
    // The running maximum of |x| over [i - half, i + half], from block-wise prefix and suffix maxima.
    const int half = rate / 40;
    const int w = 2 * half + 1;
    // A window of w samples touches at most two blocks of w, so one suffix and one prefix maximum
    // cover it at constant cost. With w = 5 and i = 6, suffix[4] covers sample 4 and prefix[8]
    // covers 5 to 8.
    QVector<float> prefix(size), suffix(size);
    for (int i = 0; i < size; ++i)
        prefix[i] = i % w == 0 ? std::fabs(x[i]) : std::max(prefix[i - 1], std::fabs(x[i]));
    for (int i = size - 1; i >= 0; --i)
        suffix[i] = (i + 1) % w == 0 || i == size - 1 ? std::fabs(x[i]) : std::max(suffix[i + 1], std::fabs(x[i]));
    // The largest step between neighbouring samples of a sine of amplitude 1, about 0.063 for 441
    // Hz at 44100 Hz. Scaled by the local peak, it makes a clean tone score about 1 at most and a
    // click more.
    const double perUnit = 2.0 * std::sin(M_PI * f / rate);
    for (int i = from; i < to; ++i) {
        const float peak = std::max(suffix[std::max(0, i - half)], prefix[std::min(size - 1, i + half)]);
        // The floor keeps silence from dividing by zero.
        const double own = std::max(perUnit * double(peak), 1e-6);
        const double ratio = std::fabs(x[i] - x[i - 1]) / own;
        if (ratio > result.worst) {
            result.worst = ratio;
            result.at = i;
        }
    }
    return result;
}

double timeToSettle(const QVector<float>& x, int rate, int from, int to, double target, double tolerance)
{
    // 20 ms, or a dozen periods of a low tone, whichever is longer.
    const int window = std::max(rate / 50, int(std::ceil(12.0 * rate / std::max(target, 1.0))));
    to = std::min(to, int(x.size()));
    // The last window out of tune decides: the tone is settled from the end of it on.
    int settled = from;
    // Windows overlap by half. Twelve periods leave room for the ten crossings toneFrequency
    // needs.
    for (int a = from; a + window <= to; a += window / 2) {
        const double f = toneFrequency(x, rate, a, a + window);
        if (!(f > 0) || std::fabs(cents(f, target)) > tolerance)
            settled = a + window;
    }
    // Returns -1 when no whole window fits after the last bad one, or in the range at all. At
    // 44100 Hz with a window of 882, a last bad window at offset 441 gives 1323 samples, 0.03 s.
    return settled + window > to ? -1.0 : double(settled - from) / rate;
}

} // namespace capture
