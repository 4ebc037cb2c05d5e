// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test signals and measurements for the push-model and monophonic interfaces: made at run time,
// measured without any reference files.

#include <QString>
#include <QTemporaryFile>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace sidetest {

constexpr double kPi = 3.14159265358979323846;

inline std::vector<float> sine(double hz, double rate, long frames, double amplitude = 0.5, double phase = 0.0)
{
    std::vector<float> v(static_cast<size_t>(frames));
    for (long i = 0; i < frames; ++i)
        v[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * i / rate + phase));
    return v;
}

inline std::vector<int16_t> toInt16(const std::vector<float>& v)
{
    std::vector<int16_t> r(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        r[i] = static_cast<int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v[i] * 32768.0))));
    return r;
}

inline std::vector<float> toFloat(const std::vector<int16_t>& v)
{
    std::vector<float> r(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        r[i] = static_cast<float>(v[i]) / 32768.0f;
    return r;
}

// Frequency from linearly interpolated upward zero crossings over [from, to); 0 when fewer than two.
template<class T> double zeroCrossingHz(const std::vector<T>& y, double rate, long from, long to)
{
    double first = -1.0, last = 0.0;
    long count = 0;
    if (to > static_cast<long>(y.size()))
        to = static_cast<long>(y.size());
    for (long i = from; i + 1 < to; ++i) {
        const double a = y[static_cast<size_t>(i)], b = y[static_cast<size_t>(i + 1)];
        if (a <= 0.0 && b > 0.0) {
            const double t = i + a / (a - b);
            if (first < 0.0)
                first = t;
            last = t;
            ++count;
        }
    }
    return count < 2 ? 0.0 : (count - 1) / ((last - first) / rate);
}

inline double cents(double hz, double reference)
{
    return 1200.0 * std::log2(hz / reference);
}

template<class T> double rms(const std::vector<T>& y, long from, long to)
{
    double s = 0.0;
    if (to > static_cast<long>(y.size()))
        to = static_cast<long>(y.size());
    for (long i = from; i < to; ++i)
        s += static_cast<double>(y[static_cast<size_t>(i)]) * y[static_cast<size_t>(i)];
    return to > from ? std::sqrt(s / (to - from)) : 0.0;
}

// Lag (in [-maxLag, maxLag]) that best aligns b with a: b[i + lag] ~ a[i], by normalised
// cross-correlation over [from, to) of a.
template<class T>
long bestLag(const std::vector<T>& a, const std::vector<T>& b, long from, long to, long maxLag, double* score = nullptr)
{
    long best = 0;
    double bestValue = -2.0;
    for (long lag = -maxLag; lag <= maxLag; ++lag) {
        double ab = 0, aa = 0, bb = 0;
        for (long i = from; i < to; ++i) {
            const long j = i + lag;
            if (j < 0 || j >= static_cast<long>(b.size()) || i >= static_cast<long>(a.size()))
                continue;
            const double x = a[static_cast<size_t>(i)], y = b[static_cast<size_t>(j)];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        const double v = (aa > 0 && bb > 0) ? ab / std::sqrt(aa * bb) : -1.0;
        if (v > bestValue) {
            bestValue = v;
            best = lag;
        }
    }
    if (score)
        *score = bestValue;
    return best;
}

// A full-scale square wave, low first, in the two sample forms the interfaces take: +-1.0 and
// 32767 / -32768. A float form that scales +1.0 by 32768 must saturate it to 32767 to match.
struct FullScaleSquare
{
    std::vector<float> f;
    std::vector<int16_t> s;
};

inline FullScaleSquare fullScaleSquare(long frames, long halfPeriod)
{
    FullScaleSquare q;
    q.f.resize(static_cast<size_t>(frames));
    q.s.resize(static_cast<size_t>(frames));
    for (long i = 0; i < frames; ++i) {
        const bool high = (i / halfPeriod) % 2;
        q.f[static_cast<size_t>(i)] = high ? 1.0f : -1.0f;
        q.s[static_cast<size_t>(i)] = high ? int16_t(32767) : int16_t(-32768);
    }
    return q;
}

// Empty when every float output equals the 16-bit output times scale; otherwise the first
// difference, for the failure message.
inline QString floatMatches16(const std::vector<float>& f, const std::vector<int16_t>& s, float scale)
{
    if (f.size() != s.size())
        return QString("%1 float outputs, %2 16-bit outputs").arg(f.size()).arg(s.size());
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != static_cast<float>(s[i]) * scale)
            return QString("output %1: float %2, 16-bit %3").arg(i).arg(double(f[i])).arg(s[i]);
    }
    return QString();
}

// Everything fn() prints on standard output (the library's diagnostics go there).
template<class Fn> QString captureStdout(Fn fn)
{
    QTemporaryFile file;
    if (!file.open())
        return QString();
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    dup2(file.handle(), STDOUT_FILENO);
    fn();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    file.seek(0);
    return QString::fromUtf8(file.readAll());
}

} // namespace sidetest
