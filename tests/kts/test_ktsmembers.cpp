// SPDX-License-Identifier: GPL-3.0-or-later
// The smaller members of the interface, handle, engine and FFT layer: the block-start notification,
// the handle's parameter check and its unsupported interleaved-float entry, the internal error
// texts, the 0.5 .. 4 clamp, the linear pitch change with its carried fraction, the Welch table,
// and the FFT object's set-up and buffer management.

#include "kts/kts.h"
#include "kts/ktsengine.h"
#include "kts/ktsfftfrontend.h"
#include "kts/ktshandle.h"
#include "ktstestsignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

long zeros(float**, long n, void*)
{
    return n;
}

struct BlockLog
{
    std::vector<int64_t> positions;
    std::vector<int64_t> remainders;
    static void note(int64_t position, void* ud, int64_t remainder)
    {
        auto* log = static_cast<BlockLog*>(ud);
        log->positions.push_back(position);
        log->remainders.push_back(remainder);
    }
};

// Captures what a call prints on standard output.
template<class F> std::string captureStdout(F f)
{
    std::fflush(stdout);
    char name[] = "/tmp/ktsmembersXXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
        return "<no temporary file>";
    const int saved = dup(1);
    dup2(fd, 1);
    f();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char buf[512];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    close(fd);
    unlink(name);
    return text;
}

} // namespace

// Every block of the planar form starts with one notification carrying the bands' mean read
// position (with offsets) and the remainder of that mean; the interleaved form sends none; a
// null callback stops them.
TEST(KtsMembers, BlockStartNotification)
{
    struct Case
    {
        long lambda;
        long bands;
        long blockFrames; // per block at factors 1/1
    };
    for (const Case c : {Case {kKtsLambdaPreview, 1, 455}, Case {kKtsLambda3, 4, 684}}) {
        ktstest::Source source;
        source.sample = ktstest::sine(440.0);
        source.length = 1L << 22;
        KtsHandle handle(c.lambda, kKtsQualityBest, 2, 44100, ktstest::Source::read, nullptr, &source);
        ASSERT_EQ(handle.constructionResult(), 0);
        EXPECT_EQ(handle.engine()->blockCallback(), nullptr) << "no notification after set-up";
        BlockLog log;
        handle.setBlockCallback(&BlockLog::note, &log);
        std::vector<float> l(4096), r(4096);
        float* out[2] = {l.data(), r.data()};
        ASSERT_EQ(handle.process(out, 4096), 4096);
        // 4096 frames take ceil(4096 / B) blocks, each announced once before it is made.
        const size_t expected = static_cast<size_t>((4096 + c.blockFrames - 1) / c.blockFrames);
        ASSERT_EQ(log.positions.size(), expected) << c.lambda;
        // At factors 1/1 the offsets are 0 and every band advances by B per block.
        for (size_t k = 0; k < log.positions.size(); ++k) {
            EXPECT_EQ(log.positions[k], static_cast<int64_t>(k) * c.blockFrames) << c.lambda << " block " << k;
            EXPECT_EQ(log.remainders[k], 0) << c.lambda << " block " << k;
        }
        std::vector<float> inter(2 * 4096);
        const size_t before = log.positions.size();
        ASSERT_GT(handle.processInterleaved(inter.data(), 4096), 0);
        EXPECT_EQ(log.positions.size(), before) << "the interleaved form announces no blocks";
        handle.setBlockCallback(nullptr, nullptr);
        ASSERT_EQ(handle.process(out, 4096), 4096);
        EXPECT_EQ(log.positions.size(), before);
    }
}

// The mean position is an integer division: with offsets that do not divide evenly the remainder
// comes along. At a time factor of 2 the compact four-band offsets are -1453, -1453, -726, -363
// (sum -3995).
TEST(KtsMembers, BlockStartRemainder)
{
    auto engine = std::make_unique<KtsEngine>(kKtsLambda3, kKtsQualityBetter, 2, 44100.0f, 6.0f, zeros, nullptr);
    ASSERT_EQ(engine->initResult(), 0);
    engine->setProperty(kKtsPropertyTimeFactor, 2.0L);
    BlockLog log;
    engine->setBlockCallback(&BlockLog::note, &log);
    std::vector<float> l(16), r(16);
    float* out[2] = {l.data(), r.data()};
    ASSERT_EQ(engine->process(out, 16, nullptr), 16);
    ASSERT_EQ(log.positions.size(), 1u);
    EXPECT_EQ(log.positions[0], -3995 / 4);
    EXPECT_EQ(log.remainders[0], -3995 % 4);
}

// The parameter check records the arguments and applies the creation's checks with their
// messages, without building an engine.
TEST(KtsMembers, HandleParameterCheck)
{
    KtsHandle handle(kKtsLambda3, kKtsQualityBest, 2, 44100, zeros, nullptr, nullptr);
    ASSERT_EQ(handle.constructionResult(), 0);
    struct Case
    {
        long channels;
        float rate;
        long result;
        const char* message;
    };
    const Case cases[] = {
        {2, 44100.0f, 0, ""},
        {1, 8000.0f, 0, ""},
        {2, 96000.0f, 0, ""},
        {2, 7999.5f, -1, "!!! KTS ERROR: Sample rate outside supported range\n"},
        {2, 96000.5f, -1, "!!! KTS ERROR: Sample rate outside supported range\n"},
        {2, std::numeric_limits<float>::quiet_NaN(), -1, "!!! KTS ERROR: Sample rate outside supported range\n"},
        {3, 44100.0f, -1, "!!! KTS ERROR: Number of channels outside supported range\n"},
        {0, 44100.0f, -1, "!!! KTS ERROR: Number of channels outside supported range\n"},
    };
    KtsEngine* const engine = handle.engine();
    for (const Case& c : cases) {
        long result = 99;
        const std::string printed
            = captureStdout([&] { result = handle.checkParameters(kKtsLambda1, kKtsQualityGood, c.channels, c.rate); });
        EXPECT_EQ(result, c.result) << c.channels << " channels at " << c.rate;
        EXPECT_EQ(printed, c.message) << c.channels << " channels at " << c.rate;
        EXPECT_EQ(handle.engine(), engine) << "the check builds no engine";
    }
}

TEST(KtsMembers, InterleavedFloatEntryIsNotSupported)
{
    KtsHandle handle(kKtsLambda3, kKtsQualityBest, 2, 44100, zeros, nullptr, nullptr);
    std::vector<float> data(2048, 0.5f);
    EXPECT_EQ(handle.processFloatInterleaved(data.data(), 1024), kKtsFeatureNotSupportedError);
    EXPECT_EQ(handle.processFloatInterleaved(nullptr, 0), kKtsFeatureNotSupportedError);
    EXPECT_EQ(data[0], 0.5f) << "the buffer is left alone";
}

TEST(KtsMembers, InternalErrorTextsMatchTheInterface)
{
    const struct
    {
        long code;
        const char* text;
    } table[] = {{0, "No error"}, {-1, "Parameter error"}, {-2, "Unknown error"}, {-3, "Invalid callback error"},
        {-4, "Cache error"}, {-5, "Not initialized error"}, {-6, "Attempting to initialize multiple times error"},
        {-7, "Feature not supported error"}, {-108, "Cannot allocate error"}, {5, "Unknown error"}};
    for (const auto& row : table) {
        EXPECT_STREQ(ktsErrorText(row.code), row.text) << row.code;
        EXPECT_STREQ(KtsErrorToString(row.code), row.text) << row.code;
    }
}

TEST(KtsMembers, ClampToHalfToFour)
{
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    const long double cases[][2]
        = {{0.1L, 0.5L}, {0.5L, 0.5L}, {1.25L, 1.25L}, {4.0L, 4.0L}, {4.5L, 4.0L}, {-3.0L, 0.5L}, {nan, 0.5L}};
    for (const auto& c : cases)
        EXPECT_EQ(ktsClampHalfToFour(c[0]), c[1]) << static_cast<double>(c[0]);
}

// The linear pitch change: the block length follows B / pitch with the fraction carried, so the
// long-run length is exact, and the samples are interpolated linearly from a copy.
TEST(KtsMembers, LinearPitchChangeCarriesTheFraction)
{
    auto engine = std::make_unique<KtsEngine>(kKtsLambdaPreview, kKtsQualityBest, 2, 44100.0f, 9.0f, zeros, nullptr);
    ASSERT_EQ(engine->initResult(), 0);
    const long B = 455;
    std::vector<float> a(2 * B + 8), b(2 * B + 8);
    float* blocks[2] = {a.data(), b.data()};
    auto fillRamp = [&] {
        for (long i = 0; i < B; ++i) {
            a[static_cast<size_t>(i)] = static_cast<float>(i);
            b[static_cast<size_t>(i)] = -static_cast<float>(i);
        }
    };

    // Pitch 2: 227.5 per block, so 227 and 228 alternate; the values halve the ramp's step.
    engine->setProperty(kKtsPropertyPitchFactor, 2.0L);
    long total = 0;
    for (int k = 0; k < 8; ++k) {
        fillRamp();
        const long n = engine->pitchChangeLinear(blocks, B);
        EXPECT_EQ(n, k % 2 == 0 ? 227 : 228) << "block " << k;
        total += n;
        const float step = static_cast<float>(B) / static_cast<float>(n);
        for (long j = 0; j < n; ++j) {
            const float expect = std::min(static_cast<float>(j) * step, static_cast<float>(B - 1));
            ASSERT_NEAR(a[static_cast<size_t>(j)], expect, 1e-3f) << "block " << k << " sample " << j;
            ASSERT_NEAR(b[static_cast<size_t>(j)], -expect, 1e-3f) << "block " << k << " sample " << j;
        }
    }
    EXPECT_EQ(total, 4 * 455);

    // Pitch 0.75: longer blocks (606.67 per block) read only from the copy, so the ramp comes out
    // monotonic even though the output overruns the input's samples.
    engine->reset(true);
    EXPECT_EQ(engine->pitchCarry(), 0.0L) << "a clearing reset drops the carry";
    engine->setProperty(kKtsPropertyPitchFactor, 0.75L);
    total = 0;
    for (int k = 0; k < 3; ++k) {
        fillRamp();
        const long n = engine->pitchChangeLinear(blocks, B);
        EXPECT_TRUE(n == 606 || n == 607) << n;
        total += n;
        for (long j = 1; j < n; ++j)
            ASSERT_GE(a[static_cast<size_t>(j)], a[static_cast<size_t>(j - 1)]) << "block " << k << " sample " << j;
        EXPECT_NEAR(a[static_cast<size_t>(n - 1)], B - 1, 1.0f);
    }
    EXPECT_EQ(total, 1820); // 3 x 606.67, carried

    // Pitch 1: nothing changes.
    engine->setProperty(kKtsPropertyPitchFactor, 1.0L);
    fillRamp();
    EXPECT_EQ(engine->pitchChangeLinear(blocks, B), B);
    EXPECT_EQ(a[100], 100.0f);
}

TEST(KtsMembers, WelchTable)
{
    EXPECT_EQ(KtsEngine::welch(0), 0.0f);
    EXPECT_EQ(KtsEngine::welch(2048), 1.0f);
    EXPECT_FLOAT_EQ(KtsEngine::welch(1024), 0.75f);
    EXPECT_FLOAT_EQ(KtsEngine::welch(3072), 0.75f);
    EXPECT_FLOAT_EQ(KtsEngine::welch(4095), 1.0f - (2047.0f / 2048.0f) * (2047.0f / 2048.0f));
    EXPECT_EQ(KtsEngine::welch(4096 + 1024), KtsEngine::welch(1024)) << "indices wrap at 4096";
    for (long j = 1; j < 2048; ++j)
        ASSERT_EQ(KtsEngine::welch(j), KtsEngine::welch(4096 - j)) << j;
}

// Set-up and buffers: a fresh set-up after destroySetup restores the transforms; without a set-up
// or without buffers the object is invalid and a transform leaves the data alone.
TEST(KtsMembers, FftSetupAndBuffers)
{
    KtsFft fft(1024);
    ASSERT_TRUE(fft.valid());
    EXPECT_EQ(fft.supportsReal(), 1);
    EXPECT_EQ(fft.supportsComplex(), 1);
    EXPECT_TRUE(fft.hasSetup());
    EXPECT_EQ(fft.bufferSize(), 1024);

    std::vector<float> x(1024);
    auto cosine = [&] {
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = std::cos(2.0 * M_PI * 5.0 * static_cast<double>(i) / 1024.0);
    };
    fft.destroySetup();
    EXPECT_FALSE(fft.valid());
    EXPECT_FALSE(fft.hasSetup());
    cosine();
    fft.forwardReal(x.data(), 10);
    EXPECT_FLOAT_EQ(x[10], static_cast<float>(std::cos(2.0 * M_PI * 50.0 / 1024.0))) << "no set-up: data left alone";

    EXPECT_TRUE(fft.createSetup(10));
    EXPECT_TRUE(fft.valid());
    cosine();
    fft.forwardReal(x.data(), 10);
    EXPECT_NEAR(x[10], 512.0f, 1e-2f) << "bin 5 of a unit cosine: m / 2";
    EXPECT_NEAR(x[12], 0.0f, 1e-2f);

    fft.freeBuffers();
    EXPECT_EQ(fft.bufferSize(), 0);
    EXPECT_FALSE(fft.valid());
    cosine();
    fft.forwardReal(x.data(), 10);
    EXPECT_FLOAT_EQ(x[10], static_cast<float>(std::cos(2.0 * M_PI * 50.0 / 1024.0))) << "no buffers: data left alone";
    fft.allocateBuffers(1024);
    EXPECT_EQ(fft.bufferSize(), 1024);
    EXPECT_TRUE(fft.valid());
    fft.forwardReal(x.data(), 10);
    fft.inverseReal(x.data(), 10);
    EXPECT_NEAR(x[0], 1.0f, 1e-4f) << "round trip after new buffers";
    EXPECT_NEAR(x[1], std::cos(2.0 * M_PI * 5.0 / 1024.0), 1e-4f);

    // A set-up larger than the buffers cannot transform: the object stays invalid.
    EXPECT_TRUE(fft.createSetup(11));
    EXPECT_FALSE(fft.valid());
    EXPECT_FALSE(fft.createSetup(0));
}

// The front end's recorded size and log2, its two flag bytes and its two no-op members.
TEST(KtsMembers, FrontEndMembers)
{
    KtsFftFrontEnd fe(256);
    EXPECT_EQ(fe.recordedSize(), 0);
    EXPECT_EQ(fe.log2Size(), 0);
    EXPECT_EQ(fe.flag(0), 0);
    EXPECT_EQ(fe.flag(1), 0);
    std::vector<float> x(2 * 256, 0.0f);
    for (int i = 0; i < 256; ++i)
        x[static_cast<size_t>(i)] = 0.25f;
    fe.prepare();
    fe.forward(x.data(), 256);
    fe.release();
    EXPECT_EQ(fe.recordedSize(), 256);
    EXPECT_EQ(fe.log2Size(), 8);
    EXPECT_NEAR(x[0], 64.0f, 1e-4f);
    EXPECT_EQ(x[1], 0.0f);
    EXPECT_EQ(x[256], 0.0f);
    fe.inverse(x.data(), 256);
    EXPECT_NEAR(x[17], 0.25f, 1e-5f);
    EXPECT_EQ(fe.flag(0), 0);
    EXPECT_EQ(fe.flag(1), 0);
    fe.setSize(128);
    EXPECT_EQ(fe.recordedSize(), 128);
    EXPECT_EQ(fe.log2Size(), 7);
}
