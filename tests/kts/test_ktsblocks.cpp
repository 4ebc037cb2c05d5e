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

// Appends `frames` output frames of both channels to y[0] and y[1], in requests of `request`.
void pullStereo(void* h, long frames, long request, std::vector<float>* y)
{
    std::vector<float> l(static_cast<size_t>(request)), r(static_cast<size_t>(request));
    float* out[2] = {l.data(), r.data()};
    for (long made = 0; made < frames;) {
        const long got = KtsProcess(out, std::min(request, frames - made), h);
        if (got <= 0)
            break;
        y[0].insert(y[0].end(), l.begin(), l.begin() + got);
        y[1].insert(y[1].end(), r.begin(), r.begin() + got);
        made += got;
    }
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
// (every 5 ms within -3 dB .. +1.5 dB of the sine's level), in every layout and either direction.
// EHQ's bands move their read offsets with the stretch: the read jumps there, and the analysis
// has to count the jump in the phase advance it measures a partial's frequency from. The compact
// band layouts (qualities below the best) move theirs too, and their bands find the periods they
// jump by in the two channels together: those rows play 440 Hz left and 443 Hz right, measured
// per channel against the lower of the input's level and the level the stretch settles at.
TEST(KtsBlocks, AKeyOrTempoChangedMidStreamKeepsASteadyToneWhole)
{
    struct Change
    {
        long property;
        double from, to;
        double time = 1.0;   // the time factor in force throughout a key change
        double key = 0.0;    // the key in force throughout a time change (0: raised)
    };
    struct Row
    {
        long lambda, quality;
        Change change;
        bool compact; // 443 Hz in the right channel; level against the settled stretch as well
    };
    const double raised = std::pow(2.0, 2.0 / 12.0);
    std::vector<Change> changes;
    for (int semitones : {3, 5, -3, 12})
        changes.push_back({kKtsPropertyPitchFactor, raised, std::pow(2.0, (2.0 + semitones) / 12.0)});
    for (const double t : {0.8, 1.5})
        changes.push_back({kKtsPropertyTimeFactor, 1.0, t});
    changes.push_back({kKtsPropertyTimeFactor, 1.25, 0.8});
    std::vector<Row> rows;
    for (long lambda : {static_cast<long>(kKtsLambdaPreview), static_cast<long>(kKtsLambda3)})
        for (const Change& c : changes)
            rows.push_back({lambda, kKtsQualityBest, c, false});
    // Tempo 80 % a semitone down, then a further semitone down; or to tempo 125 %.
    const double down = std::pow(2.0, -1.0 / 12.0);
    for (long lambda = kKtsLambda2; lambda <= kKtsLambda5; ++lambda) {
        for (long quality = kKtsQualityPreview; quality <= kKtsQualityBetter; ++quality) {
            rows.push_back({lambda, quality, {kKtsPropertyPitchFactor, down, down * down, 1.25}, true});
            rows.push_back({lambda, quality, {kKtsPropertyTimeFactor, 1.25, 0.8, 1.0, down}, true});
        }
    }
    for (const Row& row : rows) {
        const Change& c = row.change;
        const long lambda = row.lambda;
        const bool key = c.property == kKtsPropertyPitchFactor;
        const double keyHeld = c.key > 0.0 ? c.key : raised;
        const std::string what = std::to_string(lambda) + "/" + std::to_string(row.quality)
            + (key ? " key " : " time ") + std::to_string(c.from) + " -> " + std::to_string(c.to);
        const double f[2] = {440.0, row.compact ? 443.0 : 440.0};
        const double amplitude = 0.25;
        Source src;
        src.sample = [&f, amplitude](long i, int ch) {
            return static_cast<float>(amplitude * std::sin(2.0 * M_PI * f[ch] * static_cast<double>(i) / kRate));
        };
        src.length = 1L << 30;
        void* h = KtsCreate(lambda, row.quality, 2, kRate, Source::read, &src);
        ASSERT_NE(h, nullptr);
        KtsSetProperty(kKtsPropertyPitchFactor, h, key ? c.from : keyHeld);
        KtsSetProperty(kKtsPropertyTimeFactor, h, key ? c.time : c.from);
        KtsReset(true, h);
        // The compact rows settle within half a second of the change.
        const long changeAt = kRate;
        const long total = row.compact ? kRate + 3 * kRate / 4 : 2 * kRate;
        const long from = kRate / 2;
        std::vector<float> y[2];
        pullStereo(h, changeAt, 1024, y);
        KtsSetProperty(c.property, h, c.to);
        pullStereo(h, total - changeAt, 1024, y);
        KtsDestroy(h);
        for (int ch = 0; ch < 2; ++ch) {
            ASSERT_EQ(static_cast<long>(y[ch].size()), total) << what;
            const std::string where = what + ", channel " + std::to_string(ch);
            const double fastest = f[ch] * (key ? std::max(c.to, c.from) : keyHeld);
            const double own = 2.0 * amplitude * std::sin(M_PI * fastest / kRate);
            double worst = 0;
            long worstAt = 0;
            for (long i = from; i < total; ++i) {
                const double step
                    = std::fabs(y[ch][static_cast<size_t>(i)] - y[ch][static_cast<size_t>(i - 1)]);
                if (step > worst) {
                    worst = step;
                    worstAt = i;
                }
            }
            EXPECT_LE(worst / own, 2.5) << where << ": at frame " << worstAt;
            const double input = amplitude / std::sqrt(2.0);
            const double settled = ktstest::rms(y[ch], total - kRate / 4, total);
            const double reference = row.compact ? std::min(input, settled) : input;
            const long win = kRate / 200;
            double lowest = 0;
            long lowestAt = 0;
            for (long at = from; at + win <= total; at += win / 2) {
                const double db = 20.0 * std::log10(ktstest::rms(y[ch], at, at + win) / reference);
                if (db < lowest) {
                    lowest = db;
                    lowestAt = at;
                }
                EXPECT_LT(db, 1.5) << where << ": 5 ms at frame " << at;
            }
            EXPECT_GT(lowest, -3.0) << where << ": 5 ms at frame " << lowestAt << " (the change at " << changeAt << ")";
        }
    }
}
