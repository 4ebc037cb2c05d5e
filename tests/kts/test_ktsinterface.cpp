// SPDX-License-Identifier: GPL-3.0-or-later
// The C interface: creation limits, results and texts, null handles, the settings print, the
// processing-call contract and the CPU meter.

#include "kts/kts.h"
#include "creationlimits.h"
#include "ktstestsignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using ktstest::Source;

namespace {
long quietRead(float**, long n, void*)
{
    return n;
}
long quietInterleaved(float*, long n, void*)
{
    return n;
}
} // namespace

TEST(KtsInterface, TextsVersionAndFreeFunctions)
{
    struct Case
    {
        long code;
        const char* text;
    };
    for (const Case c : {Case {0, "No error"}, Case {-1, "Parameter error"}, Case {-2, "Unknown error"},
             Case {-3, "Invalid callback error"}, Case {-4, "Cache error"}, Case {-5, "Not initialized error"},
             Case {-6, "Attempting to initialize multiple times error"}, Case {-7, "Feature not supported error"},
             Case {-108, "Cannot allocate error"}, Case {5, "Unknown error"}}) {
        EXPECT_STREQ(KtsErrorToString(c.code), c.text) << c.code;
    }
    EXPECT_STREQ(KtsVersion(), "1.0.0 [1501010000]");
    EXPECT_EQ(KtsValidateStretchFactor(0.05L), 0.1L);
    EXPECT_EQ(KtsValidateStretchFactor(12), 10);
    EXPECT_EQ(KtsValidateStretchFactor(1.5L), 1.5L);
    EXPECT_EQ(KtsSetTuningTable(nullptr, 0, 1), -7);
    EXPECT_EQ(KtsSetTuningTable(nullptr, 0, 0), 0);
    testing::internal::CaptureStdout();
    KtsSetProcessingBeganCallback(nullptr, nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "!!! KTS ERROR: KtsSetProcessingBeganCallback not supported in this version\n");
    KtsStartClock();
    const long double t = KtsClockTimeSeconds();
    EXPECT_GE(t, 0);
    EXPECT_LT(t, 5);
}

TEST(KtsInterface, CreationLimits)
{
    for (const ktslimits::CreationCase& c : ktslimits::kCreationCases) {
        testing::internal::CaptureStdout();
        void* h = KtsCreate(kKtsLambda3, kKtsQualityBest, c.channels, c.rate, quietRead, nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name;
        EXPECT_EQ(h != nullptr, c.message[0] == '\0') << c.name;
        KtsDestroy(h);
    }
    // A missing callback is refused with its message, and the process goes on.
    testing::internal::CaptureStdout();
    EXPECT_EQ(KtsCreate(kKtsLambda3, kKtsQualityBest, 2, 44100, nullptr, nullptr), nullptr);
    EXPECT_EQ(KtsCreateInterleaved(kKtsLambda3, kKtsQualityBest, 2, 44100, nullptr, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nCan't set channel callback\n\nCan't set channel callback\n");
}

TEST(KtsInterface, NullHandleAndBadArguments)
{
    float buf[16] = {};
    float* out[2] = {buf, buf};
    EXPECT_EQ(KtsSetProperty(kKtsPropertyTimeFactor, nullptr, 2), 0);
    EXPECT_EQ(KtsGetProperty(kKtsPropertyTimeFactor, nullptr), 0);
    EXPECT_EQ(KtsProcess(out, 16, nullptr), 0);
    EXPECT_EQ(KtsProcessInterleaved(buf, 8, nullptr), 0);
    EXPECT_EQ(KtsGetInputBufferSizeInFrames(nullptr), 0);
    EXPECT_EQ(KtsPeakCpuUsagePercent(nullptr), 0.0f);
    KtsReset(true, nullptr);
    KtsPrintSettings(nullptr);
    KtsDestroy(nullptr);

    void* h = KtsCreate(kKtsLambdaPreview, kKtsQualityBest, 2, 44100, quietRead, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(KtsProcess(out, 0, h), -1);
    EXPECT_EQ(KtsProcess(out, -5, h), -1);
    EXPECT_EQ(KtsProcess(nullptr, 16, h), -1);
    EXPECT_EQ(KtsPeakCpuUsagePercent(h), 0.0f); // no load from refused calls (no division by zero)
    EXPECT_EQ(KtsGetInputBufferSizeInFrames(h), 455);
    // Raised before the input starts, the key is applied to the input on its way in: a block
    // then takes 455 of the caller's frames (lowered, 455 / pitch).
    KtsSetProperty(kKtsPropertyPitchFactor, h, 2);
    EXPECT_EQ(KtsGetInputBufferSizeInFrames(h), 455);
    KtsSetProperty(kKtsPropertyPitchFactor, h, 0.5);
    EXPECT_EQ(KtsGetInputBufferSizeInFrames(h), 910);
    KtsSetProperty(kKtsPropertyPitchFactor, h, 2);
    EXPECT_EQ(KtsSetProperty(kKtsPropertyPitchFactor, h, NAN), -1);
    EXPECT_EQ(KtsGetProperty(kKtsPropertyPitchFactor, h), 2);
    KtsDestroy(h);
}

TEST(KtsInterface, SettingsPrint)
{
    void* h = KtsCreate(kKtsLambdaPreview, kKtsQualityBest, 2, 44100, quietRead, nullptr);
    KtsSetProperty(kKtsPropertyTimeFactor, h, 1.25L);
    testing::internal::CaptureStdout();
    KtsPrintSettings(h);
    const std::string rule(83, '-');
    const std::string want = "\n\nPrinting KTS Settings:\n" + rule
        + "\n"
          "KTS Version:\t1.0.0 [1501010000]\n"
          "Compiled on:\tFeb 19 2015\n\n"
          "Sample rate:\t44100.000000 Hz\n"
          "No. of channels:\t2\n\n"
          "Lambda:\tkKtsLambdaPreview\n"
          "Quality:\tkKtsQualityBest\n\n"
          "kKtsPropertyPitchFactor: 1.000000\n"
          "kKtsPropertyTimeFactor: 1.250000\n"
          "kKtsPropertyFormantFactor: 1.000000\n"
          "kKtsPropertyCompactSupport: NO\n"
          "kKtsPropertyCacheGranularity: 4096\n"
          "kKtsPropertyCacheMaxSizeFrames: 65536\n"
          "kKtsPropertyUseConstantCpuPitchShift: NO\n"
          "kKtsPropertyDoPitchCorrection: NO\n"
          "kKtsPropertyOutputGainDb: 0.000000 dB\n"
          "kKtsPropertyPitchCorrectionBasicTuningHz: 440.000000\n"
          "kKtsPropertyPitchCorrectionSlurTime: 0.000000\n"
          "kKtsPropertyPitchCorrectionDoFormantCorrection: NO\n"
        + rule + "\n\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), want);
    KtsDestroy(h);

    h = KtsCreate(1234, 777, 1, 22050, quietRead, nullptr);
    testing::internal::CaptureStdout();
    KtsPrintSettings(h);
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_NE(text.find("Lambda:\tkKtsLambdaUndefined\nQuality:\tkKtsQualityUndefined\n"), std::string::npos);
    EXPECT_NE(text.find("kKtsPropertyCompactSupport: YES\n"), std::string::npos);
    EXPECT_NE(text.find("kKtsPropertyCacheMaxSizeFrames: 32768\n"), std::string::npos);
    KtsDestroy(h);
}

// The wrong processing form warns once per handle and still works through the creation's callback.
TEST(KtsInterface, FormMismatchWarnsOnce)
{
    void* h = KtsCreateInterleaved(kKtsLambda3, kKtsQualityBest, 2, 44100, quietInterleaved, nullptr);
    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    testing::internal::CaptureStdout();
    EXPECT_EQ(KtsProcess(out, 512, h), 512);
    EXPECT_EQ(KtsProcess(out, 512, h), 512);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "!!! KTS WARNING: KTS is set up for interleaved data in constructor but is getting separate channels. "
        "Make sure your KtsCreate###() call matches KtsProcess###()!\n");
    KtsDestroy(h);
}

// The interleaved form produces the planar form's samples.
TEST(KtsInterface, InterleavedMatchesPlanar)
{
    struct Inter
    {
        long position = 0;
        static long read(float* buf, long n, void* ud)
        {
            auto* s = static_cast<Inter*>(ud);
            for (long i = 0; i < n; ++i) {
                buf[2 * i] = ktstest::noiseAt(s->position + i, 0);
                buf[2 * i + 1] = ktstest::noiseAt(s->position + i, 1);
            }
            s->position += n;
            return n;
        }
    } inter;
    Source planar;
    planar.sample = [](long i, int ch) { return ktstest::noiseAt(i, ch); };
    planar.length = 1L << 30;
    for (long lambda : {kKtsLambdaPreview, kKtsLambda3}) {
        inter.position = 0;
        planar.position = 0;
        void* a = KtsCreate(lambda, kKtsQualityBest, 2, 44100, Source::read, &planar);
        void* b = KtsCreateInterleaved(lambda, kKtsQualityBest, 2, 44100, Inter::read, &inter);
        for (void* h : {a, b}) {
            KtsSetProperty(kKtsPropertyTimeFactor, h, 1.3L);
            KtsSetProperty(kKtsPropertyPitchFactor, h, 0.8L);
        }
        std::vector<float> l(3000), r(3000), x(6000);
        float* out[2] = {l.data(), r.data()};
        for (int call = 0; call < 3; ++call) {
            ASSERT_EQ(KtsProcess(out, 3000, a), 3000);
            ASSERT_EQ(KtsProcessInterleaved(x.data(), 3000, b), 3000);
            for (long i = 0; i < 3000; ++i) {
                ASSERT_EQ(x[2 * i], l[i]) << lambda << " " << i;
                ASSERT_EQ(x[2 * i + 1], r[i]) << lambda << " " << i;
            }
        }
        KtsDestroy(a);
        KtsDestroy(b);
    }
}

TEST(KtsInterface, PeakCpuMeter)
{
    // The meter relates each call's wall time to the audio it made. A read that sleeps makes
    // one call far slower than real time; the next read of the peak covers only the calls since
    // the previous read. The quick call is timed from outside: should a loaded machine stall it
    // for as long as the slow one, the run says nothing about the restart and is made again with
    // a longer sleep.
    struct Slow
    {
        int sleepMs;
        static long read(float**, long n, void* ud)
        {
            auto* s = static_cast<Slow*>(ud);
            if (s->sleepMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(s->sleepMs));
            s->sleepMs = 0;
            return n;
        }
    };
    using clock = std::chrono::steady_clock;
    for (int sleepMs = 300;; sleepMs *= 4) {
        Slow slow {sleepMs};
        void* h = KtsCreate(kKtsLambdaPreview, kKtsQualityBest, 2, 44100, Slow::read, &slow);
        ASSERT_NE(h, nullptr);
        std::vector<float> l(4410), r(4410);
        float* out[2] = {l.data(), r.data()};
        KtsProcess(out, 4410, h); // at least sleepMs for 100 ms of audio
        KtsProcess(out, 4410, h);
        const float first = KtsPeakCpuUsagePercent(h);
        const clock::time_point start = clock::now();
        KtsProcess(out, 4410, h);
        const double quick = std::chrono::duration<double>(clock::now() - start).count() * 100.0 / 0.1;
        const float second = KtsPeakCpuUsagePercent(h); // the peak starts anew after each read
        KtsDestroy(h);
        EXPECT_GE(first, float(sleepMs)) << "a call that slept " << sleepMs << " ms for 100 ms of audio";
        if (quick < first / 2 || sleepMs >= 4800) {
            EXPECT_LT(second, first) << "the quick call took " << quick << " % of real time";
            break;
        }
    }
}

// Every accepted rate, layout and quality processes extreme factors within its buffers (the
// sanitizer build checks every access).
TEST(KtsInterface, EveryRateAndLayoutProcesses)
{
    struct Case
    {
        long lambda, quality;
    };
    for (float rate : {8000.0f, 22050.0f, 96000.0f}) {
        for (const Case c : {Case {kKtsLambdaPreview, kKtsQualityBest}, Case {kKtsLambda1, kKtsQualityPreview},
                 Case {kKtsLambda3, kKtsQualityBest}, Case {kKtsLambda5, kKtsQualityGood}}) {
            Source src;
            src.sample = [](long i, int ch) { return ktstest::noiseAt(i, ch); };
            src.length = 1L << 30;
            void* h = KtsCreate(c.lambda, c.quality, 2, rate, Source::read, &src);
            ASSERT_NE(h, nullptr) << rate << " " << c.lambda;
            KtsSetProperty(kKtsPropertyFormantFactor, h, 0.7L);
            std::vector<float> l(3000), r(3000);
            float* out[2] = {l.data(), r.data()};
            for (long double pitch : {0.1L, 10.0L}) {
                KtsSetProperty(kKtsPropertyPitchFactor, h, pitch);
                KtsSetProperty(kKtsPropertyTimeFactor, h, 1.0L / pitch);
                EXPECT_EQ(KtsProcess(out, 3000, h), 3000) << rate << " " << c.lambda;
            }
            KtsDestroy(h);
        }
    }
}

// The factors at the ends of their ranges, one end in force at a clearing reset and the other
// set while processing, in every layout (the program's two at the best quality, the others at the
// preview quality, whose blocks are the longest), with one and two channels. A pitch raised at a
// reset is applied to the input as it is read and stays so until the next reset, so a pitch
// lowered afterwards makes blocks of input ratio / pitch (up to 100) times their length. Every
// call keeps to its buffers (the sanitizer build checks every access) and hands out what was
// asked for, finite numbers.
TEST(KtsInterface, ExtremeFactorsMetAfterAResetStayInsideTheBuffers)
{
    struct Walk
    {
        long channels;
        long position;
    };
    const auto read = [](float** ch, long n, void* ud) -> long {
        auto* w = static_cast<Walk*>(ud);
        for (long c = 0; c < w->channels; ++c)
            for (long i = 0; i < n; ++i)
                ch[c][i] = 0.5f * ktstest::noiseAt(w->position + i, static_cast<int>(c));
        w->position += n;
        return n;
    };
    const long kRequest = 1024;
    const long kIds[] = {kKtsPropertyPitchFactor, kKtsPropertyTimeFactor, kKtsPropertyFormantFactor};
    std::vector<float> l(kRequest), r(kRequest);
    float* out[2] = {l.data(), r.data()};
    for (long lambda = kKtsLambdaPreview; lambda <= kKtsLambda5; ++lambda) {
        const long quality
            = lambda == kKtsLambdaPreview || lambda == kKtsLambda3 ? kKtsQualityBest : kKtsQualityPreview;
        for (long channels : {1L, 2L}) {
            Walk w {channels, 0};
            void* h = KtsCreate(lambda, quality, channels, static_cast<float>(ktstest::kRate), read, &w);
            ASSERT_NE(h, nullptr) << lambda << "/" << quality;
            // No read-ahead: at pitch 10 every frame the cache holds is resampled from ten.
            KtsSetProperty(kKtsPropertyCacheGranularity, h, 0);
            for (long id : kIds) {
                for (const long double from : {10.0L, 0.1L}) {
                    const long double to = 1.0L / from;
                    const std::string what = std::to_string(lambda) + "/" + std::to_string(quality) + ", "
                        + std::to_string(channels) + " channel(s), property " + std::to_string(id) + " "
                        + std::to_string(static_cast<double>(from)) + " -> " + std::to_string(static_cast<double>(to));
                    for (long other : kIds)
                        KtsSetProperty(other, h, 1.0L);
                    KtsSetProperty(id, h, from);
                    KtsReset(true, h);
                    long bad = 0;
                    // Past the first blocks at the one end, then a few blocks at the other.
                    for (int call = 0; call < 6; ++call) {
                        if (call == 2)
                            KtsSetProperty(id, h, to);
                        ASSERT_EQ(KtsProcess(out, kRequest, h), kRequest) << what << ", call " << call;
                        for (long c = 0; c < channels; ++c)
                            for (long i = 0; i < kRequest; ++i)
                                bad += std::isfinite(out[c][i]) ? 0 : 1;
                    }
                    EXPECT_EQ(bad, 0) << what << ": samples that are not finite numbers";
                }
            }
            KtsDestroy(h);
        }
    }
}
