// SPDX-License-Identifier: GPL-3.0-or-later
// A change applied at an exact output frame: the source goes back by KtsSettleFrames, the engine
// is reset (keeping its history) and the lead-in is discarded. From that frame on nothing of the
// old pitch is left, and the new pitch is exact at once.

#include "kts/kts.h"
#include "ktstestsignals.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

using ktstest::Source;

namespace {

constexpr double kTone = 1000.0;
constexpr long kChunk = 1024;

// Power of x[from .. from + n) at f through a Hann window (a DTFT at one frequency).
double powerAt(const std::vector<float>& x, long from, long n, double f)
{
    double re = 0, im = 0;
    for (long i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n));
        const double a = 2.0 * M_PI * f * static_cast<double>(i) / ktstest::kRate;
        re += w * x[static_cast<size_t>(from + i)] * std::cos(a);
        im -= w * x[static_cast<size_t>(from + i)] * std::sin(a);
    }
    return re * re + im * im;
}

// Pulls `frames` frames (left channel kept when `keep`).
void pull(void* h, long frames, std::vector<float>* keep)
{
    std::vector<float> l(kChunk), r(kChunk);
    float* out[2] = {l.data(), r.data()};
    for (long done = 0; done < frames;) {
        const long n = std::min(kChunk, frames - done);
        const long got = KtsProcess(out, n, h);
        ASSERT_EQ(got, n);
        if (keep)
            keep->insert(keep->end(), l.begin(), l.begin() + n);
        done += n;
    }
}

struct Case
{
    const char* name;
    long lambda;
    long double time;
    double fromSemitones;
    double toSemitones;
    double leadIn; // the part of KtsSettleFrames used
    bool clean;    // expected: nothing of the old pitch after the change
};

// The row's name in the test's report (instead of the bytes of the struct).
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class KtsSettle : public ::testing::TestWithParam<Case>
{ };

} // namespace

TEST_P(KtsSettle, TheChangeIsWholeFromTheFrame)
{
    const Case& c = GetParam();
    Source source;
    source.sample = ktstest::sine(kTone);
    source.length = 20 * 44100;
    void* h = KtsCreate(c.lambda, kKtsQualityBest, 2, 44100, Source::read, &source);
    ASSERT_NE(h, nullptr);
    const long double from = std::pow(2.0L, c.fromSemitones / 12.0L);
    const long double to = std::pow(2.0L, c.toSemitones / 12.0L);
    KtsSetProperty(kKtsPropertyTimeFactor, h, c.time);
    KtsSetProperty(kKtsPropertyPitchFactor, h, from);
    KtsReset(true, h);
    // A second at the old pitch, then the change at output frame F.
    const long frameF = 44100;
    pull(h, frameF, nullptr);
    const long settle = KtsSettleFrames(c.lambda, 44100, to);
    ASSERT_GT(settle, 0);
    const long leadIn = static_cast<long>(std::lround(c.leadIn * static_cast<double>(settle)));
    KtsSetProperty(kKtsPropertyPitchFactor, h, to);
    source.position = static_cast<long>(std::llround(static_cast<double>(frameF - leadIn) / static_cast<double>(c.time)));
    KtsReset(false, h);
    pull(h, leadIn, nullptr);
    std::vector<float> y;
    pull(h, 8192, &y);
    KtsDestroy(h);
    ASSERT_EQ(y.size(), 8192u);

    // The first 50 ms from F: the old pitch's share, the new pitch itself, and the level against
    // that of the steady tone after it.
    const long n = 2205;
    const double oldHz = kTone * static_cast<double>(from);
    const double newHz = kTone * static_cast<double>(to);
    const double residueDb = 10.0 * std::log10(powerAt(y, 0, n, oldHz) / powerAt(y, 0, n, newHz));
    const double found = ktstest::peakFrequency(y, 0, n, newHz);
    const double cents = 1200.0 * std::log2(found / newHz);
    double dipDb = 0;
    for (long at = 0; at + 441 <= n; at += 441)
        dipDb = std::min(dipDb, 20.0 * std::log10(ktstest::rms(y, at, at + 441) / ktstest::rms(y, 4096, 8192)));
    const std::string what = std::string(c.name) + ": the old pitch at " + std::to_string(residueDb)
        + " dB of the new, the new off by " + std::to_string(cents) + " cent, the level down by "
        + std::to_string(-dipDb) + " dB at most (settle " + std::to_string(settle) + " frames, lead-in "
        + std::to_string(leadIn) + ")";
    if (c.clean) {
        EXPECT_LT(residueDb, -40.0) << what;
        EXPECT_LT(std::fabs(cents), 1.0) << what;
        EXPECT_GT(dipDb, -1.0) << what;
    } else {
        // With too short a lead-in the frames made before the reset still sound (at the old pitch,
        // or resampled to the new one but from the wrong time), or the fade into the restarted
        // vocoder is still under way and leaves a hole: the fault the settle length exists for,
        // seen by this fixture.
        EXPECT_TRUE(residueDb > -20.0 || std::fabs(cents) > 1.0 || dipDb < -3.0) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, KtsSettle,
    ::testing::Values(Case {"HQ up 5", kKtsLambdaPreview, 1.0L, 0, 5, 1.0, true},
        Case {"HQ from +1 to +2", kKtsLambdaPreview, 1.0L, 1, 2, 1.0, true},
        Case {"HQ down 7 from +2", kKtsLambdaPreview, 1.0L, 2, -7, 1.0, true},
        Case {"HQ an octave down, tempo 80 %", kKtsLambdaPreview, 1.25L, 0, -12, 1.0, true},
        Case {"HQ an octave and a fifth down", kKtsLambdaPreview, 1.0L, 0, -19, 1.0, true},
        Case {"EHQ up 5", kKtsLambda3, 1.0L, 0, 5, 1.0, true},
        Case {"EHQ down 7 from +2, tempo 125 %", kKtsLambda3, 0.8L, 2, -7, 1.0, true},
        Case {"EHQ from +2 an octave down", kKtsLambda3, 1.0L, 2, -10, 1.0, true},
        Case {"HQ from +1 to +2, no lead-in", kKtsLambdaPreview, 1.0L, 1, 2, 0.0, false},
        Case {"EHQ down 7 from +2, no lead-in", kKtsLambda3, 1.0L, 2, -7, 0.0, false},
        Case {"HQ an octave and a fifth down, lead-in as at pitch 1", kKtsLambdaPreview, 1.0L, 0, -19, 0.334, false}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string s;
        for (const char* p = info.param.name; *p; ++p)
            s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return s;
    });

// The settle length follows the layout's longest frame, the rate and a lowered pitch, and refuses
// what the engine refuses.
TEST(KtsSettleFrames, FollowsTheFrameTheRateAndALoweredPitch)
{
    const long hq = KtsSettleFrames(kKtsLambdaPreview, 44100, 1);
    EXPECT_GT(hq, 4096); // at least the longest frame
    EXPECT_LT(hq, 3 * 4096);
    EXPECT_EQ(KtsSettleFrames(kKtsLambdaPreview, 48000, 1), hq); // 4096 frames at 48 kHz as well
    EXPECT_GT(KtsSettleFrames(kKtsLambdaPreview, 96000, 1), hq);
    EXPECT_LT(KtsSettleFrames(kKtsLambdaPreview, 22050, 1), hq);
    EXPECT_LT(KtsSettleFrames(kKtsLambda1, 44100, 1), hq); // the 2048-frame layout
    EXPECT_EQ(KtsSettleFrames(kKtsLambdaPreview, 44100, 4), hq);
    EXPECT_NEAR(static_cast<double>(KtsSettleFrames(kKtsLambdaPreview, 44100, 0.5L)), 2.0 * hq, 1.0);
    EXPECT_NEAR(static_cast<double>(KtsSettleFrames(kKtsLambdaPreview, 44100, 0.01L)), 10.0 * hq, 1.0);
    EXPECT_EQ(KtsSettleFrames(kKtsLambdaPreview, 7999, 1), 0);
    EXPECT_EQ(KtsSettleFrames(kKtsLambdaPreview, 96001, 1), 0);
    EXPECT_EQ(KtsSettleFrames(kKtsLambdaPreview, NAN, 1), 0);
    EXPECT_EQ(KtsSettleFrames(kKtsLambdaPreview, 44100, NAN), 0);
}
