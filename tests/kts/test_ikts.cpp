// SPDX-License-Identifier: GPL-3.0-or-later
// iKts: whole-factor stretching with the pitch kept, factor limits, forms and saturation.

#include "kts/kts_side.h"
#include "creationlimits.h"
#include "sidesignals.h"
#include "testenv.h"

#include <cmath>
#include <limits>

using namespace sidetest;

namespace {

// Mono 16-bit signal through a fresh group at factor k, in blocks.
std::vector<int16_t> stretch(const std::vector<int16_t>& in, long k, float rate = 44100.0f, long block = 700)
{
    std::vector<int16_t> all;
    // The maximum of 8 lies above the factors the rows use (1 to 4), so the factor limit does not
    // come into play here.
    void* g = iKtsCreate(0, 8, 1, rate);
    if (!g)
        return all;
    // Sized for a full block: 700 frames at k = 3 need 2100 samples. The last block may be
    // shorter, as 66150 input frames leave 350 after 94 full blocks.
    std::vector<int16_t> out(static_cast<size_t>(block * k));
    for (size_t done = 0; done < in.size(); done += static_cast<size_t>(block)) {
        const long n = static_cast<long>(std::min(in.size() - done, static_cast<size_t>(block)));
        int16_t* ip = const_cast<int16_t*>(in.data() + done);
        int16_t* op = out.data();
        const long made = iKtsProcess(k, &ip, &op, n, g);
        // A wrong count discards what was collected, so the caller's length comparison fails
        // instead of measuring a partial signal.
        if (made != n * k) {
            all.clear();
            break;
        }
        all.insert(all.end(), out.begin(), out.begin() + made);
    }
    iKtsDestroy(g);
    return all;
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot of the same name ending in
// _data where there is one. Q_OBJECT in a .cpp file is why the .moc file is included at the end.
class TestIKts : public QObject
{
    Q_OBJECT

private slots:
    void stretchesKeepingPitch_data();
    void stretchesKeepingPitch();
    void factorLimits_data();
    void factorLimits();
    void creationLimits_data();
    void creationLimits();
    void inPlaceRules();
    void formsAgreeAcrossChunks();
    void fullScaleSaturates();
};

void TestIKts::stretchesKeepingPitch_data()
{
    QTest::addColumn<long>("k");
    QTest::addColumn<double>("hz");
    QTest::addColumn<float>("rate");

    QTest::newRow("x2, 440 Hz") << 2L << 440.0 << 44100.0f;
    QTest::newRow("x3, 440 Hz") << 3L << 440.0 << 44100.0f;
    QTest::newRow("x3, 1250 Hz at 48k") << 3L << 1250.0 << 48000.0f;
    QTest::newRow("x4, 200 Hz") << 4L << 200.0 << 44100.0f;
    // Above a quarter of the rate: every bin's phase must be multiplied, not just the lower half.
    QTest::newRow("x2, 15 kHz") << 2L << 15000.0 << 44100.0f;
    QTest::newRow("x1 passes through") << 1L << 440.0 << 44100.0f;
}

// Stretches a tone and checks three things in turn: exact output length, unchanged frequency, and
// a level that holds from block to block.
void TestIKts::stretchesKeepingPitch()
{
    QFETCH(long, k);
    QFETCH(double, hz);
    QFETCH(float, rate);

    const long frames = static_cast<long>(1.5 * rate);
    const auto in = toInt16(sine(hz, rate, frames, 0.4));
    const auto out = stretch(in, k, rate);
    QCOMPARE(static_cast<long>(out.size()), k * frames);

    // Positions are in output samples, hence the factor k. At x2 and 44.1 kHz the 132300 outputs
    // are measured from 22050 to 124108, leaving out the start and the tail.
    const long from = static_cast<long>(0.25 * rate * k);
    const long to = static_cast<long>(out.size()) - 4096 * k;
    const double outHz = zeroCrossingHz(out, rate, from, to);
    // Three cents is about 0.76 Hz at 440 Hz. The crossings are averaged over the whole range, so
    // interpolation error matters only at the first and last one, even at 15 kHz with under three
    // samples per period.
    QVERIFY2(std::fabs(cents(outHz, hz)) < 3.0, qPrintable(QString("%1 Hz").arg(outHz)));
    // The level stays steady: a tone that lost its phase advance would beat and cancel.
    const double whole = rms(out, from, to);
    // The input's RMS is 0.4 * 32768 / sqrt(2), about 9268, and the floor is 3277, roughly 9 dB
    // lower. This catches near silence, which the relative check below could not judge.
    QVERIFY2(whole > 0.25 * 0.4 * 32768, qPrintable(QString::number(whole)));
    for (long at = from; at + 4096 < to; at += 4096) {
        const double part = rms(out, at, at + 4096);
        QVERIFY2(std::fabs(20.0 * std::log10(part / whole)) < 1.5, qPrintable(QString("%1 at %2").arg(part).arg(at)));
    }
}

void TestIKts::factorLimits_data()
{
    // perFrame is the number of output samples expected per input frame, that is, the factor after
    // limiting.
    QTest::addColumn<long>("maxFactor");
    QTest::addColumn<long>("factor");
    QTest::addColumn<long>("perFrame");

    QTest::newRow("5 on a maximum of 2") << 2L << 5L << 2L;
    QTest::newRow("0 as 1") << 4L << 0L << 1L;
    QTest::newRow("-3 as 1") << 4L << -3L << 1L;
    // A maximum beyond a tenth of the frame would leave a hop of zero samples: capped at 409.
    QTest::newRow("huge maximum capped") << 100000L << 100000L << 409L;
}

void TestIKts::factorLimits()
{
    QFETCH(long, maxFactor);
    QFETCH(long, factor);
    QFETCH(long, perFrame);
    void* g = iKtsCreate(0, maxFactor, 1, 44100.0f);
    QVERIFY(g);
    auto in = toInt16(sine(300.0, 44100.0, 9000, 0.3));
    // Holds just the limited count: 18000 samples in the first row, where an unlimited factor of 5
    // would write 45000.
    std::vector<int16_t> out(static_cast<size_t>(9000 * perFrame));
    int16_t* ip = in.data();
    int16_t* op = out.data();
    QCOMPARE(iKtsProcess(factor, &ip, &op, 9000, g), 9000 * perFrame);
    // Zero and negative frame counts must return 0 on a group that has already processed data.
    QCOMPARE(iKtsProcess(factor, &ip, &op, 0, g), 0L);
    QCOMPARE(iKtsProcess(factor, &ip, &op, -4, g), 0L);
    iKtsDestroy(g);
}

void TestIKts::creationLimits_data()
{
    QTest::addColumn<float>("rate");
    QTest::addColumn<long>("channels");
    QTest::addColumn<long>("maxFactor");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("accepted");
    // An empty message marks a case that must be accepted, so the last column is derived from the
    // message.
    for (const ktslimits::CreationCase& c : ktslimits::kCreationCases)
        QTest::newRow(c.name) << c.rate << c.channels << 4L << QString::fromLatin1(c.message) << !*c.message;
    QTest::newRow("maximum 0") << 44100.0f << 1L << 0L << QString() << false;
}

void TestIKts::creationLimits()
{
    QFETCH(float, rate);
    QFETCH(long, channels);
    QFETCH(long, maxFactor);
    QFETCH(QString, message);
    QFETCH(bool, accepted);
    void* g = nullptr;
    // captureStdout returns without calling the function if its temporary file cannot be opened; g
    // then stays null and an accepting row fails.
    const QString printed = captureStdout([&] { g = iKtsCreate(7, maxFactor, channels, rate); });
    QCOMPARE(g != nullptr, accepted);
    if (accepted || !message.isEmpty()) // "maximum 0" has no message of its own
        QCOMPARE(printed, message);
    // Rows that expect a refusal arrive here with a null g, so the test also relies on iKtsDestroy
    // taking null.
    iKtsDestroy(g);
}

void TestIKts::inPlaceRules()
{
    void* g = iKtsCreate(0, 4, 1, 44100.0f);
    auto buf = toInt16(sine(300.0, 44100.0, 4000, 0.3));
    int16_t* p = buf.data();
    // At factor 1 the output is as long as the input, so one buffer can serve as both.
    QCOMPARE(iKtsProcess(1, &p, &p, 4000, g), 4000L);
    // Copied after the factor 1 call, which may have rewritten buf; the comparison below concerns
    // the refused call alone.
    const auto kept = buf;
    // Starts at -1 so that the 0 expected below can only come from the call itself.
    long made = -1;
    const QString said = captureStdout([&] { made = iKtsProcess(2, &p, &p, 4000, g); });
    QCOMPARE(made, 0L);
    QCOMPARE(said, QString("!!! KTS ERROR: iKtsProcess cannot process data in place!\n"));
    QVERIFY(buf == kept);
    QCOMPARE(iKtsProcessInterleaved(3, buf.data(), buf.data(), 100, g), 0L);
    QCOMPARE(iKtsProcess(2, nullptr, &p, 100, g), 0L);
    QCOMPARE(iKtsProcess(2, &p, &p, 100, nullptr), 0L);
    iKtsDestroy(g);
}

void TestIKts::formsAgreeAcrossChunks()
{
    // 6000 stereo frames at k = 3 run through several conversion chunks: every form must equal
    // the planar 16-bit result, and leave its input untouched.
    const long n = 6000, k = 3;
    // The channels differ in frequency and level, so swapped or mixed channels would show in the
    // comparison.
    const auto left = toInt16(sine(330.0, 44100.0, n, 0.3));
    const auto right = toInt16(sine(1210.0, 44100.0, n, 0.2));

    void* a = iKtsCreate(0, 4, 2, 44100.0f);
    auto l = left, r = right;
    std::vector<int16_t> ol(static_cast<size_t>(n * k)), orr(static_cast<size_t>(n * k));
    int16_t* in[2] = {l.data(), r.data()};
    int16_t* out[2] = {ol.data(), orr.data()};
    QCOMPARE(iKtsProcess(k, in, out, n, a), n * k);
    QVERIFY(l == left);

    // A second group of its own, so that no state from the planar run reaches the float run.
    void* b = iKtsCreate(0, 4, 2, 44100.0f);
    std::vector<float> inter(static_cast<size_t>(2 * n)), interOut(static_cast<size_t>(2 * n * k));
    for (long i = 0; i < n; ++i) {
        // Dividing a 16-bit value by 32768 is exact in float, so both forms start from the same
        // signal.
        inter[static_cast<size_t>(2 * i)] = left[static_cast<size_t>(i)] / 32768.0f;
        inter[static_cast<size_t>(2 * i + 1)] = right[static_cast<size_t>(i)] / 32768.0f;
    }
    QCOMPARE(iKtsProcessFloatInterleaved(k, inter.data(), interOut.data(), n, b), n * k);
    for (long i = 0; i < n * k; ++i) {
        // QCOMPARE on floats allows a relative difference of about 1 in 100000. One 16-bit step is
        // at least 1 in 32768 of the value, so a single step still fails.
        QCOMPARE(interOut[static_cast<size_t>(2 * i)], ol[static_cast<size_t>(i)] / 32768.0f);
        QCOMPARE(interOut[static_cast<size_t>(2 * i + 1)], orr[static_cast<size_t>(i)] / 32768.0f);
    }
    iKtsDestroy(a);
    iKtsDestroy(b);
}

void TestIKts::fullScaleSaturates()
{
    // A full-scale 60 Hz square stretched by 2: the float form given +-1.0 must equal the 16-bit
    // form given 32767 / -32768, and the overlap-add must clip, never wrap: no output sample may
    // jump across the range between neighbours where the input is flat.
    const long n = 30000;
    // 367 samples per half period give 44100 / 734, about 60.1 Hz.
    FullScaleSquare in = fullScaleSquare(n, 367);
    void* a = iKtsCreate(0, 2, 1, 44100.0f);
    void* b = iKtsCreate(0, 2, 1, 44100.0f);
    std::vector<float> fo(static_cast<size_t>(2 * n));
    std::vector<int16_t> so(static_cast<size_t>(2 * n));
    float* fi = in.f.data();
    float* fop = fo.data();
    int16_t* si = in.s.data();
    int16_t* sop = so.data();
    QCOMPARE(iKtsProcessFloat(2, &fi, &fop, n, a), 2 * n);
    QCOMPARE(iKtsProcess(2, &si, &sop, n, b), 2 * n);
    // This comparison is exact, unlike QCOMPARE on floats; the scale is a power of two, so the
    // product adds no rounding.
    const QString mismatch = floatMatches16(fo, so, 1.0f / 32768.0f);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    long clipped = 0;
    for (long i = 0; i < 2 * n; ++i) {
        if (so[static_cast<size_t>(i)] == 32767 || so[static_cast<size_t>(i)] == -32768)
            ++clipped;
        // The operands promote to int, so the difference cannot overflow. A wrap from 32767 to
        // -32768 gives 65535, well over the limit. The square's own edges are checked too, so they
        // must come out spread over several samples.
        if (i > 0)
            QVERIFY2(std::abs(so[static_cast<size_t>(i)] - so[static_cast<size_t>(i - 1)]) < 40000,
                qPrintable(QString("jump at %1").arg(i)));
    }
    // Without a sample at the limits, saturation would not have been exercised and the checks
    // above would prove little.
    QVERIFY(clipped > 0);
    iKtsDestroy(a);
    iKtsDestroy(b);
}

TL_QTEST_CORE_MAIN(TestIKts)
#include "test_ikts.moc"
