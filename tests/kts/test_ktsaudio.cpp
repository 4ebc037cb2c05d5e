// SPDX-License-Identifier: GPL-3.0-or-later
// What comes out: duration, pitch, identical channels, formant, level, seek and reset, the end of
// the input, and a processing path that never allocates.

#include "kts/kts.h"
#include "kts/ktsresampler.h"
#include "ktstestsignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

using ktstest::Output;
using ktstest::Source;

namespace {
std::atomic<bool> g_countAllocations {false};
std::atomic<long> g_allocations {0};
} // namespace

// Counting allocator for the real-time test (only counts while the flag is set).
__attribute__((noinline)) void* operator new(std::size_t n)
{
    if (g_countAllocations.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new[](std::size_t n)
{
    return operator new(n);
}
__attribute__((noinline)) void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    if (g_countAllocations.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
__attribute__((noinline)) void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept
{
    return operator new(n, t);
}
__attribute__((noinline)) void operator delete(void* p) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p) noexcept
{
    std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {
struct Rendering
{
    Source source;
    Output out;
};

Rendering render(long lambda, std::function<float(long, int)> signal, long frames, long double time, long double pitch,
    long double formant = 1)
{
    Rendering run;
    run.source.sample = std::move(signal);
    run.source.length = frames;
    void* h = KtsCreate(lambda, kKtsQualityBest, 2, 44100, Source::read, &run.source);
    EXPECT_NE(h, nullptr);
    KtsSetProperty(kKtsPropertyTimeFactor, h, time);
    KtsSetProperty(kKtsPropertyPitchFactor, h, pitch);
    KtsSetProperty(kKtsPropertyFormantFactor, h, formant);
    KtsReset(true, h);
    run.out = ktstest::pullAll(h);
    // After the end: 0 on every further call, and the callback is not asked again.
    const size_t calls = run.source.requests.size();
    std::vector<float> l(64), r(64);
    float* o[2] = {l.data(), r.data()};
    EXPECT_EQ(KtsProcess(o, 64, h), 0);
    EXPECT_EQ(KtsProcess(o, 64, h), 0);
    EXPECT_EQ(run.source.requests.size(), calls);
    KtsDestroy(h);
    return run;
}

const char* modeName(long lambda)
{
    return lambda == kKtsLambdaPreview ? "HQ" : "EHQ";
}
} // namespace

// Output length follows the time factor: time factor x input length, give or take what the
// block geometry and the input cache allow, all at 44.1 kHz for both layouts: the largest band
// window N0 = 4096, the cache's read-ahead R = 4096, output blocks of at most 1024 frames and
// requests of 1024. The cache fetches each read's missing frames plus R and keeps undelivered
// frames as zeros; the fetch that meets the end and at most one more (which learns the end)
// add at most N0 + R zeros each, which the engine stretches like input. Processing stops at
// the first read that starts at the cached end; alignment offsets shift reads by up to N0 / 2;
// the call that meets the end returns 0 and drops up to one request.
TEST(KtsAudio, DurationFollowsTheTimeFactor)
{
    const long in = 33075;
    const double n0 = 4096, readAhead = 4096, block = 1024, request = 1024;
    for (long lambda : {kKtsLambdaPreview, kKtsLambda3}) {
        for (long double t : {0.5L, 1.6L}) {
            const Rendering run = render(lambda, ktstest::sine(330), in, t, 1);
            const double tf = static_cast<double>(t);
            const double lowest = tf * (in - n0 / 2) - request;
            const double highest = tf * (in + 2 * (n0 + readAhead) + n0 / 2) + block;
            const double n = static_cast<double>(run.out.left.size());
            EXPECT_TRUE(n >= lowest && n <= highest)
                << modeName(lambda) << " time " << tf << ": " << n << " frames, expected " << lowest << " .. "
                << highest << " (silence read past the end: " << run.source.padding << ")";
            // Every result is full except one partial result at the end, then 0.
            const auto& res = run.out.results;
            ASSERT_GE(res.size(), 2u);
            EXPECT_EQ(res.back(), 0);
            for (size_t i = 0; i + 2 < res.size(); ++i)
                ASSERT_EQ(res[i], 1024);
            EXPECT_GT(res[res.size() - 2], 0);
            EXPECT_EQ(run.source.requests.front(), 8192); // N0 + read-ahead after a clearing reset
        }
    }
}

// A harmonic tone shifted by k semitones lands within 1 cent of the target; identical channels in
// give identical channels out.
TEST(KtsAudio, PitchShiftLandsOnTheTargetAndChannelsStayIdentical)
{
    const double f0 = 220.0;
    struct Case
    {
        int semitones;
        long double time;
    };
    for (long lambda : {kKtsLambdaPreview, kKtsLambda3}) {
        for (const Case c : {Case {-12, 1}, Case {3, 1.25L}, Case {7, 1}, Case {12, 0.8L}}) {
            const long double pitch = std::pow(2.0L, c.semitones / 12.0L);
            const Rendering run = render(lambda, ktstest::harmonicTone(f0), 52920, c.time, pitch);
            ASSERT_GT(run.out.left.size(), 44100u);
            const double target = f0 * static_cast<double>(pitch);
            const double f = ktstest::peakFrequency(run.out.left, 8820, 8820 + 35280, target);
            EXPECT_NEAR(1200.0 * std::log2(f / target), 0.0, 1.0) << modeName(lambda) << " " << c.semitones << " st";
            EXPECT_TRUE(run.out.left == run.out.right) << modeName(lambda) << " " << c.semitones << " st";
        }
    }
}

// Every note of a chord keeps its pitch: two harmonic tones (A3 and C#4, four harmonics each),
// steady and with a 5 Hz vibrato of +-0.3 %, every partial within 0.5 cent of its target over a
// whole number of vibrato cycles. EHQ's bands once moved their reads by whole periods of the one
// note their period search found, which slid the chord's other notes: 2 to 3 cents off in these
// cases, and 22 cents on a three-note chord at tempo 200 %, key -12.
TEST(KtsAudio, EveryNoteOfAChordKeepsItsPitch)
{
    const double notes[2] = {220.0, 277.1826};
    struct Case
    {
        double vibrato; // relative frequency swing
        int semitones;
        long double time;
    };
    for (long lambda : {kKtsLambdaPreview, kKtsLambda3}) {
        for (const Case c : {Case {0, 3, 1.25L}, Case {0.003, 3, 1.25L}, Case {0.003, -12, 2}, Case {0.003, 7, 0.8L}}) {
            auto chord = [&notes, c](long i, int) {
                const double t = static_cast<double>(i) / ktstest::kRate;
                const double swing = c.vibrato / (2 * M_PI * 5.0) * std::cos(2 * M_PI * 5.0 * t);
                double v = 0;
                for (double f : notes)
                    for (int k = 1; k <= 4; ++k)
                        v += 0.1 / k * std::sin(2 * M_PI * f * k * (t - swing));
                return static_cast<float>(v);
            };
            const double time = static_cast<double>(c.time);
            const long double pitch = std::pow(2.0L, c.semitones / 12.0L);
            const Rendering run = render(lambda, chord, static_cast<long>(3.5 * ktstest::kRate), c.time, pitch);
            // 15 vibrato cycles (3 s of input) from a quarter second of input in.
            const long from = static_cast<long>(0.25 * time * ktstest::kRate);
            const long to = from + static_cast<long>(3.0 * time * ktstest::kRate);
            ASSERT_GE(static_cast<long>(run.out.left.size()), to) << modeName(lambda);
            for (double f : notes) {
                for (int k = 1; k <= 4; ++k) {
                    const double target = f * k * static_cast<double>(pitch);
                    const double got = ktstest::peakFrequency(run.out.left, from, to, target);
                    EXPECT_NEAR(1200.0 * std::log2(got / target), 0.0, 0.5)
                        << modeName(lambda) << " vibrato " << c.vibrato << " key " << c.semitones << " time " << time
                        << ": partial " << k << " of " << f << " Hz at " << got << " Hz, expected " << target;
                }
            }
        }
    }
}

// HQ's frames overlap-add without a ripple: a steady sine comes out without sidebands at the
// frame rate (hop 455, 96.9 Hz) and its second harmonic, more than 48 dB below the sine. The
// dual-window synthesis's short window once spanned a quarter frame (1,024), which does not
// overlap-add to a constant at that hop: sidebands 35 to 38 dB down around every partial above
// the low branch.
TEST(KtsAudio, HqFramesOverlapAddWithoutRipple)
{
    struct Case
    {
        double hz;
        long double time;
        int semitones; // raised or none: the frame rate reaches the output unchanged
    };
    const double frameRate = ktstest::kRate / 455.0;
    auto power = [](const std::vector<float>& x, long from, long to, double f) {
        double re = 0, im = 0;
        const long n = to - from;
        for (long i = 0; i < n; ++i) {
            const double w = (0.5 - 0.5 * std::cos(2 * M_PI * i / n)) * x[static_cast<size_t>(from + i)];
            re += w * std::cos(2 * M_PI * f * i / ktstest::kRate);
            im += w * std::sin(2 * M_PI * f * i / ktstest::kRate);
        }
        return re * re + im * im;
    };
    for (const Case c : {Case {1000, 1.25L, 0}, Case {3000, 0.8L, 3}, Case {3000, 2, 0}, Case {1500, 1.25L, 7}}) {
        const long double pitch = std::pow(2.0L, c.semitones / 12.0L);
        const Rendering run = render(kKtsLambdaPreview, ktstest::sine(c.hz, 0.25), 3 * 44100, c.time, pitch);
        const long from = 22050, to = from + 88200;
        ASSERT_GE(static_cast<long>(run.out.left.size()), to);
        const double f = c.hz * static_cast<double>(pitch);
        const double peak = power(run.out.left, from, to, f);
        ASSERT_GT(peak, 0.0);
        for (double d : {-2 * frameRate, -frameRate, frameRate, 2 * frameRate}) {
            const double db = 10 * std::log10(power(run.out.left, from, to, f + d) / peak);
            EXPECT_LT(db, -48.0) << c.hz << " Hz, time " << static_cast<double>(c.time) << ", key " << c.semitones
                                 << ": " << db << " dB at " << d << " Hz from the sine";
        }
    }
}

// A formant factor moves the spectral envelope and keeps the pitch.
TEST(KtsAudio, FormantFactorKeepsThePitch)
{
    for (long lambda : {kKtsLambdaPreview, kKtsLambda3}) {
        const Rendering plain = render(lambda, ktstest::harmonicTone(220, 8), 33075, 1, 1, 1);
        const Rendering moved = render(lambda, ktstest::harmonicTone(220, 8), 33075, 1, 1, 1.5L);
        const double f = ktstest::peakFrequency(moved.out.left, 8820, 30870, 220.0);
        EXPECT_NEAR(1200.0 * std::log2(f / 220.0), 0.0, 1.0) << modeName(lambda);
        // Upper harmonics gain against the fundamental when the envelope moves up.
        auto ratio = [](const std::vector<float>& x) {
            auto level = [&](double hz) {
                double re = 0, im = 0;
                for (long i = 8820; i < 30870; ++i) {
                    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * (i - 8820) / 22050.0);
                    re += w * x[static_cast<size_t>(i)] * std::cos(2 * M_PI * hz * i / 44100.0);
                    im += w * x[static_cast<size_t>(i)] * std::sin(2 * M_PI * hz * i / 44100.0);
                }
                return std::hypot(re, im);
            };
            return level(1320.0) / level(220.0);
        };
        EXPECT_GT(ratio(moved.out.left), 1.2 * ratio(plain.out.left)) << modeName(lambda);
    }
}

// Level at factors 1/1: EHQ flat at -0.42 dB (window overlap of the bands with real-division
// gains); HQ at unity between 50 Hz and 16 kHz (the dual-window synthesis is normalised).
TEST(KtsAudio, LevelAtUnityFactors)
{
    struct Case
    {
        long lambda;
        double hz;
        double lo, hi;
    };
    for (const Case c : {Case {kKtsLambda3, 100, -0.52, -0.32}, Case {kKtsLambda3, 1000, -0.52, -0.32},
             Case {kKtsLambda3, 8000, -0.52, -0.32}, Case {kKtsLambdaPreview, 50, -0.1, 0.1},
             Case {kKtsLambdaPreview, 2000, -0.1, 0.1}, Case {kKtsLambdaPreview, 16000, -0.1, 0.1}}) {
        const Rendering run = render(c.lambda, ktstest::sine(c.hz), 20000, 1, 1);
        const double db = 20.0 * std::log10(ktstest::rms(run.out.left, 8192, 18000) / (0.25 / std::sqrt(2.0)));
        EXPECT_GE(db, c.lo) << modeName(c.lambda) << " " << c.hz;
        EXPECT_LE(db, c.hi) << modeName(c.lambda) << " " << c.hz;
    }
}

// Seek then clearing reset: processing resumes from the source's new position, aligned.
TEST(KtsAudio, SeekAndResetResumeAtTheNewPosition)
{
    for (long lambda : {kKtsLambdaPreview, kKtsLambda3}) {
        Source src;
        src.sample = [](long i, int ch) { return ktstest::noiseAt(i, ch); };
        src.length = 1L << 30;
        void* h = KtsCreate(lambda, kKtsQualityBest, 2, 44100, Source::read, &src);
        std::vector<float> l(8192), r(8192);
        float* out[2] = {l.data(), r.data()};
        KtsProcess(out, 8192, h);
        src.position = 22050; // seek to 0.5 s
        src.requests.clear();
        KtsReset(true, h);
        std::vector<float> y;
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(KtsProcess(out, 8192, h), 8192);
            y.insert(y.end(), l.begin(), l.end());
        }
        EXPECT_EQ(src.requests.front(), 8192);
        // Best-matching lag of output frames 5000..25000 against the input from 0.5 s.
        double bestCorr = 0;
        long bestLag = -99;
        for (long lag = -8; lag <= 24; ++lag) {
            double xy = 0, xx = 0, yy = 0;
            for (long i = 5000; i < 25000; ++i) {
                const double a = y[static_cast<size_t>(i)];
                const double b = ktstest::noiseAt(22050 + i - lag, 0);
                xy += a * b;
                xx += a * a;
                yy += b * b;
            }
            const double c = xy / std::sqrt(xx * yy);
            if (c > bestCorr) {
                bestCorr = c;
                bestLag = lag;
            }
        }
        // HQ's phase vocoder re-locks phases around spectral peaks, so on noise it correlates less.
        EXPECT_GT(bestCorr, lambda == kKtsLambda3 ? 0.9 : 0.8) << modeName(lambda);
        // The pitch resampler's delay of half its wide-band kernel.
        EXPECT_EQ(bestLag, KtsResampler::kWideTaps / 2) << modeName(lambda);
        KtsDestroy(h);
    }
}

// Processing never allocates: not in steady state, not across property changes and resets.
TEST(KtsAudio, ProcessingDoesNotAllocate)
{
    for (long lambda : {kKtsLambdaPreview, kKtsLambda3}) {
        Source src;
        src.sample = ktstest::harmonicTone(200);
        src.length = 1L << 30;
        src.requests.reserve(100000);
        void* h = KtsCreate(lambda, kKtsQualityBest, 2, 44100, Source::read, &src);
        std::vector<float> l(1024), r(1024);
        float* out[2] = {l.data(), r.data()};
        KtsSetProperty(kKtsPropertyFormantFactor, h, 1.2L);
        for (int i = 0; i < 5; ++i)
            KtsProcess(out, 1024, h);
        testing::internal::CaptureStdout();
        g_allocations = 0;
        g_countAllocations = true;
        for (int i = 0; i < 60; ++i) {
            if (i == 10)
                KtsSetProperty(kKtsPropertyTimeFactor, h, 1.3L);
            if (i == 20)
                KtsSetProperty(kKtsPropertyPitchFactor, h, 0.7L);
            if (i == 25) // raised: the input is resampled on its way in
                KtsSetProperty(kKtsPropertyPitchFactor, h, 1.5L);
            if (i == 35)
                KtsSetProperty(kKtsPropertyPitchFactor, h, 2.5L);
            if (i == 50)
                KtsSetProperty(kKtsPropertyPitchFactor, h, 0.8L);
            if (i == 30)
                KtsReset(false, h);
            if (i == 40)
                KtsReset(true, h);
            KtsProcess(out, 1024, h);
        }
        g_countAllocations = false;
        EXPECT_EQ(g_allocations.load(), 0) << modeName(lambda);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        KtsDestroy(h);
    }
}

TEST(KtsAudio, OutputGain)
{
    for (long double db : {6.0L, -20.0L}) {
        Source a, b;
        a.sample = b.sample = ktstest::sine(500);
        a.length = b.length = 1L << 30;
        void* plain = KtsCreate(kKtsLambda3, kKtsQualityBest, 2, 44100, Source::read, &a);
        void* loud = KtsCreate(kKtsLambda3, kKtsQualityBest, 2, 44100, Source::read, &b);
        KtsSetProperty(kKtsPropertyOutputGainDb, loud, db);
        const Output x = ktstest::pullAll(plain, 1024, 8192);
        const Output y = ktstest::pullAll(loud, 1024, 8192);
        EXPECT_NEAR(ktstest::rms(y.left, 1000, 8000) / ktstest::rms(x.left, 1000, 8000),
            std::pow(10.0, static_cast<double>(db) / 20.0), 1e-4);
        KtsDestroy(plain);
        KtsDestroy(loud);
    }
}

// The one-band layout with pitch correction steers the pitch factor towards the nearest note, also
// at low rates where the detector's buffers were once too small, and with a non-440 reference.
TEST(KtsAudio, PitchCorrectionSteersToTheNearestNote)
{
    struct Case
    {
        float rate;
        double tuning;
        double toneHz;
        double noteHz;
    };
    // 16 kHz with a 500 Hz reference: 240 Hz is nearest to 500 * 2^(-13/12) = 235.97 Hz on the tuned
    // grid (picking on the 440 grid and scaling afterwards would land on 264.9 Hz).
    for (const Case c : {Case {44100, 440, 430, 440}, Case {8000, 440, 200, 195.998}, Case {16000, 500, 240, 235.97}}) {
        Source src;
        const double rate = c.rate, f = c.toneHz;
        src.sample = [rate, f](long i, int) {
            return static_cast<float>(0.3 * std::sin(2 * M_PI * f * static_cast<double>(i) / rate)
                + 0.1 * std::sin(4 * M_PI * f * static_cast<double>(i) / rate));
        };
        src.length = 1L << 30;
        void* h = KtsCreate(kKtsLambda1, kKtsQualityGood, 2, c.rate, Source::read, &src);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(KtsSetProperty(kKtsPropertyDoPitchCorrection, h, 1), 0);
        EXPECT_EQ(KtsSetProperty(kKtsPropertyPitchCorrectionBasicTuningHz, h, c.tuning), 0);
        const Output o = ktstest::pullAll(h, 1024, static_cast<long>(c.rate));
        EXPECT_EQ(static_cast<long>(o.left.size()), static_cast<long>(c.rate) / 1024 * 1024 + 1024);
        const double detected = static_cast<double>(KtsGetProperty(kKtsPropertyPitchCorrectionTargetHz, h));
        EXPECT_NEAR(detected, c.toneHz, c.toneHz * 0.03) << c.rate;
        EXPECT_NEAR(static_cast<double>(KtsGetProperty(kKtsPropertyPitchFactor, h)), c.noteHz / c.toneHz, 0.01)
            << c.rate;
        KtsDestroy(h);
    }
}

// The constant-CPU mode hands out resampled output without allocating or dropping the stream.
TEST(KtsAudio, ConstantCpuModeRuns)
{
    for (long lambda : {kKtsLambdaPreview, kKtsLambda3}) {
        Source src;
        src.sample = ktstest::harmonicTone(220);
        src.length = 1L << 30;
        src.requests.reserve(10000);
        void* h = KtsCreate(lambda, kKtsQualityBest, 2, 44100, Source::read, &src);
        KtsSetProperty(kKtsPropertyUseConstantCpuPitchShift, h, 1);
        KtsSetProperty(kKtsPropertyPitchFactor, h, 1.5L);
        std::vector<float> l(5000), r(5000);
        float* out[2] = {l.data(), r.data()};
        KtsProcess(out, 1000, h);
        g_allocations = 0;
        g_countAllocations = true;
        long total = 0;
        for (int i = 0; i < 10; ++i) {
            const long got = KtsProcess(out, 5000, h);
            EXPECT_GT(got, 4990) << modeName(lambda);
            EXPECT_LE(got, 5000) << modeName(lambda);
            total += got;
        }
        g_countAllocations = false;
        EXPECT_EQ(g_allocations.load(), 0) << modeName(lambda);
        EXPECT_GT(ktstest::rms(l, 0, 4000), 0.05);
        KtsDestroy(h);
    }
}

namespace {
// Renders a stereo signal through either interface form, planar or interleaved.
Output renderStereo(bool interleaved, long lambda, std::function<float(long, int)> signal, long frames,
    long double time, long double pitch)
{
    Source source;
    source.sample = std::move(signal);
    source.length = frames;
    void* h = interleaved ? KtsCreateInterleaved(lambda, kKtsQualityBest, 2, 44100, Source::readInterleaved, &source)
                          : KtsCreate(lambda, kKtsQualityBest, 2, 44100, Source::read, &source);
    EXPECT_NE(h, nullptr);
    Output o;
    if (!h)
        return o;
    KtsSetProperty(kKtsPropertyTimeFactor, h, time);
    KtsSetProperty(kKtsPropertyPitchFactor, h, pitch);
    KtsReset(true, h);
    if (!interleaved) {
        o = ktstest::pullAll(h);
    } else {
        std::vector<float> buf(2 * 1024);
        for (long got; (got = KtsProcessInterleaved(buf.data(), 1024, h)) > 0;) {
            for (long i = 0; i < got; ++i) {
                o.left.push_back(buf[static_cast<size_t>(2 * i)]);
                o.right.push_back(buf[static_cast<size_t>(2 * i + 1)]);
            }
        }
    }
    KtsDestroy(h);
    return o;
}
} // namespace

// Stereo with different content per channel: each channel lands on its own target pitch (the
// second channel used to take the first one's phase advance and came out about 1.5 % flat in HQ),
// and identical channels still come out bit-identical, through both interface forms.
TEST(KtsAudio, EachStereoChannelKeepsItsOwnPitch)
{
    auto twoTones = [](long i, int ch) {
        return static_cast<float>(
            0.25 * std::sin(2.0 * M_PI * (ch == 0 ? 440.0 : 660.0) * static_cast<double>(i) / ktstest::kRate));
    };
    struct Case
    {
        long double time, pitch;
    };
    for (bool interleaved : {false, true}) {
        for (long lambda : {kKtsLambdaPreview, kKtsLambda3}) {
            for (const Case c : {Case {1.25L, 1}, Case {1, 2}, Case {0.8L, 0.5L}}) {
                const std::string what = std::string(modeName(lambda)) + (interleaved ? " interleaved" : " planar")
                    + " time " + std::to_string(static_cast<double>(c.time)) + " pitch "
                    + std::to_string(static_cast<double>(c.pitch));
                const Output o = renderStereo(interleaved, lambda, twoTones, 52920, c.time, c.pitch);
                ASSERT_GT(o.left.size(), 44100u) << what;
                const double p = static_cast<double>(c.pitch);
                const double fl = ktstest::peakFrequency(o.left, 8820, 8820 + 35280, 440.0 * p);
                const double fr = ktstest::peakFrequency(o.right, 8820, 8820 + 35280, 660.0 * p);
                EXPECT_NEAR(1200.0 * std::log2(fl / (440.0 * p)), 0.0, 1.0) << what << ": left " << fl;
                EXPECT_NEAR(1200.0 * std::log2(fr / (660.0 * p)), 0.0, 1.0) << what << ": right " << fr;

                const Output same
                    = renderStereo(interleaved, lambda, ktstest::harmonicTone(220.0), 52920, c.time, c.pitch);
                ASSERT_FALSE(same.left.empty()) << what;
                EXPECT_TRUE(same.left == same.right) << what;
            }
        }
    }
}
