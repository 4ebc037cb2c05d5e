// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Signals, a recording read callback and small analysis helpers shared by the KTS tests.

#include "kts/kts.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace ktstest {

constexpr double kRate = 44100.0;

// A stereo source of a fixed length made by a function of the frame index; it logs every request
// and counts the frames it could not deliver (the engine keeps those as silent input).
struct Source
{
    std::function<float(long frame, int channel)> sample;
    long length = 0;
    long position = 0;
    long padding = 0;
    std::vector<long> requests;

    static long read(float** ch, long n, void* ud)
    {
        auto* s = static_cast<Source*>(ud);
        s->requests.push_back(n);
        long k = 0;
        for (; k < n && s->position + k < s->length; ++k) {
            ch[0][k] = s->sample(s->position + k, 0);
            ch[1][k] = s->sample(s->position + k, 1);
        }
        s->padding += n - k;
        s->position += k;
        return k;
    }

    // The same for the interleaved interface form (frames of two floats).
    static long readInterleaved(float* frames, long n, void* ud)
    {
        auto* s = static_cast<Source*>(ud);
        s->requests.push_back(n);
        long k = 0;
        for (; k < n && s->position + k < s->length; ++k) {
            frames[2 * k] = s->sample(s->position + k, 0);
            frames[2 * k + 1] = s->sample(s->position + k, 1);
        }
        s->padding += n - k;
        s->position += k;
        return k;
    }
};

// Harmonic tone: f0 with harmonics 1..count at amplitude 0.3/k, the same in both channels.
inline std::function<float(long, int)> harmonicTone(double f0, int count = 4)
{
    return [f0, count](long i, int) {
        double v = 0.0;
        for (int k = 1; k <= count; ++k)
            v += 0.3 / k * std::sin(2.0 * M_PI * f0 * k * static_cast<double>(i) / kRate);
        return static_cast<float>(v);
    };
}

inline std::function<float(long, int)> sine(double f, double amplitude = 0.25)
{
    return [f, amplitude](long i, int) {
        return static_cast<float>(amplitude * std::sin(2.0 * M_PI * f * static_cast<double>(i) / kRate));
    };
}

// Deterministic white-ish noise (the same in both channels unless `stereo`).
inline float noiseAt(long i, int ch = 0)
{
    uint32_t x = static_cast<uint32_t>(i) * 2654435761u + static_cast<uint32_t>(ch) * 40503u + 12345u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return static_cast<float>(static_cast<double>(x) / 4294967296.0 - 0.5) * 0.5f;
}

struct Output
{
    std::vector<float> left, right;
    std::vector<long> results;
};

// Pulls `request`-frame blocks until a result <= 0 (or maxFrames are collected).
inline Output pullAll(void* h, long request = 1024, long maxFrames = 1L << 24)
{
    Output o;
    std::vector<float> l(static_cast<size_t>(request)), r(static_cast<size_t>(request));
    float* out[2] = {l.data(), r.data()};
    for (;;) {
        const long got = KtsProcess(out, request, h);
        o.results.push_back(got);
        if (got <= 0)
            break;
        o.left.insert(o.left.end(), l.begin(), l.begin() + got);
        o.right.insert(o.right.end(), r.begin(), r.begin() + got);
        if (static_cast<long>(o.left.size()) >= maxFrames)
            break;
    }
    return o;
}

// Frequency of the strongest component near `guess` (within +-spanCents) in x[from .. to), by a
// Hann-windowed DTFT searched on a 1-cent grid and refined by a parabola (the main lobe is many
// cents wide, so the parabola is accurate to a small fraction of a cent).
inline double peakFrequency(const std::vector<float>& x, long from, long to, double guess, double spanCents = 40.0)
{
    const long n = to - from;
    std::vector<double> w(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i)
        w[static_cast<size_t>(i)] = (0.5 - 0.5 * std::cos(2.0 * M_PI * i / n)) * x[static_cast<size_t>(from + i)];
    auto power = [&](double f) {
        // Rotating phasor instead of a sine and cosine per sample.
        const double step = 2.0 * M_PI * f / kRate;
        const double cr = std::cos(step), ci = -std::sin(step);
        double pr = 1.0, pi = 0.0, re = 0.0, im = 0.0;
        for (long i = 0; i < n; ++i) {
            re += w[static_cast<size_t>(i)] * pr;
            im += w[static_cast<size_t>(i)] * pi;
            const double t = pr * cr - pi * ci;
            pi = pr * ci + pi * cr;
            pr = t;
        }
        return re * re + im * im;
    };
    auto at = [&](double cents) { return power(guess * std::pow(2.0, cents / 1200.0)); };
    double bestC = 0, bestP = -1;
    for (double c = -spanCents; c <= spanCents; c += 1.0) {
        const double p = at(c);
        if (p > bestP) {
            bestP = p;
            bestC = c;
        }
    }
    const double a = at(bestC - 1.0), c = at(bestC + 1.0);
    const double denom = a - 2 * bestP + c;
    const double shift = denom != 0 ? 0.5 * (a - c) / denom : 0.0;
    return guess * std::pow(2.0, (bestC + shift) / 1200.0);
}

inline double rms(const std::vector<float>& x, long from, long to)
{
    double e = 0;
    for (long i = from; i < to; ++i)
        e += static_cast<double>(x[static_cast<size_t>(i)]) * x[static_cast<size_t>(i)];
    return std::sqrt(e / static_cast<double>(to - from));
}

} // namespace ktstest
