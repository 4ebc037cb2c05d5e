// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/configfile.h"
#include "equalizer/base/eqpresetstore.h"
#include "equalizer/base/eqprobanddata.h"
#include "equalizer/base/tl_preset_data.h"
#include "platform/bass/peakeqbank.h"

#include "testenv.h"

#include <QSettings>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

// The built-in instrument and voice presets as a listener hears them: each preset of the default
// configuration file, read back the way the equalizer reads it, is played through the band table's
// peaking filters (the audio layer's design, half the stored gain per band) and its preamp. The
// response is evaluated analytically on a 1/96-octave grid from 20 Hz to 20 kHz, at 44.1 and
// 48 kHz. For every instrument preset:
//   - the loudness of pink noise (K-weighted as in ITU-R BS.1770) changes by 3 dB at most;
//   - no frequency is lifted by more than 6 dB;
//   - within the instrument's range (the table below), a "-" preset cuts some octave by at least
//     2.5 dB more than the loudness changes, a "+" preset lifts one by at least 2 dB more.
// No two of the 71 presets may sound alike (1 dB apart somewhere). A table per preset is printed.
class TestPresetCurves : public QObject
{
    Q_OBJECT

private:
    static constexpr int kStepsPerOctave = 96;
    static constexpr double kLowestHz = 20.0;
    static constexpr double kHighestHz = 20000.0;
    static constexpr double kMaxLoudnessChange = 3.0;
    static constexpr double kMaxLift = 6.0;
    static constexpr double kMinCutBeyondLoudness = 2.5;
    static constexpr double kMinLiftBeyondLoudness = 2.0;
    static constexpr double kMinDifference = 1.0; // dB, for two presets to count as different

    // Where each instrument and voice lives: from its lowest fundamental to the top of its main
    // resonances, formants and attack (air and the faint lowest octave of the piano left out).
    // Playing ranges are equal-tempered notes at A4 = 440 Hz; resonances, formants and attack
    // ranges as the usual instrument-acoustics and mixing references give them.
    struct InstrumentRange
    {
        const char* instrument;
        double low;          // Hz
        double high;         // Hz
        const char* presets; // preset names without " +" / " -", separated by '|'
    };
    static constexpr InstrumentRange kRanges[] = {
        // E2 82 Hz; body 100-200 Hz; pick and string noise up to 5 kHz.
        {"acoustic guitar", 80, 5000, "Acoustic Guitar"},
        // E2 82 Hz; crunch 1.6-3 kHz; the guitar cabinet rolls off near 6 kHz.
        {"electric guitar", 80, 6000, "Rock Guitar"},
        // B-flat clarinet D3 147 Hz; clarion harmonics up to 3 kHz.
        {"clarinet", 140, 3000, "Classical Clarinet"},
        // Crash 2-5 kHz, shimmer up to 12-16 kHz.
        {"cymbals", 2000, 16000, "Classical Cymbals"},
        // C4 262 Hz to C7 2093 Hz and its second harmonic.
        {"flute", 250, 4000, "Classical Flute"},
        // B-flat3 233 Hz; formants near 1.1 and 2.7 kHz.
        {"oboe", 230, 4000, "Classical Oboe"},
        // E3 165 Hz; formants 1.2-1.5 and near 2.5 kHz; brilliance up to 5-6 kHz.
        {"trumpet", 160, 6000, "Classical Trumpet|Jazz Trumpet"},
        // G3 196 Hz; body 280-550 Hz; bridge hill 2-3 kHz; bow noise.
        {"violin", 190, 6000, "Classical Violin"},
        // Kick 50-100 Hz, snare 150-250 Hz, snare wires and brushes up to 6-8 kHz.
        {"drum kit", 50, 8000, "Country Drums|Rock Drum|Rock Drums"},
        // Fundamental 40-100 Hz and the drum's body.
        {"kick drum", 40, 200, "Country Kick"},
        // E1 41 Hz; growl near 800 Hz; pick attack near 2.5 kHz.
        {"electric bass", 40, 2500, "Country Elec Bass|Rock Bass"},
        // E1 41 Hz; wood 200-300 Hz; finger and slap noise 1-2 kHz.
        {"double bass", 40, 2000, "CB Stand Up Bass|Jazz Bass"},
        // F3 175 Hz; formants; singer's formant and presence up to 5 kHz.
        {"female voice", 175, 5000, "Country Female|Pop Female Vocal"},
        // G2 98 Hz; formants; singer's formant and presence up to 5 kHz.
        {"male voice", 95, 5000, "Country Male|Rock Male"},
        // Banjo D3 147 Hz, fiddle G3 196 Hz; banjo ring and bow noise up to 5-6 kHz.
        {"fiddle, banjo and guitar", 140, 6000, "Ctry Guit Fid Banjo|Cty Guit Fid Banjo"},
        // Bent low reeds from about 200 Hz; reed buzz up to 4-5 kHz.
        {"harmonica", 200, 5000, "Blues Harmonica"},
        // C2 65 Hz manuals; key click up to 3-4 kHz.
        {"organ", 60, 4000, "Rock Organ"},
        // A1 55 Hz (the lowest octave carries little); hammer and string brightness up to 5 kHz.
        {"piano", 55, 5000, "Country Piano|Pop Piano|Jazz Piano|Rock Piano"},
        // Tenor A-flat2 104 Hz; edge 1.2-2.5 kHz; breath up to 5 kHz.
        {"saxophone", 100, 5000, "Pop Sax|Jazz Sax"},
        // E2 82 Hz; formant near 500 Hz; brassy edge up to 3-4 kHz.
        {"trombone", 80, 4000, "Jazz Trombone"},
    };

    struct Measures
    {
        double loudness = 0;  // K-weighted pink noise, dB change
        double pink = 0;      // unweighted pink noise, dB change
        double maxLift = 0;   // highest point of the response, dB
        double octaveLow = 0; // lower edge of the octave that stands out most in the range, Hz
        double octave = 0;    // its pink-noise level change, dB
    };

    QVector<TL_PRESET_DATA> m_presets;
    std::vector<double> m_freqs;

    static const InstrumentRange* rangeOf(const QString& presetName)
    {
        const QString base = presetName.left(presetName.size() - 2);
        for (const InstrumentRange& r : kRanges) {
            if (QString::fromLatin1(r.presets).split(QLatin1Char('|')).contains(base))
                return &r;
        }
        return nullptr;
    }

    // Magnitude in dB of one biquad (b0 b1 b2 / 1 a1 a2) at frequency f.
    static double biquadDb(double b0, double b1, double b2, double a1, double a2, double f, double rate)
    {
        const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * f / rate); // z^-1
        const std::complex<double> h = (b0 + b1 * z1 + b2 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
        return 20.0 * std::log10(std::abs(h));
    }

    // The K-weighting of ITU-R BS.1770 (high shelf and high pass), designed at `rate` from the
    // analogue parameters behind the standard's 48 kHz coefficients.
    static double kWeightingDb(double f, double rate)
    {
        double k = std::tan(M_PI * 1681.974450955533 / rate);
        const double q1 = 0.7071752369554196;
        const double vh = std::pow(10.0, 3.999843853973347 / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        double a0 = 1.0 + k / q1 + k * k;
        const double shelf = biquadDb((vh + vb * k / q1 + k * k) / a0, 2.0 * (k * k - vh) / a0,
            (vh - vb * k / q1 + k * k) / a0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q1 + k * k) / a0, f, rate);
        k = std::tan(M_PI * 38.13547087602444 / rate);
        const double q2 = 0.5003270373238773;
        a0 = 1.0 + k / q2 + k * k;
        const double highPass
            = biquadDb(1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q2 + k * k) / a0, f, rate);
        return shelf + highPass;
    }

    // The response in dB of one channel of a preset at every grid frequency, as the effects play
    // it: the preamp, and per band the audio layer's peaking filter at half the stored gain.
    static std::vector<double> response(
        const TL_PRESET_DATA& p, bool right, double rate, const std::vector<double>& freqs)
    {
        std::vector<double> h(
            freqs.size(), p.values[right ? TL_PRESET_DATA::kRightPreamp : TL_PRESET_DATA::kLeftPreamp]);
        const int band0 = right ? TL_PRESET_DATA::kRightBand0 : TL_PRESET_DATA::kLeftBand0;
        for (int b = 0; b < kEqBandCount; ++b) {
            const EQPRO_BAND_DATA& d = g_eqProBandData[b];
            const float gain = static_cast<float>(p.values[band0 + b] * 0.5);
            const tlbass::PeakEqBank::Band f = tlbass::PeakEqBank::design(rate, d.centre, d.octaves, 0.0, gain, 1u);
            if (f.channelMask == 0)
                continue; // a bypassed band passes everything unchanged
            for (size_t i = 0; i < freqs.size(); ++i)
                h[i] += biquadDb(f.b0, f.b1, f.b2, f.a1, f.a2, freqs[i], rate);
        }
        return h;
    }

    // Pink noise has equal power per octave: on the log grid every point weighs the same.
    double pinkLevel(const std::vector<double>& h, size_t from, size_t to, double rate, bool kWeighted) const
    {
        double sum = 0;
        double weights = 0;
        for (size_t i = from; i <= to; ++i) {
            const double w = kWeighted ? std::pow(10.0, kWeightingDb(m_freqs[i], rate) / 10.0) : 1.0;
            sum += w * std::pow(10.0, h[i] / 10.0);
            weights += w;
        }
        return 10.0 * std::log10(sum / weights);
    }

    Measures measure(const std::vector<double>& h, const InstrumentRange& r, bool cut, double rate) const
    {
        Measures m;
        m.loudness = pinkLevel(h, 0, h.size() - 1, rate, true);
        m.pink = pinkLevel(h, 0, h.size() - 1, rate, false);
        m.maxLift = *std::max_element(h.begin(), h.end());
        m.octave = cut ? 1e9 : -1e9;
        for (size_t i = 0; i + kStepsPerOctave < h.size(); ++i) {
            if (m_freqs[i] < r.low * (1 - 1e-9) || m_freqs[i + kStepsPerOctave] > r.high * (1 + 1e-9))
                continue;
            const double level = pinkLevel(h, i, i + kStepsPerOctave, rate, false);
            if (cut ? level < m.octave : level > m.octave) {
                m.octave = level;
                m.octaveLow = m_freqs[i];
            }
        }
        return m;
    }

    // Pink-noise level change in the ten octave bands 31.5 Hz .. 16 kHz.
    QString octaveRow(const std::vector<double>& h, double rate) const
    {
        QString row;
        for (double centre = 31.25; centre < 17000; centre *= 2) {
            size_t from = m_freqs.size();
            size_t to = 0;
            for (size_t i = 0; i < m_freqs.size(); ++i) {
                if (m_freqs[i] >= centre / M_SQRT2 && m_freqs[i] <= centre * M_SQRT2) {
                    from = std::min(from, i);
                    to = std::max(to, i);
                }
            }
            row += QString::asprintf(" %6.1f", from <= to ? pinkLevel(h, from, to, rate, false) : 0.0);
        }
        return row;
    }

private slots:
    void initTestCase()
    {
        computeEqProBandWidths();
        for (int i = 0; m_freqs.empty() || m_freqs.back() * std::exp2(1.0 / kStepsPerOctave) <= kHighestHz; ++i)
            m_freqs.push_back(kLowestHz * std::exp2(double(i) / kStepsPerOctave));

        // The presets as a fresh configuration file holds them, read the way the equalizer reads them.
        const QString path = tltest::freshDir(QStringLiteral("presets")) + QStringLiteral("/Tunelance.ini");
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Path=")));
        QVERIFY(createDefaultConfig(path));
        QSettings settings(path, QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        EQPresetStore::readPresets(&settings, m_presets);
        QCOMPARE(m_presets.size(), kEqBuiltInPresetCount);
        const auto instrumentPresets = std::count_if(m_presets.begin(), m_presets.end(),
            [](const TL_PRESET_DATA& p) { return eqCategoryOfPreset(p.name, true) > 0; });
        QCOMPARE(instrumentPresets, 60);
    }

    // The analytic response agrees with what the audio layer's filter bank does to a sine, in
    // the middle of a band and beside it; a lift of 12 stored is heard as 6 dB at the centre.
    void analyticResponseMatchesTheFilterBank_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("toneHz");
        QTest::newRow("44.1 kHz, band centre") << 44100.0 << 1000.0;
        QTest::newRow("44.1 kHz, beside the band") << 44100.0 << 1400.0;
        QTest::newRow("48 kHz, band centre") << 48000.0 << 1000.0;
        QTest::newRow("48 kHz, top band") << 48000.0 << 20000.0;
    }
    void analyticResponseMatchesTheFilterBank()
    {
        QFETCH(double, rate);
        QFETCH(double, toneHz);
        TL_PRESET_DATA p;
        p.values[TL_PRESET_DATA::kLeftBand0 + 17] = 12.0;  // 1 kHz
        p.values[TL_PRESET_DATA::kLeftBand0 + 30] = -12.0; // 20 kHz
        const double analytic = response(p, false, rate, {toneHz}).front();
        if (toneHz == 1000.0)
            QVERIFY2(std::fabs(analytic - 6.0) < 0.05, qPrintable(QString::number(analytic)));

        tlbass::PeakEqBank bank;
        tlbass::PeakEqBank::Coefficients c;
        c.count = kEqBandCount;
        for (int b = 0; b < kEqBandCount; ++b) {
            const EQPRO_BAND_DATA& d = g_eqProBandData[b];
            c.band[b] = tlbass::PeakEqBank::design(
                rate, d.centre, d.octaves, 0.0, static_cast<float>(p.values[TL_PRESET_DATA::kLeftBand0 + b] * 0.5), 1u);
        }
        const int block = tlbass::PeakEqBank::kMaxBlock;
        std::vector<float> buf(block);
        double in = 0;
        double out = 0;
        long n = 0;
        for (int k = 0; k < 200; ++k) {
            for (int i = 0; i < block; ++i)
                buf[i] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * toneHz * double(n + i) / rate));
            std::vector<float> x(buf);
            bank.process(c, buf.data(), block, 1);
            if (k >= 100) { // settled
                for (int i = 0; i < block; ++i) {
                    in += double(x[i]) * x[i];
                    out += double(buf[i]) * buf[i];
                }
            }
            n += block;
        }
        const double measured = 10.0 * std::log10(out / in);
        QVERIFY2(std::fabs(measured - analytic) < 0.05,
            qPrintable(QStringLiteral("filter bank %1 dB, analytic %2 dB").arg(measured).arg(analytic)));
    }

    // The loudness weighting is the standard's: at 48 kHz it lifts 997 Hz by the 0.691 dB that
    // BS.1770 subtracts again, the treble by about 4 dB, and cuts the deep bass.
    void loudnessWeightingIsTheStandards()
    {
        QVERIFY2(std::fabs(kWeightingDb(997.0, 48000.0) - 0.691) < 0.001,
            qPrintable(QString::number(kWeightingDb(997.0, 48000.0))));
        QVERIFY2(std::fabs(kWeightingDb(10000.0, 48000.0) - 4.04) < 0.05,
            qPrintable(QString::number(kWeightingDb(10000.0, 48000.0))));
        QVERIFY2(kWeightingDb(20.0, 48000.0) < -10.0, qPrintable(QString::number(kWeightingDb(20.0, 48000.0))));
    }

    void instrumentPresets_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < m_presets.size(); ++i) {
            const QString& name = m_presets[i].name;
            if (eqCategoryOfPreset(name, true) == 0)
                continue; // the basic presets: flat, overall and shelf steps
            QTest::newRow(qPrintable(name)) << i;
        }
    }
    void instrumentPresets()
    {
        QFETCH(int, index);
        const TL_PRESET_DATA& p = m_presets[index];
        const bool cut = p.name.endsWith(QLatin1String(" -"));
        QVERIFY2(cut || p.name.endsWith(QLatin1String(" +")), qPrintable(p.name));
        const InstrumentRange* r = rangeOf(p.name);
        QVERIFY2(r, qPrintable(QStringLiteral("no instrument range for ") + p.name));
        const bool stereo = !std::equal(p.values + TL_PRESET_DATA::kLeftBand0, p.values + TL_PRESET_DATA::kRightBand0,
                                p.values + TL_PRESET_DATA::kRightBand0)
            || p.values[TL_PRESET_DATA::kLeftPreamp] != p.values[TL_PRESET_DATA::kRightPreamp];

        QString table = QStringLiteral("%1 (preamp %2; %3, %4-%5 Hz)\n")
                            .arg(p.name)
                            .arg(p.values[TL_PRESET_DATA::kLeftPreamp])
                            .arg(QLatin1String(r->instrument))
                            .arg(r->low)
                            .arg(r->high);
        table += QStringLiteral("  rate  ch loudness  pink   max | octave bands 31.5 Hz .. 16 kHz, dB            "
                                "| %1 octave in range\n")
                     .arg(cut ? QStringLiteral("weakest") : QStringLiteral("strongest"));
        QStringList faults;
        for (double rate : {44100.0, 48000.0}) {
            for (int ch = 0; ch < (stereo ? 2 : 1); ++ch) {
                const std::vector<double> h = response(p, ch == 1, rate, m_freqs);
                const Measures m = measure(h, *r, cut, rate);
                const double beyond = cut ? m.loudness - m.octave : m.octave - m.loudness;
                table += QString::asprintf("  %5.0f %s %7.2f %6.2f %5.2f |%s | %5.0f-%5.0f Hz %6.2f dB, %5.2f %s\n",
                    rate, stereo ? (ch ? "R " : "L ") : "LR", m.loudness, m.pink, m.maxLift,
                    qPrintable(octaveRow(h, rate)), m.octaveLow, 2 * m.octaveLow, m.octave, beyond,
                    cut ? "below the loudness" : "above the loudness");
                const QString where = QStringLiteral("%1 Hz, %2: ").arg(rate).arg(ch ? "right" : "left");
                if (!(std::fabs(m.loudness) <= kMaxLoudnessChange))
                    faults << where + QStringLiteral("the loudness changes by %1 dB").arg(m.loudness, 0, 'f', 2);
                if (!(m.maxLift <= kMaxLift + 1e-9))
                    faults << where + QStringLiteral("lifts by %1 dB").arg(m.maxLift, 0, 'f', 2);
                if (!(m.octaveLow > 0))
                    faults << where + QStringLiteral("no octave fits the instrument's range");
                else if (!(beyond >= (cut ? kMinCutBeyondLoudness : kMinLiftBeyondLoudness)))
                    faults << where
                            + QStringLiteral("the %1 octave in the range (from %2 Hz, %3 dB) is only %4 dB %5 the "
                                             "loudness change (%6 dB)")
                                  .arg(cut ? QStringLiteral("weakest") : QStringLiteral("strongest"))
                                  .arg(m.octaveLow, 0, 'f', 0)
                                  .arg(m.octave, 0, 'f', 2)
                                  .arg(beyond, 0, 'f', 2)
                                  .arg(cut ? QStringLiteral("below") : QStringLiteral("above"))
                                  .arg(m.loudness, 0, 'f', 2);
            }
        }
        qInfo().noquote() << table;
        QVERIFY2(faults.isEmpty(), qPrintable(p.name + QStringLiteral(": ") + faults.join(QStringLiteral("; "))));
    }

    // Every range line serves a preset, so no instrument line is left over from a renamed preset.
    void everyRangeServesAPreset()
    {
        for (const InstrumentRange& r : kRanges) {
            for (const QString& base : QString::fromLatin1(r.presets).split(QLatin1Char('|'))) {
                const bool found = std::any_of(m_presets.begin(), m_presets.end(), [&](const TL_PRESET_DATA& p) {
                    return p.name == base + QLatin1String(" +") || p.name == base + QLatin1String(" -");
                });
                QVERIFY2(found, qPrintable(QStringLiteral("no preset for ") + base));
            }
        }
    }

    // No two of the 71 presets sound alike: their responses differ by a decibel somewhere.
    void everyPresetHasItsOwnCurve()
    {
        const double rate = 44100.0;
        std::vector<std::vector<double>> left;
        std::vector<std::vector<double>> right;
        for (const TL_PRESET_DATA& p : m_presets) {
            left.push_back(response(p, false, rate, m_freqs));
            right.push_back(response(p, true, rate, m_freqs));
        }
        double closest = 1e9;
        QString closestPair;
        for (int i = 0; i < m_presets.size(); ++i) {
            for (int j = i + 1; j < m_presets.size(); ++j) {
                double d = 0;
                for (size_t k = 0; k < m_freqs.size(); ++k)
                    d = std::max({d, std::fabs(left[i][k] - left[j][k]), std::fabs(right[i][k] - right[j][k])});
                if (d < closest) {
                    closest = d;
                    closestPair = m_presets[i].name + QStringLiteral(" / ") + m_presets[j].name;
                }
                QVERIFY2(d >= kMinDifference,
                    qPrintable(QStringLiteral("%1 and %2 differ by %3 dB at most")
                                   .arg(m_presets[i].name, m_presets[j].name)
                                   .arg(d)));
            }
        }
        qInfo().noquote()
            << QStringLiteral("closest presets: %1, %2 dB apart").arg(closestPair).arg(closest, 0, 'f', 2);
    }
};

TL_QTEST_CORE_MAIN(TestPresetCurves)
#include "tst_presetcurves.moc"
