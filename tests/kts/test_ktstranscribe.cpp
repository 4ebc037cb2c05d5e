// SPDX-License-Identifier: GPL-3.0-or-later
// Transcribe processor: geometry, read-position walk, stereo stretching around the mid signal,
// level across the band, transients, hold, resets and the small helpers.

#include "kts/kts.h"
#include "kts/ktsinputcache.h"
#include "kts/ktstranscribeprocessor.h"
#include "sidesignals.h"
#include "testenv.h"

#include <cmath>
#include <complex>
#include <random>

using namespace sidetest;

namespace {

// Feeds synthetic stereo signals through the transcribe processor and measures what comes out:
// block sizes, read positions, pitch, level and the phase between the channels. A Source is
// drained by readSource, which an input cache calls whenever processStep needs frames; run()
// repeats that step and gathers blocks and positions in an Output. The measuring helpers then work
// on the Output's channels or on their mean. Most tests drive the processor directly, while the
// last one goes through the C interface with the same source callback. Source.pos is shared state
// that outlives a run, so reusing a source from its start means setting it back to 0.
struct Source
{
    std::vector<float> left, right;
    long pos = 0;
};

// Hands out fewer frames than asked near the end and 0 after it. The bound comes from the left
// channel alone, so right must be at least as long.
long readSource(float** ch, long frames, void* user)
{
    Source* s = static_cast<Source*>(user);
    const long left = static_cast<long>(s->left.size()) - s->pos;
    const long n = std::max(0L, std::min(frames, left));
    for (long i = 0; i < n; ++i) {
        ch[0][i] = s->left[static_cast<size_t>(s->pos + i)];
        ch[1][i] = s->right[static_cast<size_t>(s->pos + i)];
    }
    s->pos += n;
    return n;
}

// positions and transients have one entry per call, including a last call that delivered nothing,
// so they can be one longer than the number of blocks in left and right.
struct Output
{
    std::vector<float> left, right;
    std::vector<int64_t> positions; // read position after each call
    std::vector<bool> transients;
    int64_t requested = 0;
};

// Runs the processor over a stereo source until it reports the end (or maxCalls).
Output run(KtsTranscribeProcessor& p, Source& src, float rate, long double time, long double pitch,
    long maxCalls = 100000, bool hold = false)
{
    Output o;
    // The cache lives for one run, so a second run on the same processor sees no input left from
    // the first; what carries over is the processor's own state and src.pos.
    KtsInputCache cache(2, 0, rate);
    cache.setPlanarCallback(readSource);
    // A pitch of 0.5, the lowest the processor applies, makes a block of two hops, 2048 frames at
    // a hop of 1024; the 8 frames are margin.
    std::vector<float> l(static_cast<size_t>(2 * p.hop() + 8)), r(l.size());
    float* out[2] = {l.data(), r.data()};
    for (long call = 0; call < maxCalls; ++call) {
        const long n = p.processStep(out, &src, time, pitch, hold, &cache);
        // Recorded before the end check, so the call that reports the end leaves its position too.
        o.positions.push_back(p.readPosition());
        o.transients.push_back(p.lastStepWasTransient());
        if (n <= 0)
            break;
        o.left.insert(o.left.end(), l.begin(), l.begin() + n);
        o.right.insert(o.right.end(), r.begin(), r.begin() + n);
    }
    o.requested = static_cast<int64_t>(cache.framesRequested());
    return o;
}

// Complex amplitude of frequency hz over [from, to).
std::complex<double> tone(const std::vector<float>& y, double hz, double rate, long from, long to)
{
    // The phase is counted from frame 0 and not from the start of the range, so results for two
    // channels over the same range can be divided to get their level ratio and phase difference.
    std::complex<double> a = 0;
    for (long i = from; i < to; ++i)
        a += static_cast<double>(y[static_cast<size_t>(i)]) * std::polar(1.0, -2.0 * kPi * hz * i / rate);
    // A real sine has half its amplitude at the positive frequency: one of 0.4 averages to 0.2
    // here, and the factor 2 restores 0.4.
    return a * (2.0 / (to - from));
}

std::vector<float> mid(const Output& o)
{
    std::vector<float> m(o.left.size());
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = 0.5f * (o.left[i] + o.right[i]);
    return m;
}

} // namespace

// Qt Test runs the slots in the order of declaration and calls a test once per row of its _data
// slot. The tests share no members; each builds its own source and processor.
class TestKtsTranscribe : public QObject
{
    Q_OBJECT

private slots:
    void geometry_data();
    void geometry();
    void firstCallsAndReadWalk_data();
    void firstCallsAndReadWalk();
    void stretchesStereoAroundMid_data();
    void stretchesStereoAroundMid();
    void identicalChannelsStayIdentical();
    void levelFlatAcrossBand_data();
    void levelFlatAcrossBand();
    void onsetJumpsWholeHop();
    void holdKeepsReadPosition();
    void resetsKeepOrClearTails();
    void uninitialisedRefuses();
    void rateChangingReadResamples();
    void filterBandKeepsDc_data();
    void filterBandKeepsDc();
    void transcribeLambdaStretchesStereo();
};

// The rows keep a frame between 85 and 128 ms long, 4096 / 48000 and 1024 / 8000 being the
// extremes, with a hop of a quarter frame. K lengthens the transform alone: at K 4 a 4096-frame
// row expects 16384.
void TestKtsTranscribe::geometry_data()
{
    QTest::addColumn<float>("rate");
    QTest::addColumn<long>("k");
    QTest::addColumn<long>("frame");
    QTest::addColumn<long>("hop");
    QTest::newRow("44.1 kHz, K 4") << 44100.0f << 4L << 4096L << 1024L;
    QTest::newRow("48 kHz, K 2") << 48000.0f << 2L << 4096L << 1024L;
    QTest::newRow("8 kHz") << 8000.0f << 1L << 1024L << 256L;
    QTest::newRow("22.05 kHz") << 22050.0f << 2L << 2048L << 512L;
    QTest::newRow("32 kHz") << 32000.0f << 2L << 4096L << 1024L;
    QTest::newRow("96 kHz") << 96000.0f << 4L << 8192L << 2048L;
}

void TestKtsTranscribe::geometry()
{
    QFETCH(float, rate);
    QFETCH(long, k);
    QFETCH(long, frame);
    QFETCH(long, hop);
    KtsTranscribeProcessor p(rate, 2, k);
    QVERIFY(p.initialised());
    QCOMPARE(p.frameLength(), frame);
    QCOMPARE(p.hop(), hop);
    QCOMPARE(p.transformSize(), frame * k);
    // The walk starts at frame 1, not 0, and the other tests count their expected positions from
    // there.
    QCOMPARE(p.readPosition(), int64_t(1));
}

// Frames per call are hop / pitch, and the advance is hop / (time x pitch), with a hop of 1024.
// Values outside the range are clamped: time 10 counts as 4, giving an advance of 256, and pitch
// 0.1 counts as 0.5, giving 2048 frames.
void TestKtsTranscribe::firstCallsAndReadWalk_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<long>("frames");
    QTest::addColumn<long>("advance");
    QTest::newRow("time 1, pitch 1") << 1.0 << 1.0 << 1024L << 1024L;
    QTest::newRow("pitch 2") << 1.0 << 2.0 << 512L << 512L;
    QTest::newRow("time 2") << 2.0 << 1.0 << 1024L << 512L;
    QTest::newRow("time 10 as 4") << 10.0 << 1.0 << 1024L << 256L;
    QTest::newRow("pitch 0.1 as 0.5") << 1.0 << 0.1 << 2048L << 2048L;
}

void TestKtsTranscribe::firstCallsAndReadWalk()
{
    QFETCH(double, time);
    QFETCH(double, pitch);
    QFETCH(long, frames);
    QFETCH(long, advance);

    Source src;
    src.left = sine(330.0, 44100.0, 44100, 0.3);
    src.right = src.left;
    KtsTranscribeProcessor p(44100.0f, 2, 4);
    KtsInputCache cache(2, 0, 44100.0f);
    cache.setPlanarCallback(readSource);
    // Room for the largest row, 2048 frames.
    std::vector<float> l(2100), r(2100);
    float* out[2] = {l.data(), r.data()};

    // The first call hands out the raw input from the read position, scaled, and stays put.
    QCOMPARE(p.processStep(out, &src, time, pitch, false, &cache), frames);
    QCOMPARE(p.readPosition(), int64_t(1));
    // At another pitch the block is not a plain copy of the source frames, so the sample
    // comparison holds for pitch 1 alone.
    if (pitch == 1.0) {
        // 0.35875 is the mean of the Blackman-Harris window, its constant term, which makes the
        // gain about 0.9955.
        const float g = 0.3571429f / 0.35875f;
        for (long j = 0; j < frames; ++j)
            QVERIFY(std::fabs(l[static_cast<size_t>(j)] - g * src.left[static_cast<size_t>(1 + j)]) < 1e-5f);
    }
    // Then it walks by H / (time x pitch) per call.
    for (long call = 1; call <= 4; ++call) {
        QCOMPARE(p.processStep(out, &src, time, pitch, false, &cache), frames);
        // The first call did not move, so call 1 is the first to advance: at time 2 the positions
        // run 513, 1025, 1537, 2049.
        QCOMPARE(p.readPosition(), int64_t(1 + call * advance));
    }
}

void TestKtsTranscribe::stretchesStereoAroundMid_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<long>("k");
    QTest::newRow("time 1.5, K 4") << 1.5 << 1.0 << 4L;
    QTest::newRow("+5 st, K 2") << 1.0 << std::pow(2.0, 5.0 / 12.0) << 2L;
    QTest::newRow("time 0.75, -3 st, K 1") << 0.75 << std::pow(2.0, -3.0 / 12.0) << 1L;
}

void TestKtsTranscribe::stretchesStereoAroundMid()
{
    QFETCH(double, time);
    QFETCH(double, pitch);
    QFETCH(long, k);
    const double rate = 44100.0;

    // Right = left delayed by 30 degrees at 0.8 of its level.
    Source src;
    src.left = sine(440.0, rate, 3 * 44100, 0.4);
    // The mid of these two differs from both in level and phase, so errors in rebuilding the
    // channels from it show up in the checks below.
    src.right = sine(440.0, rate, 3 * 44100, 0.32, -kPi / 6.0);
    KtsTranscribeProcessor p(44100.0f, 2, k);
    const Output o = run(p, src, 44100.0f, time, pitch);

    // Duration: time x the input, give or take the geometry at 44.1 kHz: frames of F = 4096, hops
    // of H = 1024, and the zeros the cache keeps for what the source could not deliver (at most
    // two fetches of a frame plus the read-ahead R = 4096 each), stretched like input.
    const double in = static_cast<double>(src.left.size());
    const double frame = 4096, hop = 1024, readAhead = 4096;
    // For time 1.5 the slack is 4608 frames, and 132300 input frames may give between 187698 and
    // 227634. The max keeps three whole hops of slack when the time factor is below 1.
    const double slack = 3.0 * hop * std::max(1.0, time);
    const double lowest = time * (in - frame) - slack;
    const double highest = time * (in + 2 * (frame + readAhead)) + slack;
    const double got = static_cast<double>(o.left.size());
    QVERIFY2(got >= lowest && got <= highest,
        qPrintable(QString("%1 frames, expected %2 .. %3 (%4 frames requested from the source)")
                       .arg(got)
                       .arg(lowest)
                       .arg(highest)
                       .arg(o.requested)));
    QVERIFY(o.left.size() > 2.5 * 44100 * time);

    // Measured over input seconds 0.3 to 2.7, scaled by time, to leave out the start and the end.
    // At time 1.5 the range ends at frame 178605, below the 187698 already required, so tone()
    // stays within the vector.
    const long from = static_cast<long>(0.3 * rate * time);
    const long to = static_cast<long>(2.7 * rate * time);
    const std::vector<float> m = mid(o);
    const double hz = zeroCrossingHz(m, rate, from, to);
    QVERIFY2(std::fabs(cents(hz, 440.0 * pitch)) < 3.0, qPrintable(QString("%1 Hz").arg(hz)));

    // The mid keeps its level, and each channel keeps its offset from the mid.
    const auto inMid = tone(mid(Output {src.left, src.right, {}, {}, 0}), 440.0, rate, 4410, 4410 + 88200);
    const auto outMid = tone(m, 440.0 * pitch, rate, from, to);
    QVERIFY2(std::fabs(20 * std::log10(std::abs(outMid) / std::abs(inMid))) < 1.0,
        qPrintable(QString("%1 vs %2").arg(std::abs(outMid)).arg(std::abs(inMid))));
    const auto L = tone(o.left, 440.0 * pitch, rate, from, to);
    const auto R = tone(o.right, 440.0 * pitch, rate, from, to);
    // The angle of R / L is the right channel's phase minus the left's, so the 30 degree delay
    // must appear as -30.
    const double degrees = std::arg(R / L) * 180.0 / kPi;
    QVERIFY2(std::fabs(degrees + 30.0) < 4.0, qPrintable(QString("%1 degrees").arg(degrees)));
    QVERIFY2(std::fabs(std::abs(R) / std::abs(L) - 0.8) < 0.04, qPrintable(QString::number(std::abs(R) / std::abs(L))));
}

void TestKtsTranscribe::identicalChannelsStayIdentical()
{
    // With equal channels the difference from the mid is zero throughout, so the outputs are
    // compared bit for bit, without a tolerance.
    Source src;
    src.left = sine(261.0, 44100.0, 60000, 0.3);
    const auto hi = sine(1870.0, 44100.0, 60000, 0.1);
    for (size_t i = 0; i < hi.size(); ++i)
        src.left[i] += hi[i];
    src.right = src.left;
    KtsTranscribeProcessor p(44100.0f, 2, 2);
    const Output o = run(p, src, 44100.0f, 1.3L, 1.1L);
    QVERIFY(o.left.size() > 60000);
    QVERIFY(o.left == o.right);
}

void TestKtsTranscribe::levelFlatAcrossBand_data()
{
    QTest::addColumn<double>("hz");
    QTest::addColumn<long>("k");
    QTest::newRow("1 kHz") << 1000.0 << 4L;
    QTest::newRow("6 kHz") << 6000.0 << 4L;
    // Above a quarter of the rate: halving only the lower bins would give +6 dB here.
    QTest::newRow("15 kHz") << 15000.0 << 4L;
    QTest::newRow("15 kHz, K 1") << 15000.0 << 1L;
}

void TestKtsTranscribe::levelFlatAcrossBand()
{
    QFETCH(double, hz);
    QFETCH(long, k);
    Source src;
    src.left = sine(hz, 44100.0, 2 * 44100, 0.3);
    src.right = src.left;
    KtsTranscribeProcessor p(44100.0f, 2, k);
    const Output o = run(p, src, 44100.0f, 1.0L, 1.0L);
    // Time and pitch are 1, so the same frame range serves input and output; it skips the first
    // 10000 frames and the last 8200.
    const double in = rms(src.left, 10000, 80000);
    const double out = rms(o.left, 10000, 80000);
    QVERIFY2(std::fabs(20.0 * std::log10(out / in)) < 1.0, qPrintable(QString("%1 vs %2").arg(out).arg(in)));
}

// At time 2 an ordinary step advances 512 frames and a transient step 1024, which is how a jump
// can be told apart. Reaching the burst at frame 44100 takes about 87 steps, so 120 calls go well
// past it.
void TestKtsTranscribe::onsetJumpsWholeHop()
{
    // A quiet tone, then a loud noise burst: when the smoothed look-ahead entropy falls back after
    // its rise, that call's read position jumps a whole output hop.
    Source src;
    src.left = sine(200.0, 44100.0, 3 * 44100, 0.01);
    // The fixed seed repeats the same noise on each run.
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> d(-0.8f, 0.8f);
    for (long i = 44100; i < 44100 + 2205; ++i)
        src.left[static_cast<size_t>(i)] += d(gen);
    src.right = src.left;
    KtsTranscribeProcessor p(44100.0f, 2, 4);
    const Output o = run(p, src, 44100.0f, 2.0L, 1.0L, 120);
    long jumps = 0;
    for (size_t i = 1; i < o.positions.size(); ++i) {
        if (!o.transients[i])
            continue;
        ++jumps;
        QCOMPARE(o.positions[i] - o.positions[i - 1], int64_t(p.hop()));
        // A transient may be reported up to four hops either side of the onset, strictly between
        // 40004 and 48196; one reported elsewhere fails the test.
        QVERIFY(o.positions[i] > 44100 - 4 * 1024 && o.positions[i] < 44100 + 4 * 1024);
    }
    QVERIFY(jumps >= 1);
}

void TestKtsTranscribe::holdKeepsReadPosition()
{
    Source src;
    src.left = sine(200.0, 44100.0, 44100, 0.3);
    src.right = src.left;
    KtsTranscribeProcessor p(44100.0f, 2, 2);
    // Holding still delivers a full block per call, 10 x 1024 frames, though the read position
    // stays at 1.
    const Output o = run(p, src, 44100.0f, 1.0L, 1.0L, 10, true);
    for (size_t i = 0; i < o.positions.size(); ++i) {
        QCOMPARE(o.positions[i], int64_t(1));
        QVERIFY(!o.transients[i]);
    }
    QCOMPARE(o.left.size(), size_t(10 * 1024));
}

void TestKtsTranscribe::resetsKeepOrClearTails()
{
    for (bool clear : {false, true}) {
        Source src;
        src.left = sine(300.0, 44100.0, 30000, 0.3);
        src.right = src.left;
        KtsTranscribeProcessor p(44100.0f, 2, 2);
        // Eight steps build up the overlapping tail that the reset then keeps or clears; their
        // output is not needed.
        run(p, src, 44100.0f, 1.0L, 1.0L, 8);
        p.reset(clear);
        QCOMPARE(p.readPosition(), int64_t(1));

        // After the reset the source is silent: only a kept tail can sound.
        Source silence;
        silence.left.assign(20000, 0.0f);
        silence.right = silence.left;
        const Output o = run(p, silence, 44100.0f, 1.0L, 1.0L, 1);
        QCOMPARE(o.left.size(), size_t(1024));
        if (clear)
            QCOMPARE(rms(o.left, 0, 1024), 0.0);
        else
            QVERIFY(rms(o.left, 0, 1024) > 0.01);
    }
}

void TestKtsTranscribe::uninitialisedRefuses()
{
    // Zero channels leave the processor uninitialised. The step is then given null buffers and no
    // cache, so it has to refuse with -1 before using them.
    KtsTranscribeProcessor p(44100.0f, 0, 2);
    QVERIFY(!p.initialised());
    float* out[1] = {nullptr};
    QCOMPARE(p.processStep(out, nullptr, 1.0L, 1.0L, false, nullptr), -1L);
}

void TestKtsTranscribe::rateChangingReadResamples()
{
    // A ramp read at pitch 1.5 (after one step sets the pitch): frame k is the ramp at
    // position / r + k x 1.5, where r = 1 / 1.5 in single precision (so within one frame).
    Source src;
    // On a ramp a sample's value tells which frame it was read from: 0.15 means frame 1500. The
    // tolerance of 1.5e-4 below is thus one and a half source frames.
    src.left.resize(40000);
    for (size_t i = 0; i < src.left.size(); ++i)
        src.left[i] = static_cast<float>(i) * 1e-4f;
    src.right = src.left;
    KtsTranscribeProcessor p(44100.0f, 2, 1);
    KtsInputCache cache(2, 0, 44100.0f);
    cache.setPlanarCallback(readSource);
    std::vector<float> l(3000), r(3000);
    float* out[2] = {l.data(), r.data()};
    p.setRateChangingRead(true);
    // 1024 / 1.5 is 682.67, rounded to 683 frames.
    QCOMPARE(p.processStep(out, &src, 1.0L, 1.5L, false, &cache), 683L);
    std::vector<float> a(4096), b(4096);
    float* buf[2] = {a.data(), b.data()};
    // The return value counts source frames, 4096 x 1.5 = 6144, not the 4096 written. Output frame
    // 97 should be the ramp at 1500 + 145.5.
    QCOMPARE(p.readInput(buf, 4096, 1000, &src), 6144L);
    for (long k = 0; k < 4096; k += 97)
        QVERIFY2(std::fabs(a[static_cast<size_t>(k)] - (1500.0f + 1.5f * k) * 1e-4f) < 1.5e-4f,
            qPrintable(QString("%1 %2").arg(k).arg(a[static_cast<size_t>(k)])));
}

void TestKtsTranscribe::filterBandKeepsDc_data()
{
    QTest::addColumn<float>("hz");
    QTest::newRow("1 kHz") << 1000.0f;
    QTest::newRow("above half the rate") << 30000.0f;
}

void TestKtsTranscribe::filterBandKeepsDc()
{
    QFETCH(float, hz);
    std::vector<float> v(2000, 0.7f);
    KtsTranscribeProcessor::filterBand(v.data(), 2000, hz, 0.7f, 44100.0f, 1);
    // The ends are left out, where the filter has no full signal on both sides.
    for (long i = 500; i < 1500; ++i)
        QVERIFY2(std::fabs(v[static_cast<size_t>(i)] - 0.7f) < 1e-3f,
            qPrintable(QString::number(v[static_cast<size_t>(i)])));
    // A tone well above the cut-off is removed.
    auto s = sine(15000.0, 44100.0, 2000, 0.5);
    KtsTranscribeProcessor::filterBand(s.data(), 2000, 1000.0f, 0.7f, 44100.0f, 1);
    QVERIFY(rms(s, 500, 1500) < 1e-3);
}

void TestKtsTranscribe::transcribeLambdaStretchesStereo()
{
    // Through the library's C interface: the transcribe lambda hands out the processor's blocks.
    const double rate = 44100.0;
    Source src;
    src.left = sine(440.0, rate, 3 * 44100, 0.4);
    src.right = sine(440.0, rate, 3 * 44100, 0.32, -kPi / 6.0);
    void* h = KtsCreate(kKtsLambdaTranscribe, kKtsQualityBest, 2, 44100.0f, readSource, &src);
    QVERIFY(h);
    std::vector<float> l(1024), r(1024);
    float* out[2] = {l.data(), r.data()};

    // Its first block is the raw input from frame 1, scaled by 0.3571429 / mean(Blackman-Harris).
    QCOMPARE(KtsProcess(out, 1024, h), 1024L);
    for (long j = 0; j < 1024; j += 7)
        QVERIFY(std::fabs(l[static_cast<size_t>(j)] - 0.99554f * src.left[static_cast<size_t>(1 + j)]) < 1e-4f);

    // The first block already advanced the source, so it is rewound before the reset; otherwise
    // the stretched run would begin partway into the tone.
    src.pos = 0;
    KtsSetProperty(kKtsPropertyTimeFactor, h, 1.5L);
    KtsReset(true, h);
    Output o;
    long n = 0;
    while ((n = KtsProcess(out, 1024, h)) > 0) {
        o.left.insert(o.left.end(), l.begin(), l.begin() + n);
        o.right.insert(o.right.end(), r.begin(), r.begin() + n);
    }
    KtsDestroy(h);

    // The bounds are 198450 and 228450 frames; the extra 20000 input frames allow for silence
    // added at the end.
    QVERIFY2(o.left.size() > 1.5 * 3 * 44100 && o.left.size() < 1.5 * (3 * 44100 + 20000),
        qPrintable(QString::number(o.left.size())));
    // Output seconds 0.5 to 4 end at frame 176400, inside the length just checked.
    const long from = static_cast<long>(0.5 * rate), to = static_cast<long>(4.0 * rate);
    const std::vector<float> m = mid(o);
    const double hz = zeroCrossingHz(m, rate, from, to);
    QVERIFY2(std::fabs(cents(hz, 440.0)) < 3.0, qPrintable(QString("%1 Hz").arg(hz)));
    const auto L = tone(o.left, 440.0, rate, from, to);
    const auto R = tone(o.right, 440.0, rate, from, to);
    QVERIFY(std::fabs(std::arg(R / L) * 180.0 / kPi + 30.0) < 4.0);
    QVERIFY(std::fabs(std::abs(R) / std::abs(L) - 0.8) < 0.04);

    // The constant-CPU mode switches the processor to its rate-changing read: a pitch of 1.5
    // then still comes out at 660 Hz.
    src.pos = 0;
    h = KtsCreate(kKtsLambdaTranscribe, kKtsQualityGood, 2, 44100.0f, readSource, &src);
    KtsSetProperty(kKtsPropertyUseConstantCpuPitchShift, h, 1.0L);
    KtsSetProperty(kKtsPropertyPitchFactor, h, 1.5L);
    std::vector<float> cpu;
    // Sixty full blocks are 61440 frames, which at time factor 1 uses less than half of the
    // source, so the loop stops by its count before the song ends.
    for (int call = 0; call < 60 && (n = KtsProcess(out, 1024, h)) > 0; ++call)
        cpu.insert(cpu.end(), l.begin(), l.begin() + n);
    KtsDestroy(h);
    QVERIFY(cpu.size() > 50000);
    // Skips the first 10000 frames, where the output is still building up.
    const double cpuHz = zeroCrossingHz(cpu, rate, 10000, static_cast<long>(cpu.size()));
    QVERIFY2(std::fabs(cents(cpuHz, 660.0)) < 5.0, qPrintable(QString("%1 Hz").arg(cpuHz)));
}

TL_QTEST_CORE_MAIN(TestKtsTranscribe)
#include "test_ktstranscribe.moc"
