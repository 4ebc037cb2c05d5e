// SPDX-License-Identifier: GPL-3.0-or-later
// Fx push interface: pitch shifting by the asked interval, stretching, the reported latency,
// frame-count contracts, factor clamps and saturation.

#include "kts/kts_side.h"
#include "creationlimits.h"
#include "sidesignals.h"
#include "testenv.h"

#include <cmath>
#include <limits>
#include <random>

using namespace sidetest;

namespace {

// Runs a mono 16-bit signal through a fresh handle in blocks; returns all output frames.
std::vector<int16_t> runMono(const std::vector<int16_t>& in, float rate, long double time, long double pitch,
    long block = 1000, int quality = 303)
{
    // Stays empty when creation fails, so a caller sees the failure as a wrong output length.
    std::vector<int16_t> all;
    void* fx = KtsFxCreate(quality, 1, rate);
    if (!fx)
        return all;
    std::vector<int16_t> work(static_cast<size_t>(block));
    // Sized for a full block and reused; the shorter last block needs no more room.
    std::vector<int16_t> out(static_cast<size_t>(KtsFxMaxOutputBufferFramesRequired(block, time)));
    for (size_t done = 0; done < in.size(); done += static_cast<size_t>(block)) {
        // The last block takes what is left: 24576 frames in blocks of 777 make 31 full blocks and
        // one of 489.
        const long n = static_cast<long>(std::min(in.size() - done, static_cast<size_t>(block)));
        // The process call takes non-const sample pointers, so the const input is copied into a
        // scratch block first.
        std::copy(in.begin() + static_cast<long>(done), in.begin() + static_cast<long>(done) + n, work.begin());
        int16_t* ip = work.data();
        int16_t* op = out.data();
        const long made = KtsFxProcess(&ip, &op, n, fx, time, pitch);
        // Only the first made frames belong to this block; what follows in out is left from
        // earlier blocks.
        all.insert(all.end(), out.begin(), out.begin() + made);
    }
    KtsFxDestroy(fx);
    return all;
}

// The seed fixes the sequence, so a test can ask for the same signal again and compare runs sample
// by sample.
std::vector<int16_t> noise(long frames, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(-8000, 8000);
    std::vector<int16_t> v(static_cast<size_t>(frames));
    int prev = 0;
    for (auto& s : v) {
        // Averaging also bounds the value: with prev and the draw both at 8000 the result is 8000
        // again, so the cast to 16 bits can't overflow.
        prev = (prev + d(gen)) / 2; // gently low-passed so every band carries energy
        s = static_cast<int16_t>(prev);
    }
    return v;
}

} // namespace

// Each slot ending in _data fills the table for the slot of the same name, which then runs once
// per row. The tests share no handle, so their order doesn't matter. The class is declared in a
// .cpp file, which is why its moc output is included at the end.
class TestKtsFx : public QObject
{
    Q_OBJECT

private slots:
    void shiftsByAskedInterval_data();
    void shiftsByAskedInterval();
    void latencyMatchesReport_data();
    void latencyMatchesReport();
    void frameCountContracts();
    void creationLimits_data();
    void creationLimits();
    void factorsAreClamped_data();
    void factorsAreClamped();
    void inPlaceRules();
    void formsAgreeAcrossChunks();
    void floatFullScaleSaturates();
    void clearingResetStartsAfresh();
};

void TestKtsFx::shiftsByAskedInterval_data()
{
    QTest::addColumn<float>("rate");
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("semitones");
    QTest::addColumn<int>("quality");
    QTest::addColumn<double>("hz");

    // Each peak moves by its whole analysis bin times the shift, so a tone between two bins comes
    // out off by up to half a bin x (shift - 1); the tones sit near bin centres to measure the
    // interval itself.

    QTest::newRow("+7 st") << 44100.0f << 1.0 << 7.0 << 303 << 440.0;
    QTest::newRow("-12 st") << 44100.0f << 1.0 << -12.0 << 303 << 440.0;
    QTest::newRow("+3 st, preview") << 44100.0f << 1.0 << 3.0 << 300 << 440.0;
    QTest::newRow("time 1.5") << 44100.0f << 1.5 << 0.0 << 303 << 440.0;
    QTest::newRow("time 0.75, -5 st") << 44100.0f << 0.75 << -5.0 << 301 << 440.0;
    // 445.3125 is exactly 38 * 48000 / 4096; 440 would give 37.55, close to midway between two
    // multiples.
    QTest::newRow("time 2, +4 st, 48k") << 48000.0f << 2.0 << 4.0 << 303 << 445.3125;
}

void TestKtsFx::shiftsByAskedInterval()
{
    QFETCH(float, rate);
    QFETCH(double, time);
    QFETCH(double, semitones);
    QFETCH(int, quality);
    QFETCH(double, hz);

    // Twelve semitones double the frequency: +7 gives a ratio of about 1.498, moving 440 Hz to
    // about 659.3 Hz, and -12 gives 0.5.
    const double pitch = std::pow(2.0, semitones / 12.0);
    const long frames = static_cast<long>(3 * rate);
    const auto in = toInt16(sine(hz, rate, frames, 0.4));
    const auto out = runMono(in, rate, time, pitch, 1000, quality);

    // Length: time x input, give or take the rounding of each block.
    QVERIFY2(std::fabs(out.size() - time * frames) <= 2.0 + frames / 1000.0,
        qPrintable(QString("%1 frames").arg(out.size())));
    // Pitch over the steady part (after the start-up delay).
    const long from = static_cast<long>(0.3 * rate * time);
    const long to = static_cast<long>(out.size()) - static_cast<long>(0.1 * rate * time);
    const double outHz = zeroCrossingHz(out, rate, from, to);
    // The target leaves time out, because stretching must not alter the pitch. Eight cents is
    // about 0.46 percent, or 3 Hz at 659 Hz.
    QVERIFY2(std::fabs(cents(outHz, hz * pitch)) < 8.0, qPrintable(QString("%1 Hz").arg(outHz)));
    // A sine at 0.4 of full scale has an rms of about 9268, so the level must stay above 4634.
    // This keeps a faint output with the right zero crossings from passing.
    QVERIFY(rms(out, from, to) > 0.5 * 0.4 * 32768 / std::sqrt(2.0));
}

void TestKtsFx::latencyMatchesReport_data()
{
    QTest::addColumn<float>("rate");
    // The column is long, so the rows need the L suffix: Qt Test checks the type of each value
    // against its column and rejects a plain int.
    QTest::addColumn<long>("reported");
    QTest::newRow("44.1 kHz") << 44100.0f << 4096L;
    QTest::newRow("48 kHz") << 48000.0f << 4096L;
    QTest::newRow("96 kHz") << 96000.0f << 8192L;
    QTest::newRow("8 kHz") << 8000.0f << 1024L;
}

void TestKtsFx::latencyMatchesReport()
{
    QFETCH(float, rate);
    QFETCH(long, reported);
    QCOMPARE(KtsFxLatencyFrames(rate), reported);

    // With no change at all, the output is the input delayed by the reported frames (plus the
    // resampler's three-sample delay).
    const auto in = noise(6 * reported, 7);
    // 777 shares no factor with these power-of-two latencies, so block edges keep falling at
    // different places within them.
    const auto out = runMono(in, rate, 1.0L, 1.0L, 777);
    // Must come before the slice below: it returns on a mismatch, and a shorter output could put
    // begin() + reported past the end.
    QCOMPARE(out.size(), in.size());
    std::vector<float> a(in.begin(), in.end());
    // Dropping the reported frames first means the lag found below is only what the report leaves
    // unexplained.
    std::vector<float> b(out.begin() + reported, out.end());
    double score = 0;
    const long lag = bestLag(a, b, reported, 4 * reported, 8, &score);
    QVERIFY2(lag >= 0 && lag <= 3, qPrintable(QString("lag %1").arg(lag)));
    QVERIFY2(score > 0.99, qPrintable(QString::number(score)));
}

void TestKtsFx::frameCountContracts()
{
    void* fx = KtsFxCreate(303, 2, 44100.0f);
    QVERIFY(fx);
    std::vector<int16_t> l(900), r(900), ol(3000), orr(3000);
    int16_t* in[2] = {l.data(), r.data()};
    int16_t* out[2] = {ol.data(), orr.data()};
    // 1.37 comes back after other factors, so the contract is also tested on a handle whose factor
    // has just changed, not only on a steady one.
    const long double times[] = {1.0L, 1.37L, 0.61L, 2.0L, 1.37L};
    for (long double t : times) {
        for (int call = 0; call < 3; ++call) {
            // Ask before processing, with the same frame count and factors: the prediction is for
            // the very next call and must match exactly, not just within rounding.
            const long next = KtsFxOutputBufferFramesRequiredNextCall(900, fx, t, 1.1L);
            const long made = KtsFxProcess(in, out, 900, fx, t, 1.1L);
            QCOMPARE(made, next);
            QVERIFY(made <= KtsFxMaxOutputBufferFramesRequired(900, t));
            // At 1.37 the ideal count is 1233 and at 0.61 it is 549; a call may differ by one
            // frame from its own rounded ideal.
            QVERIFY(std::labs(made - std::lround(static_cast<double>(900 * t))) <= 1);
        }
    }
    // The bound is one above the exact 1500, leaving room for a call that rounds up.
    QCOMPARE(KtsFxMaxOutputBufferFramesRequired(1000, 1.5L), 1501L);
    QCOMPARE(KtsFxOutputBufferFramesRequiredNextCall(0, fx, 1.0L, 1.0L), 0L);
    QCOMPARE(KtsFxProcess(in, out, 0, fx, 1.0L, 1.0L), 0L);
    QCOMPARE(KtsFxProcess(in, out, -5, fx, 1.0L, 1.0L), 0L);
    QCOMPARE(KtsFxProcess(nullptr, out, 900, fx, 1.0L, 1.0L), 0L);
    QCOMPARE(KtsFxProcess(in, out, 900, nullptr, 1.0L, 1.0L), 0L);
    KtsFxDestroy(fx);
}

void TestKtsFx::creationLimits_data()
{
    QTest::addColumn<float>("rate");
    QTest::addColumn<long>("channels");
    QTest::addColumn<QString>("message");
    for (const ktslimits::CreationCase& c : ktslimits::kCreationCases)
        QTest::newRow(c.name) << c.rate << c.channels << QString::fromLatin1(c.message);
}

void TestKtsFx::creationLimits()
{
    QFETCH(float, rate);
    QFETCH(long, channels);
    QFETCH(QString, message);
    void* fx = nullptr;
    // An accepted case has an empty message, so the comparison also requires successful creation
    // to print nothing.
    QCOMPARE(captureStdout([&] { fx = KtsFxCreate(303, channels, rate); }), message);
    QCOMPARE(fx != nullptr, message.isEmpty());
    // Rows that are refused arrive here with a null handle, so the test also depends on
    // KtsFxDestroy accepting null.
    KtsFxDestroy(fx);
}

void TestKtsFx::factorsAreClamped_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<long>("expected"); // outputs for 1000 inputs, 0 = refused

    QTest::newRow("negative time as 0.1") << -1.0 << 1.0 << 100L;
    QTest::newRow("zero time as 0.1") << 0.0 << 1.0 << 100L;
    QTest::newRow("time 50 as 10") << 50.0 << 1.0 << 10000L;
    // The pitch rows expect 1000 frames for 1000 inputs because the output count follows time
    // alone, however far the pitch is pulled back into range.
    QTest::newRow("zero pitch") << 1.0 << 0.0 << 1000L;
    QTest::newRow("huge pitch") << 1.0 << 1e9 << 1000L;
    // NaN compares false with every number, so it has no nearest limit to be clamped to and the
    // call must give no frames.
    QTest::newRow("NaN time refused") << std::nan("") << 1.0 << 0L;
    QTest::newRow("infinite pitch refused") << 1.0 << HUGE_VAL << 0L;
}

void TestKtsFx::factorsAreClamped()
{
    QFETCH(double, time);
    QFETCH(double, pitch);
    QFETCH(long, expected);
    void* fx = KtsFxCreate(303, 1, 44100.0f);
    auto in = toInt16(sine(300.0, 44100.0, 1000, 0.3));
    // Time 10 is the largest factor after clamping, so this one size holds the output of any row,
    // including the one asking for 50.
    std::vector<int16_t> out(static_cast<size_t>(KtsFxMaxOutputBufferFramesRequired(1000, 10.0L)));
    int16_t* ip = in.data();
    int16_t* op = out.data();
    const long made = KtsFxProcess(&ip, &op, 1000, fx, time, pitch);
    QVERIFY2(std::labs(made - expected) <= 1, qPrintable(QString::number(made)));
    // The bound is given the raw factor, so it has to clamp as processing does: for time -1 it
    // must still allow about 100 frames. Refused rows have no output to bound.
    if (expected > 0)
        QVERIFY(made <= KtsFxMaxOutputBufferFramesRequired(1000, time));
    KtsFxDestroy(fx);
}

void TestKtsFx::inPlaceRules()
{
    void* fx = KtsFxCreate(303, 1, 44100.0f);
    auto buf = toInt16(sine(300.0, 44100.0, 2048, 0.3));
    int16_t* p = buf.data();
    QCOMPARE(KtsFxProcess(&p, &p, 2048, fx, 1.0L, 1.5L), 2048L); // time 1: in place is fine
    // Taken after the first call, which overwrote buf with its own output.
    const auto kept = buf;
    long made = -1;
    // Doubling 2048 frames would write about 4096 into a buffer of 2048, so the refusal has to
    // come before anything is written.
    const QString said = captureStdout([&] { made = KtsFxProcess(&p, &p, 2048, fx, 2.0L, 1.0L); });
    QCOMPARE(made, 0L); // time 2: refused, buffer untouched
    QCOMPARE(said, QString("!!! KTS ERROR: KtsFxProcess cannot process data in place!\n"));
    QVERIFY(buf == kept);
    std::vector<float> f(2048, 0.1f);
    QCOMPARE(KtsFxProcessFloatInterleaved(f.data(), f.data(), 2048, fx, 1.5L, 1.0L), 0L);
    KtsFxDestroy(fx);
}

void TestKtsFx::formsAgreeAcrossChunks()
{
    // 5000 stereo frames in one call cross several internal conversion chunks; every form must
    // give the planar 16-bit result exactly.
    const long n = 5000;
    const auto left = noise(n, 1);
    // The two channels carry unlike signals, so a swap or a mix-up between them in any form would
    // show in the comparison.
    const auto right = toInt16(sine(523.0, 44100.0, n, 0.3));
    const long double time = 1.3L, pitch = 0.8L;
    const long cap = KtsFxMaxOutputBufferFramesRequired(n, time);

    // Each form gets its own new handle with the same settings; sharing one would carry the
    // history of the first run into the next.
    void* a = KtsFxCreate(302, 2, 44100.0f);
    auto l = left, r = right;
    std::vector<int16_t> ol(static_cast<size_t>(cap)), orr(static_cast<size_t>(cap));
    int16_t* in[2] = {l.data(), r.data()};
    int16_t* out[2] = {ol.data(), orr.data()};
    const long made = KtsFxProcess(in, out, n, a, time, pitch);
    // 5000 * 1.3 is 6500 frames. Without this check, forms that all returned nothing would agree.
    QVERIFY(made > 6000);

    void* b = KtsFxCreate(302, 2, 44100.0f);
    std::vector<int16_t> inter(static_cast<size_t>(2 * n)), interOut(static_cast<size_t>(2 * cap));
    for (long i = 0; i < n; ++i) {
        inter[static_cast<size_t>(2 * i)] = left[static_cast<size_t>(i)];
        inter[static_cast<size_t>(2 * i + 1)] = right[static_cast<size_t>(i)];
    }
    const auto interKept = inter;
    QCOMPARE(KtsFxProcessInterleaved(inter.data(), interOut.data(), n, b, time, pitch), made);
    QVERIFY(inter == interKept);

    void* c = KtsFxCreate(302, 2, 44100.0f);
    std::vector<float> fl(left.begin(), left.end()), fr(right.begin(), right.end());
    // 32768 is a power of two, so dividing a 16-bit value by it is exact in float and scaling back
    // restores the same integer.
    for (auto& v : fl)
        v /= 32768.0f;
    for (auto& v : fr)
        v /= 32768.0f;
    std::vector<float> fol(static_cast<size_t>(cap)), forr(static_cast<size_t>(cap));
    float* fin[2] = {fl.data(), fr.data()};
    float* fout[2] = {fol.data(), forr.data()};
    QCOMPARE(KtsFxProcessFloat(fin, fout, n, c, time, pitch), made);

    for (long i = 0; i < made; ++i) {
        QCOMPARE(interOut[static_cast<size_t>(2 * i)], ol[static_cast<size_t>(i)]);
        QCOMPARE(interOut[static_cast<size_t>(2 * i + 1)], orr[static_cast<size_t>(i)]);
        // QCOMPARE on floats allows a relative difference of about 1e-5, which for values up to 1
        // is finer than one 16-bit step of 1 / 32768, so being off by a single step still fails.
        QCOMPARE(fol[static_cast<size_t>(i)], ol[static_cast<size_t>(i)] / 32768.0f);
        QCOMPARE(forr[static_cast<size_t>(i)], orr[static_cast<size_t>(i)] / 32768.0f);
    }
    KtsFxDestroy(a);
    KtsFxDestroy(b);
    KtsFxDestroy(c);
}

void TestKtsFx::floatFullScaleSaturates()
{
    // +1.0 scaled by 32768 must saturate to 32767: the float form then equals the 16-bit form fed
    // with 32767. Wrapping to -32768 would flip the sign of every full-scale sample.
    const long n = 12000;
    FullScaleSquare in = fullScaleSquare(n, 50);
    void* a = KtsFxCreate(303, 1, 44100.0f);
    void* b = KtsFxCreate(303, 1, 44100.0f);
    std::vector<float> fo(static_cast<size_t>(n));
    std::vector<int16_t> so(static_cast<size_t>(n));
    float* fi = in.f.data();
    float* fop = fo.data();
    int16_t* si = in.s.data();
    int16_t* sop = so.data();
    // At time 1 the call must return exactly n frames, which is also all that the output vectors
    // can hold.
    QCOMPARE(KtsFxProcessFloat(&fi, &fop, n, a, 1.0L, 1.0L), n);
    QCOMPARE(KtsFxProcess(&si, &sop, n, b, 1.0L, 1.0L), n);
    const QString mismatch = floatMatches16(fo, so, 1.0f / 32768.0f);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // Frame 5000 lies beyond the 4096-frame latency at 44.1 kHz, so this measures signal rather
    // than start-up. It rules out two outputs that match only because both are nearly silent.
    QVERIFY(rms(so, 5000, n) > 20000);
    KtsFxDestroy(a);
    KtsFxDestroy(b);
}

void TestKtsFx::clearingResetStartsAfresh()
{
    const auto in = noise(9000, 3);
    // The block size equals the whole input, so the reference is made in one call just like the
    // run after the reset.
    const auto fresh = runMono(in, 44100.0f, 1.2L, 1.1L, 9000);

    void* fx = KtsFxCreate(303, 1, 44100.0f);
    auto junk = noise(7000, 9);
    std::vector<int16_t> out(20000);
    int16_t* ip = junk.data();
    int16_t* op = out.data();
    // Fills the handle with unrelated history; the frames it returns are of no interest and are
    // overwritten by the second run.
    KtsFxProcess(&ip, &op, 7000, fx, 1.2L, 1.1L);
    // With a latency of 4096 frames, junk left inside the handle would come out at the start of
    // the next run and break the exact match below.
    KtsFxReset(true, fx);
    auto again = in;
    ip = again.data();
    const long made = KtsFxProcess(&ip, &op, 9000, fx, 1.2L, 1.1L);
    // Has to hold before the comparison: out has 20000 samples, and only the first made of them
    // come from this run, about 9000 * 1.2 = 10800.
    QCOMPARE(made, static_cast<long>(fresh.size()));
    QVERIFY(std::equal(fresh.begin(), fresh.end(), out.begin()));
    KtsFxDestroy(fx);
}

TL_QTEST_CORE_MAIN(TestKtsFx)
#include "test_ktsfx.moc"
