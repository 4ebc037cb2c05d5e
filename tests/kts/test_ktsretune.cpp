// SPDX-License-Identifier: GPL-3.0-or-later
// Retune: pitch detection, snapping to the closest allowed key, key model and refusals.

#include "kts/kts_side.h"
#include "kts/ktsretune.h"
#include "sidesignals.h"
#include "testenv.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

using namespace sidetest;

// Lets a std::vector<float> travel as a test data column: badKeyListsRefused_data stores one and
// badKeyListsRefused fetches it by type. The macro specialises a Qt template, so it has to stand
// at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(std::vector<float>)

namespace {

// What runTone measured. The defaults, an empty out and key -1, are also what comes back when
// creation is refused, so callers check out before trusting the rest.
struct Run
{
    std::vector<int16_t> out;
    float pitch = 0;
    long key = -1;
    float detune = 0;
};

// Feeds seconds of a sine through a fresh instance, in blocks of 512 frames.
Run runTone(double hz, float rate, double seconds, float amountPercent = 100.0f, double amplitude = 0.33)
{
    Run r;
    void* rt = KtsRetuneCreate(303, rate, 0.0f);
    if (!rt)
        return r;
    // The order is amount in percent, tolerance, zero crossing limit and level threshold, as
    // settingsAreClamped reads them back. Zero tolerance is used here for every tone.
    KtsRetuneSetProperties(rt, amountPercent, 0.0f, 100.0f, 0.2f);
    const long n = static_cast<long>(seconds * rate);
    const std::vector<int16_t> in = toInt16(sine(hz, rate, n, amplitude));
    r.out.resize(in.size());
    // The last block is usually short: 3 s at 44100 Hz are 132300 frames, that is 258 blocks of
    // 512 and one of 204.
    for (long done = 0; done < n; done += 512) {
        const long c = std::min(512L, n - done);
        KtsRetuneProcess(in.data() + done, r.out.data() + done, c, rt);
    }
    // The getters report the state left by the last block, so they have to run before the instance
    // is destroyed.
    r.pitch = KtsRetuneGetPitchHz(rt);
    r.key = KtsRetuneGetClosestKey(true, rt);
    r.detune = KtsRetuneGetClosestKeyDetuneCent(true, rt);
    KtsRetuneDestroy(rt);
    return r;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Because the class with Q_OBJECT is defined in a .cpp file, the moc output
// is included at the very end.
class TestKtsRetune : public QObject
{
    Q_OBJECT

private slots:
    void snapsToClosestKey_data();
    void snapsToClosestKey();
    void amountZeroKeepsPitch();
    void silenceIsUnvoiced();
    void inPlaceMatchesSeparateBuffers();
    void maskLimitsKeys();
    void defaultKeyListAndGeometry();
    void settingsAreClamped();
    void badCreationRefused_data();
    void badCreationRefused();
    void badKeyListsRefused_data();
    void badKeyListsRefused();
    void tuningTableGivesListIndices();
    void floatInputSaturates();
    void lowRateRunsInBounds();
    void printsTuningTableAndWarnsOnce();
};

void TestKtsRetune::snapsToClosestKey_data()
{
    // The key column is the position within the octave counted from C, so C# is 1, G is 7 and A is
    // 9, whatever the octave. The detune is positive when the tone lies above its key: 452 Hz is
    // about 46.6 cents above 440 Hz, close to the 50 cent border where the next semitone would
    // win.
    QTest::addColumn<double>("hz");
    QTest::addColumn<float>("rate");
    QTest::addColumn<long>("key");
    QTest::addColumn<double>("keyHz");
    QTest::addColumn<double>("detune");

    // A slightly sharp A4, a flat C#4, a sharp G3 at 48 kHz.
    QTest::newRow("452 Hz -> A") << 452.0 << 44100.0f << 9L << 440.0 << cents(452.0, 440.0);
    QTest::newRow("270 Hz -> C#") << 270.0 << 44100.0f << 1L << 277.1826 << cents(270.0, 277.1826);
    QTest::newRow("199 Hz -> G at 48k") << 199.0 << 48000.0f << 7L << 195.9977 << cents(199.0, 195.9977);
}

void TestKtsRetune::snapsToClosestKey()
{
    QFETCH(double, hz);
    QFETCH(float, rate);
    QFETCH(long, key);
    QFETCH(double, keyHz);
    QFETCH(double, detune);

    const Run r = runTone(hz, rate, 3.0);
    QVERIFY(!r.out.empty());
    // One percent is about 17 cents, a coarse check on the detected pitch. The detune check below
    // is the tighter one, at 10 cents.
    QVERIFY2(std::fabs(r.pitch - hz) < hz * 0.01, qPrintable(QString::number(r.pitch)));
    QCOMPARE(r.key, key);
    QVERIFY2(std::fabs(r.detune - detune) < 10.0, qPrintable(QString("%1 vs %2").arg(r.detune).arg(detune)));

    // The output, after the delay and the first blocks, sings the key.
    const long from = static_cast<long>(rate);
    const double out = zeroCrossingHz(r.out, rate, from, static_cast<long>(r.out.size()));
    QVERIFY2(std::fabs(cents(out, keyHz)) < 6.0, qPrintable(QString("%1 Hz").arg(out)));
    // A frequency counted from zero crossings says nothing about loudness, so the level is checked
    // too. The input's RMS is about 7646 and the bound is about 2163, which leaves room for some
    // loss but not for a near-silent output.
    QVERIFY(rms(r.out, from, static_cast<long>(r.out.size())) > 0.2 * 0.33 * 32768);
}

void TestKtsRetune::amountZeroKeepsPitch()
{
    // The same 452 Hz tone that snapsToClosestKey expects to be pulled down to 440 Hz. That shift
    // would be about 46.6 cents, far outside the 6 cents allowed here.
    const Run r = runTone(452.0, 44100.0f, 3.0, 0.0f);
    const double out = zeroCrossingHz(r.out, 44100.0, 44100, static_cast<long>(r.out.size()));
    QVERIFY2(std::fabs(cents(out, 452.0)) < 6.0, qPrintable(QString("%1 Hz").arg(out)));
}

void TestKtsRetune::silenceIsUnvoiced()
{
    void* rt = KtsRetuneCreate(303, 44100.0f, 440.0f);
    std::vector<int16_t> buf(44100, 0);
    QCOMPARE(KtsRetuneProcess(buf.data(), buf.data(), static_cast<long>(buf.size()), rt), 44100L);
    // With no pitch found, the pitch reads 0, the key -1 and the detune 0. Key 0 could not serve
    // as the marker, since it is a real key, the C.
    QCOMPARE(KtsRetuneGetPitchHz(rt), 0.0f);
    QCOMPARE(KtsRetuneGetClosestKey(true, rt), -1L);
    QCOMPARE(KtsRetuneGetClosestKeyDetuneCent(true, rt), 0.0f);
    for (int16_t s : buf)
        QCOMPARE(s, int16_t(0));
    KtsRetuneDestroy(rt);
}

void TestKtsRetune::inPlaceMatchesSeparateBuffers()
{
    // Two fresh instances get the same input, so that neither starts with state left by the other
    // run. The single call of 30000 frames spans many analysis blocks of 2400, so input
    // overwritten before it was read would show up as a difference.
    const std::vector<int16_t> in = toInt16(sine(452.0, 44100.0, 30000, 0.33));
    void* a = KtsRetuneCreate(303, 44100.0f, 0.0f);
    void* b = KtsRetuneCreate(303, 44100.0f, 0.0f);
    std::vector<int16_t> out(in.size());
    std::vector<int16_t> inPlace = in;
    KtsRetuneProcess(in.data(), out.data(), static_cast<long>(in.size()), a);
    KtsRetuneProcess(inPlace.data(), inPlace.data(), static_cast<long>(in.size()), b);
    QVERIFY(out == inPlace);
    KtsRetuneDestroy(a);
    KtsRetuneDestroy(b);
}

void TestKtsRetune::maskLimitsKeys()
{
    void* rt = KtsRetuneCreate(303, 44100.0f, 0.0f);
    const std::vector<int16_t> in = toInt16(sine(440.0, 44100.0, 44100, 0.33));
    std::vector<int16_t> out(in.size());
    // Only key 0, the C, stays allowed.
    for (long k = 1; k < 12; ++k)
        KtsRetuneSetKeyStatus(k, false, rt);
    // Bits 1 to 11 are cleared and bit 0 stays set. Bits 12 to 31 lie beyond the twelve keys of
    // the octave and keep their set state, hence the leading FFFFF.
    QCOMPARE(KtsRetuneGetAllowedKeysMask(rt), uint64_t(0xFFFFF001u));
    // Negative key numbers wrap round the octave: -12 becomes 0, the allowed C, and -3 becomes 9,
    // the disabled A.
    QCOMPARE(KtsRetuneGetKeyStatus(-12, rt), 1L);
    QCOMPARE(KtsRetuneGetKeyStatus(-3, rt), 0L);
    KtsRetuneProcess(in.data(), out.data(), static_cast<long>(in.size()), rt);
    QCOMPARE(KtsRetuneGetClosestKey(true, rt), 0L); // the C at 523.25 Hz
    // The next C above 440 Hz is 300 cents away and the one below is 900, so the upper one wins
    // and the tone counts as 300 cents flat.
    QVERIFY(std::fabs(KtsRetuneGetClosestKeyDetuneCent(true, rt) + 300.0f) < 8.0f);
    QCOMPARE(KtsRetuneGetClosestKey(false, rt), 9L); // without the mask: the A
    KtsRetuneDestroy(rt);
}

void TestKtsRetune::defaultKeyListAndGeometry()
{
    auto rt = KtsRetune::create(303, 44100.0f, 0.0f);
    QVERIFY(rt);
    // The keys run in semitones up from 27.5 Hz: key 48 is four octaves higher, 27.5 x 16 = 440
    // Hz, and key 87 is the last.
    QCOMPARE(rt->keyCount(), 88L);
    QVERIFY(std::fabs(rt->key(0) - 27.5f) < 0.001f);
    QVERIFY(std::fabs(rt->key(48) - 440.0f) < 0.01f);
    QVERIFY(std::fabs(rt->key(87) - 4186.009f) < 0.05f);
    QCOMPARE(rt->blockLength(), 2400L);
    QCOMPARE(rt->blockAdvance(), 1200L);
    QCOMPARE(rt->grainLength(), 685L);
    QCOMPARE(rt->unvoicedPeriod(), 256L);
    QCOMPARE(KtsRetuneLatencyFrames(44100.0f), 2400L);
    // The latency scales with the rate: 2400 x 48000 / 44100 is 2612.2, given as 2612.
    QCOMPARE(KtsRetuneLatencyFrames(48000.0f), 2612L);
}

void TestKtsRetune::settingsAreClamped()
{
    auto rt = KtsRetune::create(301, 44100.0f, 0.0f);
    // Each value lies beyond its limit. The amount is given in percent but read back as a
    // fraction, so 150 becomes 1.0.
    rt->setProperties(150.0f, 70.0f, 600.0f, -200.0f);
    QCOMPARE(rt->amount(), 1.0f);
    QCOMPARE(rt->tolerance(), 50.0f);
    QCOMPARE(rt->zeroCrossingLimit(), 500L);
    QCOMPARE(rt->levelThreshold(), -100.0f);
    // A NaN amount leaves the reading at 1.0, while the valid tolerance in the same call is still
    // taken.
    rt->setProperties(std::nanf(""), 10.0f, 20.0f, 0.5f);
    QCOMPARE(rt->amount(), 1.0f);
    QCOMPARE(rt->tolerance(), 10.0f);
}

void TestKtsRetune::badCreationRefused_data()
{
    QTest::addColumn<float>("rate");
    QTest::newRow("zero") << 0.0f;
    QTest::newRow("negative") << -44100.0f;
    // NaN compares false with everything, so a check that only asks whether the rate is too low or
    // too high would let it through.
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("infinite") << std::numeric_limits<float>::infinity();
    QTest::newRow("below 8 kHz") << 7999.0f;
    QTest::newRow("above 192 kHz") << 192001.0f;
}

void TestKtsRetune::badCreationRefused()
{
    QFETCH(float, rate);
    QVERIFY(!KtsRetuneCreate(303, rate, 440.0f));
}

void TestKtsRetune::badKeyListsRefused_data()
{
    QTest::addColumn<std::vector<float>>("cents");
    QTest::addColumn<long>("period");
    QTest::addColumn<long>("offset");

    // 40 keys 30 cents apart end at 1170 cents, still inside one octave, and the offset is in
    // range, so the count is the only reason for refusing this list.
    std::vector<float> wide(40);
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<float>(i) * 30.0f;
    QTest::newRow("more keys than the mask holds") << wide << 40L << 3L;
    QTest::newRow("negative count") << std::vector<float> {0, 100} << -2L << 0L;
    QTest::newRow("offset beyond the octave") << std::vector<float> {0, 500} << 2L << 3L;
    QTest::newRow("negative offset") << std::vector<float> {0, 500} << 2L << -1L;
    QTest::newRow("NaN cents") << std::vector<float> {0, std::nanf("")} << 2L << 1L;
}

void TestKtsRetune::badKeyListsRefused()
{
    QFETCH(std::vector<float>, cents);
    QFETCH(long, period);
    QFETCH(long, offset);
    void* rt = KtsRetuneCreate(303, 44100.0f, 0.0f);
    // A disabled key serves as a marker: after the refused call it must still be off and the 88
    // keys still there, which shows that the old list and its mask were left alone.
    KtsRetuneSetKeyStatus(4, false, rt);
    QCOMPARE(KtsRetuneSetKeyList(cents.data(), period, offset, rt), -1L);
    QCOMPARE(static_cast<KtsRetune*>(rt)->keyCount(), 88L);
    QCOMPARE(KtsRetuneGetKeyStatus(4, rt), 0L);
    KtsRetuneDestroy(rt);
}

void TestKtsRetune::tuningTableGivesListIndices()
{
    void* rt = KtsRetuneCreate(303, 44100.0f, 0.0f);
    // Only the middle entry of each table is bad, so a check of just the first or last frequency
    // would miss it.
    const float bad[][3] = {
        {100.0f, 0.0f, 300.0f}, {100.0f, -200.0f, 300.0f}, {100.0f, std::nanf(""), 300.0f}, {100.0f, INFINITY, 300.0f}};
    for (const auto& table : bad)
        QCOMPARE(KtsRetuneSetTuningTable(table, 3, rt), -1L);
    QCOMPARE(static_cast<KtsRetune*>(rt)->keyCount(), 88L);

    // A five-key pentatonic set around the tone, given unsorted.
    const float keys[] = {500.0f, 300.0f, 430.0f, 470.0f, 350.0f};
    QCOMPARE(KtsRetuneSetTuningTable(keys, 5, rt), 0L);
    // Index 2 is the very key expected below. Were the mask applied to frequency lists, the result
    // would move to another key.
    KtsRetuneSetKeyStatus(2, false, rt); // no effect on a frequency list
    QCOMPARE(KtsRetuneGetKeyStatus(2, rt), 1L);
    const std::vector<int16_t> in = toInt16(sine(440.0, 44100.0, 44100, 0.33));
    std::vector<int16_t> out(in.size());
    KtsRetuneProcess(in.data(), out.data(), static_cast<long>(in.size()), rt);
    // Sorted, the list is 300, 350, 430, 470, 500. The 440 Hz tone is about 40 cents above 430 and
    // 114 below 470, so index 2 wins.
    QCOMPARE(KtsRetuneGetClosestKey(true, rt), 2L); // 430 Hz, the third after sorting
    QVERIFY(std::fabs(KtsRetuneGetClosestKeyDetuneCent(true, rt) - cents(440.0, 430.0)) < 8.0);

    // A negative count switches correction off: the voice keeps its pitch.
    QCOMPARE(KtsRetuneSetTuningTable(nullptr, -1, rt), 0L);
    KtsRetuneProcess(in.data(), out.data(), static_cast<long>(in.size()), rt);
    // The instance still carries audio from the corrected run, so the first 4000 frames are
    // skipped, more than the latency of 2400.
    const double hz = zeroCrossingHz(out, 44100.0, 4000, static_cast<long>(out.size()));
    QVERIFY2(std::fabs(cents(hz, 440.0)) < 6.0, qPrintable(QString::number(hz)));
    KtsRetuneDestroy(rt);
}

void TestKtsRetune::floatInputSaturates()
{
    // A sine driven to twice full scale: with saturation the float form must give exactly what the
    // 16-bit form gives for the same sine clipped at the 16-bit limits. Wrapping would not.
    const std::vector<float> hot = sine(220.0, 44100.0, 20000, 2.0);
    std::vector<int16_t> clipped(hot.size());
    // The limits are applied before the cast, because converting an out-of-range floating-point
    // value to int16_t is undefined. A peak of 2.0 gives 65534 and ends at 32767.
    for (size_t i = 0; i < hot.size(); ++i)
        clipped[i] = static_cast<int16_t>(std::fmax(-32768.0, std::fmin(32767.0, std::trunc(hot[i] * 32767.0f))));
    void* a = KtsRetuneCreate(303, 44100.0f, 0.0f);
    void* b = KtsRetuneCreate(303, 44100.0f, 0.0f);
    std::vector<float> outHot(hot.size());
    std::vector<int16_t> outClipped(hot.size());
    QCOMPARE(KtsRetuneProcessFloat(hot.data(), outHot.data(), static_cast<long>(hot.size()), a), 20000L);
    KtsRetuneProcess(clipped.data(), outClipped.data(), static_cast<long>(hot.size()), b);
    KtsRetuneDestroy(a);
    KtsRetuneDestroy(b);
    const QString mismatch = floatMatches16(outHot, outClipped, 3.0518509e-05f); // 1 / 32767
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // Two silent outputs would match as well, so the level is checked separately.
    QVERIFY(rms(outHot, 6000, 20000) > 0.3);
}

void TestKtsRetune::lowRateRunsInBounds()
{
    // At 8 kHz the block length (1000) exceeds twice L (870): every buffer must still hold it.
    const Run r = runTone(220.0, 8000.0f, 3.0);
    QVERIFY(!r.out.empty());
    // The tolerance is wider than at 44.1 kHz: one period of 220 Hz is only about 36 samples at
    // this rate.
    QVERIFY2(std::fabs(r.pitch - 220.0f) < 220.0f * 0.03f, qPrintable(QString::number(r.pitch)));
    QCOMPARE(r.key, 9L);
}

void TestKtsRetune::printsTuningTableAndWarnsOnce()
{
    void* rt = KtsRetuneCreate(303, 44100.0f, 0.0f);
    KtsRetuneSetKeyStatus(2, false, rt);
    const QString table = captureStdout([&] { KtsRetunePrintInternalTuningTable(rt); });
    const QString rule(93, QLatin1Char('-'));
    QVERIFY(table.startsWith("\n" + rule + "\nPrinting KtsRetune tuning table (88 keys):\n\n"));
    QVERIFY(table.endsWith("\n" + rule));
    // The octave line comes before every C: entries 3, 15, ..., 87.
    QCOMPARE(table.count("  " + QString(65, QLatin1Char('.')) + " < OCT\n"), 8);
    // 27.5 Hz may print slightly below or above its exact value, so both spellings are accepted.
    // Key 0 is an A, hence 900 cents above C.
    QVERIFY(table.contains(QRegularExpression(
        "\\t\\[key #  0\\]\\t\\t\\[27\\.(49999|50000)\\d{5} Hz\\]\\t\\t\\[X\\]\\t\\t\\[900\\.00 cent\\]\\n")));
    QVERIFY(table.contains(" < OCT\n\t[key #  3]\t\t[32.7031"));
    // Disabling key 2 clears the mark of every D. The first is entry 5, two semitones above the C
    // at entry 3, which is why the match runs into entry 6.
    QVERIFY(table.contains("]\t\t[ ]\t\t[200.00 cent]\n\t[key #  6]"));

    const QString warnings = captureStdout([&] {
        KtsRetuneSetPitchHz(rt, 300.0f);
        KtsRetuneSetPitchHz(rt, 0.0f);
        KtsRetuneSetTuningReferenceHz(rt, 442.0f);
        KtsRetuneSetTuningReferenceHz(rt, 442.0f);
    });
    QCOMPARE(warnings.count("!!! KTS WARNING: KtsRetuneSetPitchHz() in KtsRetune is an experimental feature, "
                            "your mileage may vary.\n"),
        1);
    QCOMPARE(warnings.count("!!! KTS WARNING: KtsRetuneSetTuningReferenceHz() in KtsRetune has been deprecated"), 1);
    // Two line breaks in all: one per warning, and nothing else printed by the four calls.
    QCOMPARE(warnings.count('\n'), 2);
    KtsRetuneDestroy(rt);
}

TL_QTEST_CORE_MAIN(TestKtsRetune)
#include "test_ktsretune.moc"
