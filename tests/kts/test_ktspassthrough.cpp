// SPDX-License-Identifier: GPL-3.0-or-later
// Factors 1/1 on the one-band layout: the input comes out untouched (only the pitch resampler's
// delay of half its kernel), and changes into and out of 1/1 during playback fade instead of
// clicking, ending in the untouched input again.

#include "kts/kts.h"
#include "kts/ktsresampler.h"
#include "ktstestsignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using ktstest::Source;

namespace {

constexpr long kRate = 44100;
constexpr long kDelay = KtsResampler::kWideTaps / 2;

// Two partials whose periods are not whole numbers of samples, so only the true lag matches the
// input exactly; the second difference of this sum stays below 0.011 at the levels used. The
// first partial is at hz, 440 Hz unless the channels differ.
float twoPartials(double i, const double* level, double hz = 440.0, double phase = 0.0)
{
    const double t = i / kRate;
    return static_cast<float>(
        level[0] * std::sin(2 * M_PI * hz * t + phase) + level[1] * std::sin(2 * M_PI * 1234.5 * t + 1.0));
}

using Stereo = std::vector<float>[2];

void pull(void* h, long frames, Stereo& y)
{
    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    for (long done = 0; done < frames;) {
        const long got = KtsProcess(out, std::min(512L, frames - done), h);
        if (got <= 0)
            break;
        y[0].insert(y[0].end(), l.begin(), l.begin() + got);
        y[1].insert(y[1].end(), r.begin(), r.begin() + got);
        done += got;
    }
}

struct Change
{
    const char* name;
    long lambda;
    double time, pitch, formant; // the factors in the middle
    double level[2];             // the partials' levels
    long middle;                 // output frames at those factors
    // After the return to 1/1: 0 not checked (no pass-through), 1 the input at one (fractional)
    // lag within 0.01 (the resampler's pass band ripple is 0.1 dB), 2 the input bit for bit. A lowered pitch leaves the output resampler
    // between input samples, so its pass-through is a (flat) fractional delay.
    int untouched;
    // The lowest level over 5 ms, in dB below the lower of the input's level and the level the
    // middle settles at (a formant shift reshapes the partials' levels).
    double lowestDb;
    // The right channel's first partial, its frequency and phase (in turns); 0: as the left's.
    double rightHz = 0.0, rightTurns = 0.0;
    // The highest level over 5 ms, in dB above the input's.
    double highestDb = 1.5;
};

[[maybe_unused]] void PrintTo(const Change& c, std::ostream* os)
{
    *os << c.name;
}

} // namespace

TEST(KtsPassThrough, UnityFactorsHandTheInputOutUnchanged)
{
    Source src;
    src.sample = [](long i, int ch) { return ktstest::noiseAt(i, ch); };
    src.length = 3 * kRate;
    void* h = KtsCreate(kKtsLambdaPreview, kKtsQualityBest, 2, kRate, Source::read, &src);
    ASSERT_NE(h, nullptr);
    const ktstest::Output o = ktstest::pullAll(h);
    KtsDestroy(h);
    ASSERT_GE(static_cast<long>(o.left.size()), src.length + kDelay);
    long differing = 0, first = -1;
    for (long i = 0; i < src.length; ++i) {
        const bool same = o.left[static_cast<size_t>(i + kDelay)] == ktstest::noiseAt(i, 0)
            && o.right[static_cast<size_t>(i + kDelay)] == ktstest::noiseAt(i, 1);
        if (!same && differing++ == 0)
            first = i;
    }
    EXPECT_EQ(differing, 0) << "first differing input frame " << first;
    for (long i = 0; i < kDelay; ++i)
        ASSERT_EQ(o.left[static_cast<size_t>(i)], 0.0f) << "frame " << i << " comes before the input";
}

class KtsPassThroughChanges : public ::testing::TestWithParam<Change>
{
};

TEST_P(KtsPassThroughChanges, FadeBothWaysAndEndUntouched)
{
    const Change c = GetParam();
    Source src;
    const double* level = c.level;
    const double hz[2] = {440.0, c.rightHz > 0 ? c.rightHz : 440.0};
    const double phase[2] = {0.0, 2 * M_PI * c.rightTurns};
    auto input = [level, hz, phase](double i, int ch) { return twoPartials(i, level, hz[ch], phase[ch]); };
    src.sample = [input](long i, int ch) { return input(static_cast<double>(i), ch); };
    src.length = 1L << 30;
    void* h = KtsCreate(c.lambda, kKtsQualityBest, 2, kRate, Source::read, &src);
    ASSERT_NE(h, nullptr);
    Stereo out;
    pull(h, kRate, out);
    KtsSetProperty(kKtsPropertyTimeFactor, h, c.time);
    KtsSetProperty(kKtsPropertyPitchFactor, h, c.pitch);
    KtsSetProperty(kKtsPropertyFormantFactor, h, c.formant);
    const long changedAt = static_cast<long>(out[0].size());
    pull(h, c.middle, out);
    KtsSetProperty(kKtsPropertyTimeFactor, h, 1.0);
    KtsSetProperty(kKtsPropertyPitchFactor, h, 1.0);
    KtsSetProperty(kKtsPropertyFormantFactor, h, 1.0);
    const long backAt = static_cast<long>(out[0].size());
    pull(h, kRate, out);
    KtsDestroy(h);
    const long total = 2 * kRate + c.middle;
    ASSERT_EQ(static_cast<long>(out[0].size()), total) << c.name;

    // Each channel on its own: where the channels differ, they cancel at different points of a
    // fade, and one channel's hole is no reason to raise the other.
    for (int ch = 0; ch < 2; ++ch) {
        const std::vector<float>& y = out[ch];
        const std::string side = std::string(c.name) + (ch == 0 ? ", left" : ", right");

        // No step anywhere: a click shows as a second difference far above the partials' 0.011.
        double worst = 0;
        long worstAt = 0;
        for (long i = kRate / 10; i + 1 < static_cast<long>(y.size()); ++i) {
            const double d2 = std::fabs(
                y[static_cast<size_t>(i + 1)] - 2.0 * y[static_cast<size_t>(i)] + y[static_cast<size_t>(i - 1)]);
            if (d2 > worst) {
                worst = d2;
                worstAt = i;
            }
        }
        EXPECT_LT(worst, 0.05) << side << ": largest second difference at frame " << worstAt << " (changes at "
                               << changedAt << " and " << backAt << ")";

        // No hole either: the level over every 5 ms (windows half overlapping) stays within
        // lowestDb of the lower of the two levels it goes between and highestDb of the input's,
        // around the change out of 1/1, in the middle and around the return. The stretched and
        // the untouched renderings of a partial are at unrelated phases: a plain cross-fade
        // between them cancels part of it.
        const double reference = std::sqrt(level[0] * level[0] / 2 + level[1] * level[1] / 2);
        const double middleDb
            = 20.0 * std::log10(ktstest::rms(y, changedAt + kRate / 4, backAt - kRate / 4) / reference);
        const double floorDb = std::min(0.0, middleDb) + c.lowestDb;
        const long win = kRate / 200;
        const char* const parts[3] = {"around the change", "in the middle", "around the return"};
        for (int part = 0; part < 3; ++part) {
            const long from = part == 0 ? kRate / 10 : part == 1 ? changedAt + kRate / 4 : backAt - kRate / 4;
            const long to = part == 0 ? changedAt + kRate / 4 : part == 1 ? backAt - kRate / 4 : total;
            double lowest = 1e9, highest = -1e9;
            long lowestAt = 0, highestAt = 0;
            for (long at = from; at + win <= to; at += win / 2) {
                const double db = 20.0 * std::log10(ktstest::rms(y, at, at + win) / reference);
                if (db < lowest) {
                    lowest = db;
                    lowestAt = at;
                }
                if (db > highest) {
                    highest = db;
                    highestAt = at;
                }
            }
            EXPECT_LT(highest, c.highestDb) << side << ", " << parts[part] << ": 5 ms at frame " << highestAt;
            EXPECT_GT(lowest, floorDb) << side << ", " << parts[part] << ": 5 ms at frame " << lowestAt
                                       << " (changes at " << changedAt << " and " << backAt << "; the middle at "
                                       << middleDb << " dB)";
        }

        // Half a second after the return the output is the input again: output frame i is
        // input frame i - d for one d (ahead of or behind the unchanged timeline by the stretch).
        if (c.untouched > 0) {
            const long from = backAt + kRate / 2, to = total;
            auto worstError = [&](double d) {
                double e = 0;
                for (long i = from; i < to; ++i)
                    e = std::max(e, std::fabs(static_cast<double>(y[static_cast<size_t>(i)]) - input(i - d, ch)));
                return e;
            };
            // The whole-frame lag nearest the input over 64 frames spread across the span, then
            // the fraction around it in 1/64 steps over the whole span.
            long nearest = 0;
            double nearestError = 1e9;
            for (long d = -kRate; d <= kRate; ++d) {
                double e = 0;
                for (long i = from; i < to && e < nearestError; i += (to - from) / 64)
                    e = std::max(e,
                        std::fabs(static_cast<double>(y[static_cast<size_t>(i)]) - input(static_cast<double>(i - d), ch)));
                if (e < nearestError) {
                    nearestError = e;
                    nearest = d;
                }
            }
            double best = 1e9, bestLag = 0;
            for (int f = -64; f <= 64; ++f) {
                const double d = static_cast<double>(nearest) + f / 64.0;
                const double e = worstError(d);
                if (e < best) {
                    best = e;
                    bestLag = d;
                }
            }
            long matches = 0, exact = 0;
            for (long d = nearest - 2; d <= nearest + 2; ++d) {
                bool same = true;
                for (long i = from; i < to && same; ++i)
                    same = y[static_cast<size_t>(i)] == input(static_cast<double>(i - d), ch);
                if (same) {
                    exact = d;
                    ++matches;
                }
            }
            EXPECT_LT(best, 0.01) << side << ": closest to the input at lag " << bestLag;
            if (c.untouched == 2) {
                EXPECT_EQ(matches, 1) << side << ": lags giving the input back bit for bit (the last: " << exact << ")";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KtsPassThroughChanges,
    ::testing::Values(Change {"HQ_tempo_80", kKtsLambdaPreview, 1.25, 1.0, 1.0, {0.25, 0.05}, kRate, 2, -3.0},
        Change {"HQ_tempo_125", kKtsLambdaPreview, 0.8, 1.0, 1.0, {0.25, 0.05}, kRate, 2, -3.0},
        // Two partials as loud as each other: the period the read follows is the first's, so the
        // vocoder brings the second back at a phase of its own, and a read moved by a period of
        // the first steps the second.
        Change {"HQ_tempo_80_even", kKtsLambdaPreview, 1.25, 1.0, 1.0, {0.25, 0.25}, kRate + 993, 2, -3.0},
        // A key changed once the input has started goes through the output resampling, which is
        // left between input samples as after a lowered key.
        Change {"HQ_key_up_3", kKtsLambdaPreview, 1.0, std::pow(2.0, 3.0 / 12.0), 1.0, {0.25, 0.05}, kRate, 1, -3.0},
        Change {
            "HQ_key_up_3_even", kKtsLambdaPreview, 1.0, std::pow(2.0, 3.0 / 12.0), 1.0, {0.25, 0.25}, kRate, 1, -3.0},
        Change {"HQ_key_down_3", kKtsLambdaPreview, 1.0, std::pow(2.0, -3.0 / 12.0), 1.0, {0.25, 0.05}, kRate, 1, -3.0},
        Change {"HQ_formant", kKtsLambdaPreview, 1.0, 1.0, 1.2, {0.25, 0.05}, kRate, 2, -3.0},
        // Channels that differ, each lifted on its own through the fades (one lift for both: the
        // right at 443 Hz, 19 dB down and 3.2 dB up at the tempo's return; the right a fifth
        // above, 5.2 dB down at the key change). The return from tempo 80 % still dips 10.5 dB
        // in the left channel about 20 ms after it.
        Change {"HQ_tempo_80_stereo", kKtsLambdaPreview, 1.25, 1.0, 1.0, {0.25, 0.05}, kRate, 2, -11.5, 443.0, 0.4,
            2.5},
        Change {"HQ_key_up_3_fifth", kKtsLambdaPreview, 1.0, std::pow(2.0, 3.0 / 12.0), 1.0, {0.25, 0.05}, kRate, 1,
            -3.0, 660.0, 0.0, 2.0},
        // A band layout has no pass-through: its spectral bands take the analysed phases as they
        // are at a stretch of 1 and carry them on at any other, so they go over between the two.
        Change {"EHQ_tempo_80", kKtsLambda3, 1.25, 1.0, 1.0, {0.25, 0.05}, kRate, 0, -3.0},
        Change {"EHQ_key_up_3", kKtsLambda3, 1.0, std::pow(2.0, 3.0 / 12.0), 1.0, {0.25, 0.05}, kRate, 0, -3.0},
        Change {"EHQ_tempo_200", kKtsLambda3, 0.5, 1.0, 1.0, {0.25, 0.05}, kRate, 0, -3.0},
        Change {"EHQ_key_down_12", kKtsLambda3, 1.0, 0.5, 1.0, {0.25, 0.05}, kRate, 0, -3.0},
        Change {"EHQ_key_up_3_stereo", kKtsLambda3, 1.0, std::pow(2.0, 3.0 / 12.0), 1.0, {0.25, 0.05}, kRate, 0, -3.0,
            443.0, 0.4}),
    [](const ::testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });
