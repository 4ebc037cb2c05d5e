// SPDX-License-Identifier: GPL-3.0-or-later
// The block contract seen from the C interface: a block consumes the input frames the size query
// announces, a change of the key reaches the output from the next block, and a key changed
// mid-stream (no reset) keeps a steady tone whole in every layout.

#include "kts/kts.h"
#include "ktstestsignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

using ktstest::kRate;
using ktstest::Source;

namespace {

const char* layoutName(long lambda)
{
    return lambda == kKtsLambdaPreview ? "HQ" : "EHQ";
}

// Pulls `frames` output frames (left channel) in requests of `request`.
std::vector<float> pullFrames(void* h, long frames, long request)
{
    std::vector<float> y;
    std::vector<float> l(static_cast<size_t>(request)), r(static_cast<size_t>(request));
    float* out[2] = {l.data(), r.data()};
    while (static_cast<long>(y.size()) < frames) {
        const long got = KtsProcess(out, std::min(request, frames - static_cast<long>(y.size())), h);
        if (got <= 0)
            break;
        y.insert(y.end(), l.begin(), l.begin() + got);
    }
    return y;
}

// Power of x[from .. from + n) at frequency f (Hann window).
double powerAt(const std::vector<float>& x, long from, long n, double f)
{
    double re = 0, im = 0;
    for (long i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / n);
        const double v = w * x[static_cast<size_t>(from + i)];
        re += v * std::cos(2.0 * M_PI * f * i / kRate);
        im -= v * std::sin(2.0 * M_PI * f * i / kRate);
    }
    return re * re + im * im;
}

} // namespace

// At tempo 100 % every block takes what KtsGetInputBufferSizeInFrames announces: a caller that
// keeps that many frames ready per block never runs short. Blocks are told apart by pulling one
// frame at a time with no read-ahead (granularity 0): every block fetches the input its reads
// newly reach, and nothing else does.
TEST(KtsBlocks, ABlockConsumesWhatTheSizeQueryAnnounces)
{
    for (long lambda : {static_cast<long>(kKtsLambdaPreview), static_cast<long>(kKtsLambda3)}) {
        for (double pitch : {0.5, 0.75, 1.0, 1.2599, 1.5, 2.0}) {
            Source src;
            src.sample = ktstest::harmonicTone(220.0);
            src.length = 1L << 30;
            void* h = KtsCreate(lambda, kKtsQualityBest, 2, kRate, Source::read, &src);
            ASSERT_NE(h, nullptr);
            KtsSetProperty(kKtsPropertyCacheGranularity, h, 0);
            KtsSetProperty(kKtsPropertyPitchFactor, h, pitch);
            KtsReset(true, h);
            const long announced = KtsGetInputBufferSizeInFrames(h);
            float l = 0, r = 0;
            float* out[2] = {&l, &r};
            // Past the start-up; then count blocks, their input and their output.
            for (long i = 0; i < kRate; ++i)
                ASSERT_EQ(KtsProcess(out, 1, h), 1);
            long blocks = 0, firstOut = -1, lastOut = 0;
            size_t firstRequest = 0, lastRequest = 0;
            for (long i = 0; i < 3 * kRate; ++i) {
                const size_t before = src.requests.size();
                ASSERT_EQ(KtsProcess(out, 1, h), 1);
                if (src.requests.size() == before)
                    continue;
                if (firstOut < 0) {
                    firstOut = i;
                    firstRequest = before;
                } else {
                    ++blocks;
                    lastOut = i;
                    lastRequest = before;
                }
            }
            KtsDestroy(h);
            ASSERT_GT(blocks, 20) << layoutName(lambda) << " pitch " << pitch;
            const double consumed
                = static_cast<double>(std::accumulate(src.requests.begin() + static_cast<long>(firstRequest),
                      src.requests.begin() + static_cast<long>(lastRequest), 0L))
                / static_cast<double>(blocks);
            const double made = static_cast<double>(lastOut - firstOut) / static_cast<double>(blocks);
            // The query truncates the last band's hop (680 against EHQ's 684 at pitch 1).
            EXPECT_NEAR(consumed, announced, 0.01 * announced) << layoutName(lambda) << " pitch " << pitch;
            EXPECT_NEAR(made, announced, 0.01 * announced) << layoutName(lambda) << " pitch " << pitch;
        }
    }
}

// A key change made between two calls is heard from the next block on: where the tone at the new
// pitch overtakes the old one, measured over 256-frame windows, lies at most one block (15.5 ms
// in EHQ) and half a window past the change, raised or lowered.
TEST(KtsBlocks, AKeyChangeReachesTheOutputFromTheNextBlock)
{
    struct Change
    {
        double from, to;
    };
    for (long lambda : {static_cast<long>(kKtsLambdaPreview), static_cast<long>(kKtsLambda3)}) {
        for (const Change c : {Change {1.0, 1.5}, Change {1.0, 0.75}, Change {1.2599, 1.6818}, Change {1.5, 1.0},
                 Change {1.5, 0.8}}) {
            const double f = 440.0;
            Source src;
            src.sample = ktstest::sine(f);
            src.length = 1L << 30;
            void* h = KtsCreate(lambda, kKtsQualityBest, 2, kRate, Source::read, &src);
            ASSERT_NE(h, nullptr);
            KtsSetProperty(kKtsPropertyPitchFactor, h, c.from);
            KtsReset(true, h);
            std::vector<float> y = pullFrames(h, kRate, 512);
            const long changedAt = static_cast<long>(y.size());
            KtsSetProperty(kKtsPropertyPitchFactor, h, c.to);
            const std::vector<float> after = pullFrames(h, kRate / 2, 512);
            y.insert(y.end(), after.begin(), after.end());
            KtsDestroy(h);
            ASSERT_EQ(static_cast<long>(y.size()), kRate + kRate / 2);
            const long n = 256;
            long crossed = -1;
            for (long at = changedAt - 4 * n; at + n <= static_cast<long>(y.size()); at += 8) {
                if (powerAt(y, at, n, f * c.to) > powerAt(y, at, n, f * c.from)) {
                    crossed = at + n / 2;
                    break;
                }
            }
            ASSERT_GE(crossed, 0) << layoutName(lambda) << " " << c.from << " -> " << c.to;
            const double ms = (crossed - changedAt) * 1000.0 / kRate;
            EXPECT_LE(ms, 15.5 + 3.0 + 3.0) << layoutName(lambda) << " " << c.from << " -> " << c.to;
        }
    }
}

// A key or a tempo changed while a steady sine plays, without a reset: no click (no step between
// two samples above 2.5 times the largest the sine itself makes at its local level) and no hole
// (every 5 ms within -3 dB .. +1.5 dB of the sine's level), in either layout and either direction.
// EHQ's bands move their read offsets with the stretch: the read jumps there, and the analysis
// has to count the jump in the phase advance it measures a partial's frequency from.
TEST(KtsBlocks, AKeyOrTempoChangedMidStreamKeepsASteadyToneWhole)
{
    struct Change
    {
        long property;
        double from, to;
    };
    const double raised = std::pow(2.0, 2.0 / 12.0);
    std::vector<Change> changes;
    for (int semitones : {3, 5, -3, 12})
        changes.push_back({kKtsPropertyPitchFactor, raised, std::pow(2.0, (2.0 + semitones) / 12.0)});
    for (const double t : {0.8, 1.5})
        changes.push_back({kKtsPropertyTimeFactor, 1.0, t});
    changes.push_back({kKtsPropertyTimeFactor, 1.25, 0.8});
    for (long lambda : {static_cast<long>(kKtsLambdaPreview), static_cast<long>(kKtsLambda3)}) {
        for (const Change& c : changes) {
            const bool key = c.property == kKtsPropertyPitchFactor;
            const std::string what = std::string(layoutName(lambda)) + (key ? " key " : " time ") + std::to_string(c.from)
                + " -> " + std::to_string(c.to);
            const double f = 440.0, amplitude = 0.25;
            Source src;
            src.sample = ktstest::sine(f, amplitude);
            src.length = 1L << 30;
            void* h = KtsCreate(lambda, kKtsQualityBest, 2, kRate, Source::read, &src);
            ASSERT_NE(h, nullptr);
            KtsSetProperty(kKtsPropertyPitchFactor, h, key ? c.from : raised);
            if (!key)
                KtsSetProperty(kKtsPropertyTimeFactor, h, c.from);
            KtsReset(true, h);
            std::vector<float> y = pullFrames(h, kRate, 1024);
            KtsSetProperty(c.property, h, c.to);
            const std::vector<float> after = pullFrames(h, kRate, 1024);
            y.insert(y.end(), after.begin(), after.end());
            KtsDestroy(h);
            ASSERT_EQ(static_cast<long>(y.size()), 2 * kRate);

            const double fastest = f * (key ? std::max(c.to, c.from) : raised);
            const double own = 2.0 * amplitude * std::sin(M_PI * fastest / kRate);
            double worst = 0;
            long worstAt = 0;
            for (long i = kRate / 2; i < 2 * kRate; ++i) {
                const double step = std::fabs(y[static_cast<size_t>(i)] - y[static_cast<size_t>(i - 1)]);
                if (step > worst) {
                    worst = step;
                    worstAt = i;
                }
            }
            EXPECT_LE(worst / own, 2.5) << what << ": at frame " << worstAt;
            const long win = kRate / 200;
            double lowest = 0;
            long lowestAt = 0;
            for (long at = kRate / 2; at + win <= 2 * kRate; at += win / 2) {
                const double db = 20.0 * std::log10(ktstest::rms(y, at, at + win) / (amplitude / std::sqrt(2.0)));
                if (db < lowest) {
                    lowest = db;
                    lowestAt = at;
                }
                EXPECT_LT(db, 1.5) << what << ": 5 ms at frame " << at;
            }
            EXPECT_GT(lowest, -3.0) << what << ": 5 ms at frame " << lowestAt;
        }
    }
}
