// SPDX-License-Identifier: GPL-3.0-or-later
// Where stretched sound lands in time: every layout puts input frame t at output frame
// t x time factor (plus the documented 16 frames), a song cut off at its end ends on time, and a
// short delivery that is not the end is not taken for one.

#include "kts/kts.h"
#include "ktstestsignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

using ktstest::kRate;
using ktstest::Output;
using ktstest::Source;

namespace {

constexpr double kDelayMs = 16.0 / kRate * 1000.0;

struct Setting
{
    long lambda;
    double time;
    double pitch;
};

std::string name(const Setting& s)
{
    std::string n = s.lambda == kKtsLambdaPreview ? "HQ" : (s.lambda == kKtsLambda3 ? "EHQ" : "L" + std::to_string(s.lambda));
    return n + "_time_" + std::to_string(static_cast<int>(std::lround(s.time * 100))) + "_pitch_"
        + std::to_string(static_cast<int>(std::lround(s.pitch * 100)));
}

[[maybe_unused]] void PrintTo(const Setting& s, std::ostream* os)
{
    *os << name(s);
}

Output stretch(Source& src, const Setting& s)
{
    void* h = KtsCreate(s.lambda, kKtsQualityBest, 2, static_cast<float>(kRate), Source::read, &src);
    EXPECT_NE(h, nullptr);
    if (!h)
        return {};
    KtsSetProperty(kKtsPropertyTimeFactor, h, s.time);
    KtsSetProperty(kKtsPropertyPitchFactor, h, s.pitch);
    Output o = ktstest::pullAll(h, 1024, static_cast<long>(12 * kRate));
    KtsDestroy(h);
    return o;
}

// Last frame above `level`, -1 if none.
long lastAbove(const std::vector<float>& x, float level)
{
    for (long i = static_cast<long>(x.size()) - 1; i >= 0; --i)
        if (std::fabs(x[static_cast<size_t>(i)]) > level)
            return i;
    return -1;
}

const Setting kSettings[] = {{kKtsLambdaPreview, 0.5, 1}, {kKtsLambdaPreview, 0.8, 1}, {kKtsLambdaPreview, 1.25, 1},
    {kKtsLambdaPreview, 2.0, 1}, {kKtsLambdaPreview, 0.8, 1.5}, {kKtsLambdaPreview, 1.25, 0.75},
    {kKtsLambda1, 0.5, 1}, {kKtsLambda1, 2.0, 1}, {kKtsLambda3, 0.5, 1}, {kKtsLambda3, 0.8, 1},
    {kKtsLambda3, 1.25, 1}, {kKtsLambda3, 2.0, 1}, {kKtsLambda3, 0.8, 1.5}};

class KtsTiming : public ::testing::TestWithParam<Setting>
{
};

// Three 440 Hz bursts (Gaussian envelopes, 40 ms) at 1, 2 and 3 s: the energy centre of each in
// the output lies within 6 ms of its input time x the time factor. HQ's frames once sounded
// 24 ms late at time factor 0.5 and 43 ms early at 2 (7 ms late at 0.8).
TEST_P(KtsTiming, BurstsLandWhereTheTimeFactorPutsThem)
{
    const Setting s = GetParam();
    Source src;
    src.sample = [](long i, int ch) {
        const double t = static_cast<double>(i) / kRate;
        double e = 0;
        for (double c : {1.0, 2.0, 3.0})
            e += std::exp(-0.5 * (t - c) * (t - c) / (0.04 * 0.04));
        return static_cast<float>(0.25 * e * std::sin(2 * M_PI * (ch ? 660.0 : 440.0) * t));
    };
    src.length = static_cast<long>(4 * kRate);
    const Output o = stretch(src, s);
    for (double c : {1.0, 2.0, 3.0}) {
        const double ideal = c * s.time;
        const long from = std::max(0L, static_cast<long>((ideal - 0.3) * kRate));
        const long to = std::min(static_cast<long>(o.left.size()), static_cast<long>((ideal + 0.3) * kRate));
        double m0 = 0, m1 = 0;
        for (long i = from; i < to; ++i) {
            const double e = static_cast<double>(o.left[static_cast<size_t>(i)]) * o.left[static_cast<size_t>(i)];
            m0 += e;
            m1 += e * static_cast<double>(i);
        }
        ASSERT_GT(m0, 0.0) << name(s) << ": no sound near " << ideal << " s";
        const double offMs = (m1 / m0 / kRate - ideal) * 1000.0 - kDelayMs;
        EXPECT_LE(std::fabs(offMs), 6.0) << name(s) << ": the burst at " << c << " s sounds " << offMs
                                         << " ms off its place";
    }
}

// A tone cut off at the end of a 2 s song: the stretched song goes silent (below -28 dB of the
// tone, the level a listener's meter shows as the end) within 3 ms of 2 s x the time factor.
// The frames overlapping the end made it ring on for 25 ms at time factor 0.8 in HQ (and up to
// 79 ms with the pitch lowered); ending it early would cut the song short.
TEST_P(KtsTiming, ASongCutOffAtItsEndEndsOnTime)
{
    const Setting s = GetParam();
    Source src;
    src.sample = ktstest::sine(440.0, 0.25);
    src.length = static_cast<long>(2 * kRate);
    const Output o = stretch(src, s);
    const long last = lastAbove(o.left, 0.01f);
    ASSERT_GE(last, 0) << name(s);
    const double endMs = (static_cast<double>(last + 1) / kRate - 2.0 * s.time) * 1000.0 - kDelayMs;
    EXPECT_LE(std::fabs(endMs), 3.0) << name(s) << ": the song ends " << endMs << " ms off its stretched length";
    // Up to the end the tone is whole: no frame of the last 100 ms before it is faded.
    const long idealEnd = static_cast<long>(2.0 * s.time * kRate);
    const double level = ktstest::rms(o.left, idealEnd - static_cast<long>(0.15 * kRate), idealEnd - static_cast<long>(0.1 * kRate));
    EXPECT_NEAR(20 * std::log10(level / (0.25 / std::sqrt(2.0))), 0.0, 1.5) << name(s);
}

INSTANTIATE_TEST_SUITE_P(Settings, KtsTiming, ::testing::ValuesIn(kSettings),
    [](const ::testing::TestParamInfo<Setting>& info) { return name(info.param); });

// The stretch changed mid-stream (no reset) at output frame 44100: input frame t after it sounds
// at 1 s + (t - 1 s / first) x second. Leaving the unchanged input for the vocoder once went on
// reading where the unchanged input was and put the rest of the song 15 ms late at 125 %.
TEST(KtsTimingChange, BurstsAfterAChangeLandWhereTheTempoHistoryPutsThem)
{
    struct Case
    {
        long lambda;
        double first, second;
    };
    for (const Case c : {Case {kKtsLambdaPreview, 1.0, 0.8}, Case {kKtsLambdaPreview, 1.25, 0.8},
             Case {kKtsLambdaPreview, 0.8, 1.25}, Case {kKtsLambdaPreview, 0.8, 1.0}, Case {kKtsLambda3, 1.0, 0.8},
             Case {kKtsLambda3, 1.25, 0.8}}) {
        const std::string what = std::to_string(c.lambda) + " from " + std::to_string(c.first) + " to "
            + std::to_string(c.second);
        Source src;
        src.sample = [](long i, int ch) {
            const double t = static_cast<double>(i) / kRate;
            double e = 0;
            for (double centre : {2.5, 3.5})
                e += std::exp(-0.5 * (t - centre) * (t - centre) / (0.04 * 0.04));
            return static_cast<float>(0.25 * e * std::sin(2 * M_PI * (ch ? 660.0 : 440.0) * t));
        };
        src.length = static_cast<long>(5 * kRate);
        void* h = KtsCreate(c.lambda, kKtsQualityBest, 2, static_cast<float>(kRate), Source::read, &src);
        ASSERT_NE(h, nullptr);
        KtsSetProperty(kKtsPropertyTimeFactor, h, c.first);
        std::vector<float> y;
        std::vector<float> l(441), r(441);
        float* out[2] = {l.data(), r.data()};
        for (int k = 0; k < 100; ++k) {
            ASSERT_EQ(KtsProcess(out, 441, h), 441);
            y.insert(y.end(), l.begin(), l.end());
        }
        KtsSetProperty(kKtsPropertyTimeFactor, h, c.second);
        const Output rest = ktstest::pullAll(h, 1024, static_cast<long>(8 * kRate));
        KtsDestroy(h);
        y.insert(y.end(), rest.left.begin(), rest.left.end());
        for (double centre : {2.5, 3.5}) {
            const double ideal = 1.0 + (centre - 1.0 / c.first) * c.second;
            const long from = static_cast<long>((ideal - 0.3) * kRate);
            const long to = std::min(static_cast<long>(y.size()), static_cast<long>((ideal + 0.3) * kRate));
            double m0 = 0, m1 = 0;
            for (long i = from; i < to; ++i) {
                const double e = static_cast<double>(y[static_cast<size_t>(i)]) * y[static_cast<size_t>(i)];
                m0 += e;
                m1 += e * static_cast<double>(i);
            }
            ASSERT_GT(m0, 0.0) << what;
            const double offMs = (m1 / m0 / kRate - ideal) * 1000.0 - kDelayMs;
            EXPECT_LE(std::fabs(offMs), 6.0) << what << ": the burst at " << centre << " s sounds " << offMs
                                             << " ms off its place";
        }
    }
}

// A source that delivers fewer frames than asked once, early, and then goes on: the frames it
// left out are silence in the stream, not its end. A stretcher that took it for the end would
// fall silent for good (or end the song there).
struct GapSource
{
    long length = static_cast<long>(3 * kRate);
    long position = 0; // stream frames handed out (the gap counts)
    long gapAt = -1;   // stream frame where the short delivery stopped
    long gapLength = 0;
    bool gapped = false;

    static long read(float** ch, long n, void* ud)
    {
        auto* s = static_cast<GapSource*>(ud);
        if (s->position >= s->length)
            return 0;
        long k = std::min(n, s->length - s->position);
        if (!s->gapped && s->position > static_cast<long>(kRate / 2)) {
            s->gapped = true;
            k = std::min(k, 1000L);
            s->gapAt = s->position + k;
            s->gapLength = n - k;
        }
        for (long i = 0; i < k; ++i)
            for (int c = 0; c < 2; ++c)
                ch[c][i] = static_cast<float>(0.25 * std::sin(2 * M_PI * 440.0 * static_cast<double>(s->position + i) / kRate));
        s->position += n; // the left-out frames are stream frames too
        return k;
    }
};

TEST(KtsTimingGap, AShortDeliveryThatIsNotTheEndKeepsTheSongGoing)
{
    for (long lambda : {static_cast<long>(kKtsLambdaPreview), static_cast<long>(kKtsLambda3)}) {
        for (double time : {0.8, 1.25}) {
            GapSource src;
            void* h = KtsCreate(lambda, kKtsQualityBest, 2, static_cast<float>(kRate), GapSource::read, &src);
            ASSERT_NE(h, nullptr);
            KtsSetProperty(kKtsPropertyTimeFactor, h, time);
            const Output o = ktstest::pullAll(h, 1024, static_cast<long>(10 * kRate));
            KtsDestroy(h);
            ASSERT_TRUE(src.gapped);
            ASSERT_GT(src.gapLength, 0);
            // Sound again after the gap, and to the end of the stream (its stretched length).
            const long afterGap = static_cast<long>((static_cast<double>(src.gapAt + src.gapLength) + 0.1 * kRate) * time);
            const long last = lastAbove(o.left, 0.01f);
            const double endMs = (static_cast<double>(last + 1) / kRate - 3.0 * time) * 1000.0 - kDelayMs;
            EXPECT_LE(std::fabs(endMs), 3.0) << lambda << " time " << time << ": ends " << endMs << " ms off";
            ASSERT_LT(afterGap + 4410, static_cast<long>(o.left.size()));
            EXPECT_GT(ktstest::rms(o.left, afterGap, afterGap + 4410), 0.1)
                << lambda << " time " << time << ": silent after the gap at " << src.gapAt;
        }
    }
}

} // namespace
