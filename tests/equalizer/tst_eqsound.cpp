// SPDX-License-Identifier: GPL-3.0-or-later
// The equalizer's sound, measured: tones pushed through a decode stream carrying the live or
// the export effects come out at the gains asked for (a band gets half its dB). The sound is
// driven directly where only it matters, and through the dialog where the panel does.
#include "testenv.h"

#include "base/cglobals.h"
#include "base/loghandler.h"
#include "eqtestdlg.h"
#include "equalizer/base/eqprobanddata.h"
#include "equalizer/eqsound.h"
#include "equalizer/ui/standardeqdlg.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <algorithm>
#include <atomic>
#include <complex>
#include <memory>
#include <cmath>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// What `stream` makes of `in` (interleaved floats; zeros where it gave less).
std::vector<float> through(HSTREAM stream, const std::vector<float>& in)
{
    BASS_StreamPutData(stream, in.data(), static_cast<DWORD>(in.size() * sizeof(float)));
    std::vector<float> out(in.size(), 0.0f);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(out.size() * sizeof(float));
    while (got < want) {
        const DWORD n = BASS_ChannelGetData(stream, reinterpret_cast<char*>(out.data()) + got, want - got);
        if (n == 0 || n == static_cast<DWORD>(-1))
            break;
        got += n;
    }
    return out;
}

// Pushes one second of a stereo tone (left at fl Hz, right at fr Hz, -20 dBFS) through stream
// and returns the output level change in dB of each channel over the last half second.
struct Gains
{
    double left;
    double right;
};

Gains measure(HSTREAM stream, double fl, double fr, int channels = 2)
{
    BASS_FXReset(stream);
    const int frames = kRate;
    std::vector<float> in(static_cast<size_t>(frames * channels));
    for (int i = 0; i < frames; ++i) {
        in[static_cast<size_t>(i * channels)] = static_cast<float>(0.1 * std::sin(2 * kPi * fl * i / kRate));
        if (channels == 2)
            in[static_cast<size_t>(i * 2 + 1)] = static_cast<float>(0.1 * std::sin(2 * kPi * fr * i / kRate));
    }
    const std::vector<float> out = through(stream, in);
    double sum[2] = {0, 0};
    double ref[2] = {0, 0};
    for (int i = frames / 2; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const size_t k = static_cast<size_t>(i * channels + c);
            sum[c] += double(out[k]) * out[k];
            ref[c] += double(in[k]) * in[k];
        }
    }
    Gains g {10 * std::log10(sum[0] / ref[0]), 0};
    if (channels == 2)
        g.right = 10 * std::log10(sum[1] / ref[1]);
    return g;
}

// The level change in dB at hz of the 31 band filters in a row, every band at bandDb: each a
// peaking biquad (audio-EQ cookbook form) at the band's centre with half the band's gain, whose
// width of log2(high / low) octaves is pre-warped through its lower edge (the analogue band runs
// from tan(w0 / 2 / 2^(octaves / 2)) to its mirror about tan(w0 / 2)), at 44.1 kHz.
double cascadeGainDb(double bandDb, double hz)
{
    const double w = 2 * kPi * hz / kRate;
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
    double total = 0;
    for (const EQPRO_BAND_DATA& band : g_eqProBandData) {
        const double w0 = 2 * kPi * band.centre / kRate;
        const double octaves = std::log2(double(band.high) / double(band.low));
        const double ratio = std::tan(w0 / 2) / std::tan(w0 / 2 / std::exp2(octaves / 2));
        const double q = 1 / (ratio - 1 / ratio);
        const double alpha = std::sin(w0) / (2 * q);
        const double a = std::pow(10.0, bandDb / 2 / 40);
        const std::complex<double> num = (1 + alpha * a) - 2 * std::cos(w0) * z1 + (1 - alpha * a) * z2;
        const std::complex<double> den = (1 + alpha / a) - 2 * std::cos(w0) * z1 + (1 - alpha / a) * z2;
        total += 20 * std::log10(std::abs(num / den));
    }
    return total;
}

// The left channel's response in dB of `stream` at each of `hz`, from its impulse response over
// `frames` frames (long enough for the narrowest band to die away).
std::vector<double> sweepDb(HSTREAM stream, const std::vector<double>& hz, int frames)
{
    BASS_FXReset(stream);
    std::vector<float> in(static_cast<size_t>(frames) * 2, 0.0f);
    in[0] = in[1] = 1.0f;
    const std::vector<float> out = through(stream, in);
    std::vector<double> db;
    for (double f : hz) {
        const std::complex<double> step = std::polar(1.0, -2 * kPi * f / kRate);
        std::complex<double> turn = 1, sum = 0;
        for (int i = 0; i < frames; ++i) {
            sum += double(out[static_cast<size_t>(i) * 2]) * turn;
            turn *= step;
        }
        db.push_back(20 * std::log10(std::abs(sum)));
    }
    return db;
}

HSTREAM decodeStream(int channels = 2)
{
    return BASS_StreamCreate(
        kRate, static_cast<DWORD>(channels), BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, STREAMPROC_PUSH, nullptr);
}

} // namespace

class TestEqSound : public QObject
{
    Q_OBJECT

    HSTREAM m_stream = 0;
    // Each test opens one of them on m_stream, never both (two effect sets would add up).
    std::unique_ptr<EqSound> m_sound;
    std::unique_ptr<EqTestDlg> m_dlg;

    // A sound of its own, set up on m_stream.
    bool openSound()
    {
        m_sound = std::make_unique<EqSound>();
        return !m_sound->isInitialized() && m_sound->resetEqualizerFX(m_stream) && m_sound->isInitialized()
            && m_sound->stream() == m_stream;
    }

    // A dialog with a sound of its own, set up on m_stream through the dialog.
    bool openDialog()
    {
        m_dlg = std::make_unique<EqTestDlg>();
        if (!m_dlg->qmlRoot() || !m_dlg->sound() || m_dlg->isInitialized())
            return false;
        m_dlg->resetEqualizerFX(m_stream, false);
        return m_dlg->isInitialized() && m_dlg->sound()->stream() == m_stream;
    }

    static void setBoth(EqSound& sound, int band, double dB)
    {
        sound.setValue(TL_PRESET_DATA::kLeftBand0 + band, dB);
        sound.setValue(TL_PRESET_DATA::kRightBand0 + band, dB);
    }

private slots:
    void initTestCase() { QVERIFY(BASS_Init(0, kRate, 0, nullptr, nullptr)); }
    void cleanupTestCase() { TL_Shutdown(); }

    void init()
    {
        g_tlEQPreset = TL_PRESET_DATA();
        m_stream = decodeStream();
        QVERIFY(m_stream);
    }
    void cleanup()
    {
        m_dlg.reset();
        m_sound.reset();
        BASS_StreamFree(m_stream);
    }

    // ---- the sound alone -------------------------------------------------------------------

    void wholeSettings_data()
    {
        // Neighbouring bands overlap, so a flat lift sums to more than half the shown gain:
        // the expectation is the cascade of the 31 peaking filters worked out on paper.
        QTest::addColumn<double>("allBands");
        QTest::addColumn<double>("toneHz");
        QTest::newRow("all -10 at 1 kHz") << -10.0 << 1000.0;
        QTest::newRow("all +5 at 1 kHz") << 5.0 << 1000.0;
        QTest::newRow("all +5 at 100 Hz") << 5.0 << 100.0;
        QTest::newRow("all -15 at 1 kHz") << -15.0 << 1000.0;
        QTest::newRow("all +12 at 10 kHz") << 12.0 << 10000.0;
    }
    void wholeSettings()
    {
        QFETCH(double, allBands);
        QFETCH(double, toneHz);
        const double expected = cascadeGainDb(allBands, toneHz);
        // Overlap lifts a flat setting above half its gain, yet never to the whole gain.
        QVERIFY2(std::fabs(expected) > std::fabs(allBands) / 2 && std::fabs(expected) < std::fabs(allBands),
            qPrintable(QString::number(expected)));
        QVERIFY2(openSound(), "the sound's effects were not set up");
        TL_PRESET_DATA s;
        s.name = QStringLiteral("All");
        for (int i = TL_PRESET_DATA::kLeftBand0; i < TL_PRESET_DATA::kValueCount; ++i)
            s.values[i] = allBands;
        const EqSound::Changes changes = m_sound->changeTo(s);
        QCOMPARE(changes.count(), size_t(2 * kEqBandCount)); // every band, neither preamp
        QVERIFY(!changes.test(TL_PRESET_DATA::kLeftPreamp) && !changes.test(TL_PRESET_DATA::kRightPreamp));
        QCOMPARE(g_tlEQPreset.values[TL_PRESET_DATA::kRightBand0 + 30], allBands);
        QCOMPARE(m_sound->appliedValues()[TL_PRESET_DATA::kLeftBand0], allBands);
        const Gains g = measure(m_stream, toneHz, toneHz);
        QVERIFY2(std::fabs(g.left - expected) < 0.1,
            qPrintable(QString("%1 dB, expected %2 dB").arg(g.left).arg(expected)));
        QVERIFY2(std::fabs(g.right - expected) < 0.1,
            qPrintable(QString("%1 dB, expected %2 dB").arg(g.right).arg(expected)));
        // The same setting again changes nothing.
        QCOMPARE(m_sound->changeTo(s).count(), size_t(0));
    }

    // Each band alone at +24 (+12 dB in the filter), swept in 1/192-octave steps over two octaves
    // around it: its peak lies at its centre (within 1/48 octave) with its gain (within 0.1 dB),
    // and its half-gain edges lie where its width puts them, up to the top band: the lower edge
    // within 1/48 octave, the upper within 1/16 octave, or, where that lies beyond 95 % of half
    // the sample rate, at least there.
    void everyBandHoldsItsCentreGainAndWidth_data()
    {
        QTest::addColumn<int>("band");
        for (int b = 0; b < kEqBandCount; ++b)
            QTest::newRow(g_eqProBandData[b].longLabel) << b;
    }
    void everyBandHoldsItsCentreGainAndWidth()
    {
        QFETCH(int, band);
        const EQPRO_BAND_DATA& d = g_eqProBandData[band];
        QVERIFY2(openSound(), "the sound's effects were not set up");
        setBoth(*m_sound, band, 24.0);
        const double gain = 12.0;
        const double centre = d.centre;
        const double octaves = std::log2(double(d.high) / double(d.low));
        const double nyquist = kRate / 2.0;
        std::vector<double> hz;
        for (int k = -192; k <= 192; ++k) {
            const double f = centre * std::exp2(k / 192.0);
            if (f < nyquist * 0.999)
                hz.push_back(f);
        }
        const int frames = std::max(4096, std::min(65536, int(60.0 * kRate / centre)));
        const std::vector<double> db = sweepDb(m_stream, hz, frames);
        const int top = int(std::max_element(db.begin(), db.end()) - db.begin());
        const QString at = QString("%1 Hz band: ").arg(centre);
        QVERIFY2(std::fabs(std::log2(hz[size_t(top)] / centre)) <= 1.0 / 48,
            qPrintable(at + QString("peak at %1 Hz").arg(hz[size_t(top)])));
        QVERIFY2(std::fabs(db[size_t(top)] - gain) < 0.1,
            qPrintable(at + QString("peak gain %1 dB").arg(db[size_t(top)])));
        // The half-gain crossings on either side of the peak, between grid points.
        const auto crossing = [&](int direction) {
            for (int i = top, j = top + direction; j >= 0 && j < int(hz.size()); i = j, j += direction) {
                if (db[size_t(j)] < gain / 2)
                    return hz[size_t(i)]
                        * std::exp2((db[size_t(i)] - gain / 2) / (db[size_t(i)] - db[size_t(j)])
                            * std::log2(hz[size_t(j)] / hz[size_t(i)]));
            }
            return 0.0; // no crossing within the sweep
        };
        const double lower = crossing(-1), upper = crossing(+1);
        const double wantLower = centre / std::exp2(octaves / 2), wantUpper = centre * std::exp2(octaves / 2);
        QVERIFY2(lower > 0 && std::fabs(std::log2(lower / wantLower)) <= 1.0 / 48,
            qPrintable(at + QString("lower edge %1 Hz, set %2 Hz").arg(lower).arg(wantLower)));
        if (wantUpper < 0.95 * nyquist)
            QVERIFY2(upper > 0 && std::fabs(std::log2(upper / wantUpper)) <= 1.0 / 16,
                qPrintable(at + QString("upper edge %1 Hz, set %2 Hz").arg(upper).arg(wantUpper)));
        else
            QVERIFY2(upper == 0 || upper >= 0.95 * nyquist,
                qPrintable(at + QString("upper edge %1 Hz, set beyond %2 Hz").arg(upper).arg(0.95 * nyquist)));
    }

    void bypassIsFlatAndRestores()
    {
        QVERIFY2(openSound(), "the sound's effects were not set up");
        m_sound->setValue(TL_PRESET_DATA::kLeftPreamp, -20);
        setBoth(*m_sound, 17, 12);
        m_sound->setBypass(true);
        QVERIFY(m_sound->isBypassed());
        Gains g = measure(m_stream, 1000, 1000);
        QVERIFY2(std::fabs(g.left) < 0.01 && std::fabs(g.right) < 0.01,
            qPrintable(QString("%1 / %2 dB").arg(g.left).arg(g.right)));
        QCOMPARE(g_tlEQPreset.values[0], -20.0); // the setting stays
        QCOMPARE(m_sound->appliedValues()[0], -20.0);
        m_sound->setBypass(false);
        QVERIFY(!m_sound->isBypassed());
        g = measure(m_stream, 1000, 1000);
        QVERIFY2(std::fabs(g.left - (-20.0 + 6.0)) < 0.1, qPrintable(QString::number(g.left)));
        QVERIFY2(std::fabs(g.right - 6.0) < 0.1, qPrintable(QString::number(g.right)));
    }

    void exportCarriesLiveSettingAndBypass()
    {
        QVERIFY2(openSound(), "the sound's effects were not set up");
        setBoth(*m_sound, 17, 12);
        m_sound->setValue(TL_PRESET_DATA::kRightPreamp, -20);
        m_sound->refreshExportSnapshot();
        const HSTREAM exportStream = decodeStream();
        QVERIFY(m_sound->applyEQLevelDataForExport(exportStream));
        Gains g = measure(exportStream, 1000, 1000);
        QVERIFY2(std::fabs(g.left - 6.0) < 0.1, qPrintable(QString::number(g.left)));
        QVERIFY2(std::fabs(g.right - (6.0 - 20.0)) < 0.1, qPrintable(QString::number(g.right)));
        // A second export on the same stream replaces the set; with bypass it renders flat.
        m_sound->setBypass(true);
        QVERIFY(m_sound->applyEQLevelDataForExport(exportStream));
        g = measure(exportStream, 1000, 1000);
        QVERIFY2(std::fabs(g.left) < 0.01 && std::fabs(g.right) < 0.01,
            qPrintable(QString("%1 / %2 dB").arg(g.left).arg(g.right)));
        BASS_StreamFree(exportStream);
    }

    void exportSetUpRunsBesideGuiEdits()
    {
        // The export thread sets its effects up while the GUI thread keeps editing the live
        // setting, renaming it included; it must only ever see whole gains.
        QVERIFY2(openSound(), "the sound's effects were not set up");
        const HSTREAM exportStream = decodeStream();
        std::atomic<bool> stop {false};
        std::atomic<int> setUps {0};
        std::atomic<int> failedSetUps {0};
        // Torn reads of the snapshot are what the ThreadSanitizer build of this test looks for;
        // here every set-up must succeed while the edits go on.
        std::thread exporter([&] {
            while (!stop.load()) {
                if (!m_sound->applyEQLevelDataForExport(exportStream))
                    ++failedSetUps;
                ++setUps;
            }
        });
        // At least 200 edits, and on until the export thread has set its effects up 50 times
        // meanwhile, so the two overlap however the threads are scheduled (the time bound only
        // ends a run whose export thread never gets to run).
        const int setUpsBefore = setUps.load();
        QElapsedTimer clock;
        clock.start();
        int edits = 0;
        for (; edits < 200 || (setUps.load() - setUpsBefore < 50 && clock.elapsed() < 60000); ++edits) {
            setBoth(*m_sound, 17, edits % 2 ? 12 : -12);
            g_tlEQPreset.name = QStringLiteral("Name %1").arg(edits);
            m_sound->refreshExportSnapshot();
        }
        stop = true;
        exporter.join();
        QVERIFY2(setUps.load() - setUpsBefore >= 50,
            qPrintable(QString("%1 export set-ups during %2 edits").arg(setUps.load() - setUpsBefore).arg(edits)));
        QCOMPARE(failedSetUps.load(), 0);
        setBoth(*m_sound, 17, 12);
        m_sound->refreshExportSnapshot();
        QVERIFY(m_sound->applyEQLevelDataForExport(exportStream));
        const double left = measure(exportStream, 1000, 1000).left;
        QVERIFY2(std::fabs(left - 6.0) < 0.1, qPrintable(QString::number(left)));
        BASS_StreamFree(exportStream);
    }

    void extremePreampIsHeldToSliderRange()
    {
        QVERIFY2(openSound(), "the sound's effects were not set up");
        TL_PRESET_DATA s;
        s.name = QStringLiteral("Edited");
        s.values[0] = 200.0; // an edited file may hold anything
        QVERIFY(m_sound->changeTo(s).test(TL_PRESET_DATA::kLeftPreamp));
        QCOMPARE(g_tlEQPreset.values[0], 200.0);
        const Gains g = measure(m_stream, 1000, 1000);
        QVERIFY2(std::fabs(g.left - 30.0) < 0.05, qPrintable(QString::number(g.left)));
    }

    void monoStreamTakesTheLeftRow()
    {
        QVERIFY2(openSound(), "the sound's effects were not set up");
        const HSTREAM mono = decodeStream(1);
        QVERIFY(m_sound->resetEqualizerFX(mono));
        QCOMPARE(m_sound->stream(), mono);
        setBoth(*m_sound, 17, -12);
        const Gains g = measure(mono, 1000, 0, 1);
        QVERIFY2(std::fabs(g.left + 6.0) < 0.1, qPrintable(QString::number(g.left)));
        BASS_StreamFree(mono);
    }

    void newSongCarriesLiveSetting()
    {
        // The player's road for each opened song: set up anew, then apply the live setting
        // (the live setting itself is the target).
        QVERIFY2(openSound(), "the sound's effects were not set up");
        g_tlEQPreset.values[TL_PRESET_DATA::kLeftBand0 + 17] = -12.0;
        g_tlEQPreset.values[TL_PRESET_DATA::kRightBand0 + 17] = -12.0;
        g_tlEQPreset.name = QStringLiteral("Custom");
        const HSTREAM next = decodeStream();
        QVERIFY(m_sound->resetEqualizerFX(next));
        QCOMPARE(m_sound->appliedValues()[TL_PRESET_DATA::kLeftBand0 + 17], 0.0);
        QCOMPARE(m_sound->changeTo(g_tlEQPreset).count(), size_t(2));
        const Gains g = measure(next, 1000, 1000);
        QVERIFY2(std::fabs(g.left + 6.0) < 0.1 && std::fabs(g.right + 6.0) < 0.1,
            qPrintable(QString("%1 / %2 dB").arg(g.left).arg(g.right)));
        BASS_StreamFree(next);
    }

    // The debug line of the EQ button's set-up, in the user's log file: the source file is
    // named by its place in the tree, never by the folders of the machine that built it.
    void logLineNamesNoBuildFolder()
    {
        m_sound = std::make_unique<EqSound>();
        enableLoginHandler(true);
        const bool done = m_sound->resetEqualizerFX(m_stream);
        enableLoginHandler(false);
        QVERIFY(done);
        QFile log(g_logFilePath);
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(g_logFilePath));
        QString line;
        for (const QString& l : QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'))) {
            if (l.contains(QLatin1String("resetEqualizerFX")))
                line = l;
        }
        QVERIFY2(line.startsWith(QLatin1String("Debug: equalizer/eqsound.cpp ")), qPrintable(line));
    }

    // ---- through the dialog ----------------------------------------------------------------

    void bandMoves_data()
    {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<double>("dB");
        QTest::addColumn<double>("toneHz");
        QTest::addColumn<double>("expected");
        QTest::addColumn<double>("tolerance");
        QTest::newRow("1K +12 at centre") << "1K" << 12.0 << 1000.0 << 6.0 << 0.1;
        QTest::newRow("1K -60 at centre") << "1K" << -60.0 << 1000.0 << -30.0 << 0.3;
        QTest::newRow("1K +12 at 500 Hz") << "1K" << 12.0 << 500.0 << 0.14 << 0.1;
        QTest::newRow("20 Hz band +12") << "20" << 12.0 << 20.0 << 6.0 << 0.2;
        QTest::newRow("preamp -20") << "All" << -20.0 << 1000.0 << -20.0 << 0.05;
        QTest::newRow("preamp +6") << "All" << 6.0 << 125.0 << 6.0 << 0.05;
    }
    void bandMoves()
    {
        QFETCH(QString, slider);
        QFETCH(double, dB);
        QFETCH(double, toneHz);
        QFETCH(double, expected);
        QFETCH(double, tolerance);
        QVERIFY2(openDialog(), "the dialog's sound was not set up");
        QSignalSpy preamp(m_dlg.get(), &EQDlg::preampChanged);
        m_dlg->newValueInQML(slider, QStringLiteral("L"), dB);
        QCOMPARE(preamp.count(), 1);
        QCOMPARE(g_tlEQPreset.name, QStringLiteral("Custom"));
        const Gains g = measure(m_stream, toneHz, toneHz);
        QVERIFY2(std::fabs(g.left - expected) < tolerance, qPrintable(QString::number(g.left)));
        // Linked rows copy a band to the right, never the preamp.
        const double right = slider == QLatin1String("All") ? 0.0 : expected;
        QVERIFY2(std::fabs(g.right - right) < tolerance, qPrintable(QString::number(g.right)));
        // The export copy follows the panel edit.
        const HSTREAM exportStream = decodeStream();
        m_dlg->applyEQLevelDataForExport(exportStream);
        const Gains e = measure(exportStream, toneHz, toneHz);
        QVERIFY2(std::fabs(e.left - expected) < tolerance, qPrintable(QString::number(e.left)));
        BASS_StreamFree(exportStream);
    }

    void separateRowsMoveOneChannel()
    {
        QVERIFY2(openDialog(), "the dialog's sound was not set up");
        m_dlg->clickedInQML(QStringLiteral("eq_switcher_preamp_on"));
        QVERIFY(!m_dlg->isLinked());
        m_dlg->newValueInQML(QStringLiteral("1K"), QStringLiteral("L"), 12);
        m_dlg->newValueInQML(QStringLiteral("125"), QStringLiteral("R"), -12);
        const Gains at1k = measure(m_stream, 1000, 1000);
        QVERIFY2(std::fabs(at1k.left - 6.0) < 0.1, qPrintable(QString::number(at1k.left)));
        QVERIFY2(std::fabs(at1k.right) < 0.1, qPrintable(QString::number(at1k.right)));
        const Gains at125 = measure(m_stream, 125, 125);
        QVERIFY2(std::fabs(at125.left) < 0.1, qPrintable(QString::number(at125.left)));
        QVERIFY2(std::fabs(at125.right + 6.0) < 0.1, qPrintable(QString::number(at125.right)));
        QCOMPARE(g_tlEQPreset.values[TL_PRESET_DATA::kLeftBand0 + 17], 12.0);
        QCOMPARE(g_tlEQPreset.values[TL_PRESET_DATA::kRightBand0 + 17], 0.0);
        QCOMPARE(m_dlg->appliedValues()[TL_PRESET_DATA::kRightBand0 + 8], -12.0);
    }

    void dialogDrivesTheSoundItIsGiven()
    {
        // A dialog handed a sound works on it (bypass state included), and the sound outlives it.
        QVERIFY2(openSound(), "the sound's effects were not set up");
        m_sound->setBypass(true);
        auto dlg = std::make_unique<EqTestDlg>(m_sound.get());
        QCOMPARE(dlg->sound(), m_sound.get());
        QVERIFY(dlg->isInitialized());
        QVERIFY(dlg->isBypassed());
        dlg->clickedInQML(QStringLiteral("eq_switcher_bypass_off"));
        QVERIFY(!m_sound->isBypassed());
        dlg->newValueInQML(QStringLiteral("1K"), QStringLiteral("L"), 12);
        QCOMPARE(m_sound->appliedValues()[TL_PRESET_DATA::kRightBand0 + 17], 12.0);
        Gains g = measure(m_stream, 1000, 1000);
        QVERIFY2(std::fabs(g.left - 6.0) < 0.1 && std::fabs(g.right - 6.0) < 0.1,
            qPrintable(QString("%1 / %2 dB").arg(g.left).arg(g.right)));
        const HSTREAM exportStream = decodeStream();
        QVERIFY(m_sound->applyEQLevelDataForExport(exportStream));
        g = measure(exportStream, 1000, 1000);
        QVERIFY2(std::fabs(g.left - 6.0) < 0.1, qPrintable(QString::number(g.left)));
        dlg->clickedInQML(QStringLiteral("eq_switcher_bypass_on"));
        QVERIFY(m_sound->isBypassed());
        g = measure(m_stream, 1000, 1000);
        QVERIFY2(std::fabs(g.left) < 0.01 && std::fabs(g.right) < 0.01,
            qPrintable(QString("%1 / %2 dB").arg(g.left).arg(g.right)));
        QVERIFY(m_sound->applyEQLevelDataForExport(exportStream));
        g = measure(exportStream, 1000, 1000);
        QVERIFY2(std::fabs(g.left) < 0.01, qPrintable(QString::number(g.left)));
        dlg.reset();
        QVERIFY(m_sound->isInitialized());
        m_sound->setBypass(false);
        g = measure(m_stream, 1000, 1000);
        QVERIFY2(std::fabs(g.left - 6.0) < 0.1, qPrintable(QString::number(g.left)));
        BASS_StreamFree(exportStream);
    }

    void changePresetSendsOnlyDifferences()
    {
        QVERIFY2(openDialog(), "the dialog's sound was not set up");
        QSignalSpy preamp(m_dlg.get(), &EQDlg::preampChanged);
        m_dlg->takeMessages();
        TL_PRESET_DATA same;
        same.name = QStringLiteral("Flat");
        m_dlg->changePreset(same);
        QCOMPARE(preamp.count(), 0);
        QVERIFY(m_dlg->takeMessages().isEmpty());

        TL_PRESET_DATA custom;
        custom.name = QStringLiteral("Custom");
        custom.values[TL_PRESET_DATA::kRightBand0 + 17] = 6.0;
        m_dlg->changePreset(custom);
        QCOMPARE(preamp.count(), 1);
        QList<QJsonObject> msgs = m_dlg->takeMessages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs.at(0).value("action").toString(), QStringLiteral("set"));
        QJsonObject d = msgs.at(0).value("data").toObject();
        QCOMPARE(d.value("name").toString(), QString());
        QCOMPARE(d.value("valuesL").toObject().keys(), QStringList {"1K"});
        QCOMPARE(d.value("valuesR").toObject().value("1K").toDouble(), 6.0);
        QCOMPARE(d.value("valuesL").toObject().value("1K").toDouble(), 0.0);
        // Half the right band's 6 dB at its centre; the left row stays flat.
        const Gains g = measure(m_stream, 1000, 1000);
        QVERIFY2(std::fabs(g.right - 3.0) < 0.1, qPrintable(QString::number(g.right)));
        QVERIFY2(std::fabs(g.left) < 0.1, qPrintable(QString::number(g.left)));

        // A changed left preamp goes with the right one as it stands.
        custom.values[TL_PRESET_DATA::kLeftPreamp] = -4.0;
        m_dlg->changePreset(custom);
        QCOMPARE(preamp.count(), 2);
        msgs = m_dlg->takeMessages();
        QCOMPARE(msgs.size(), 1);
        d = msgs.at(0).value("data").toObject();
        QCOMPARE(d.value("valuesL").toObject().keys(), QStringList {"All"});
        QCOMPARE(d.value("valuesR").toObject().keys(), QStringList {"All"});
        QCOMPARE(d.value("valuesL").toObject().value("All").toDouble(), -4.0);
        QCOMPARE(d.value("valuesR").toObject().value("All").toDouble(), 0.0);
    }

    void zeroingResetsEverything()
    {
        QVERIFY2(openDialog(), "the dialog's sound was not set up");
        g_tlEQPreset.name = QStringLiteral("Rock Bass +");
        m_dlg->newValueInQML(QStringLiteral("1K"), QStringLiteral("L"), 12);
        g_tlEQPreset.name = QStringLiteral("Kept");
        m_dlg->takeMessages();
        QSignalSpy preamp(m_dlg.get(), &EQDlg::preampChanged);
        m_dlg->resetEqualizerFX(m_stream, true);
        QCOMPARE(preamp.count(), 1);
        QCOMPARE(g_tlEQPreset.name, QStringLiteral("Kept"));
        for (double v : g_tlEQPreset.values)
            QCOMPARE(v, 0.0);
        const QList<QJsonObject> msgs = m_dlg->takeMessages();
        QCOMPARE(msgs.size(), 1);
        const QJsonObject d = msgs.at(0).value("data").toObject();
        QCOMPARE(d.value("valuesL").toObject().size(), 32);
        QCOMPARE(d.value("valuesR").toObject().size(), 32);
        QVERIFY(!d.value("valuesL").toObject().contains("def"));
        const Gains g = measure(m_stream, 1000, 1000);
        QVERIFY(std::fabs(g.left) < 0.01 && std::fabs(g.right) < 0.01);
    }

    void nineBandDialogShapesItsStream()
    {
        StandardEQDlg nine;
        const HSTREAM stream = decodeStream();
        nine.resetEqualizerFX(stream, true);
        nine.newValueInQML(QStringLiteral("1k"), QStringLiteral("L"), 6); // full dB on a parametric band
        QCOMPARE(g_tlEQPreset.name, QStringLiteral("Custom"));
        QCOMPARE(g_tlEQPreset.values[TL_PRESET_DATA::kLeftBand0 + 4], 6.0);
        Gains g = measure(stream, 1000, 1000);
        QVERIFY2(std::fabs(g.left - 6.0) < 0.2, qPrintable(QString::number(g.left)));
        QVERIFY(std::fabs(measure(stream, 125, 125).left) < 0.2);
        nine.clickedInQML(QStringLiteral("eq_switcher_bypass_on"));
        g = measure(stream, 1000, 1000);
        QVERIFY(std::fabs(g.left) < 0.01);
        nine.clickedInQML(QStringLiteral("eq_switcher_preamp_on"));
        QCOMPARE(nine.size(), QSize(630, 530));
        BASS_StreamFree(stream);
    }
};

TL_QTEST_GUI_MAIN(TestEqSound)
#include "tst_eqsound.moc"
