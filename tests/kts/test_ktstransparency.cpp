// SPDX-License-Identifier: GPL-3.0-or-later
// Transparency: what the engine does to the spectrum. Third-octave band energies of the output are
// compared with those of the input band the output band came from (the input band divided by the
// pitch factor), on white noise. At factors 1/1 both modes must give the input back unchanged in
// colour (HQ at unity level, EHQ at its uniform level); when only the pitch changes the stretch
// is 1 inside the engine and the pitch change alone must not colour either (this catches a
// resampler that lets the band fold back or rolls off early). At a real stretch HQ must stay flat
// and at level on noise too, whose frames do not add in phase the way a tone's do. Tones, whose
// partials the phase vocoder keeps coherent at any stretch, must keep their level at every tempo.

#include "kts/kts.h"
#include "ktsbands.h"
#include "ktstestsignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using ktstest::Output;
using ktstest::Source;

namespace {

constexpr long kRate = 44100;

struct Cell
{
    long lambda;
    double tempo; // playback speed: the time factor is 1 / tempo
    int key;      // semitones
    double flatDb;  // every band within +-flatDb of the bands' mean
    double levelDb; // the mean within +-levelDb of 0 dB; negative: not checked
};

std::string describe(const Cell& c)
{
    std::ostringstream s;
    s << (c.lambda == kKtsLambdaPreview ? "HQ" : "EHQ") << " tempo " << c.tempo << " key " << c.key;
    return s.str();
}

// Readable parameter values in the test log (found by argument-dependent lookup).
[[maybe_unused]] void PrintTo(const Cell& c, std::ostream* os)
{
    *os << describe(c);
}

Output render(long lambda, const std::vector<float>& input, double time, double pitch)
{
    Source source;
    source.sample = [&input](long i, int) { return input[static_cast<size_t>(i)]; };
    source.length = static_cast<long>(input.size());
    void* h = KtsCreate(lambda, kKtsQualityBest, 2, kRate, Source::read, &source);
    EXPECT_NE(h, nullptr);
    KtsSetProperty(kKtsPropertyTimeFactor, h, time);
    KtsSetProperty(kKtsPropertyPitchFactor, h, pitch);
    KtsReset(true, h);
    Output o = ktstest::pullAll(h);
    KtsDestroy(h);
    return o;
}

std::string cellName(const ::testing::TestParamInfo<Cell>& info)
{
    std::string name = describe(info.param);
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

} // namespace

class KtsTransparency : public ::testing::TestWithParam<Cell>
{ };

TEST_P(KtsTransparency, NoiseKeepsItsThirdOctaveBalance)
{
    const Cell c = GetParam();
    // At least 12 s of output: fewer frames let the lowest third octaves scatter by over 1 dB.
    const long frames = static_cast<long>(12.0 * kRate * std::max(1.0, c.tempo));
    std::vector<float> noise(static_cast<size_t>(frames));
    for (long i = 0; i < frames; ++i)
        noise[static_cast<size_t>(i)] = ktstest::noiseAt(i);
    const double time = 1.0 / c.tempo;
    const double pitch = std::pow(2.0, c.key / 12.0);
    const Output o = render(c.lambda, noise, time, pitch);
    const long n = static_cast<long>(o.left.size());
    ASSERT_GT(n, 4 * kRate) << describe(c);

    // The output's steady middle (one second off each end) against the input span it came from.
    const ktstest::BandSpectrum out(o.left, kRate, n - kRate, kRate);
    const ktstest::BandSpectrum in(noise, static_cast<long>(kRate / time),
        std::min(frames, static_cast<long>(static_cast<double>(n - kRate) / time)), kRate);
    // 31.5 Hz .. 16 kHz on the output side, and only bands whose source lies within the input's
    // 31.5 Hz .. 16 kHz bands too (lowering the pitch leaves the top of the output empty).
    std::vector<ktstest::ThirdOctave> bands;
    const double top = 16000.0 * std::pow(10.0, 0.05) * 1.001;
    for (const auto& b : ktstest::thirdOctaves(31.5, 16000))
        if (b.hi / pitch <= top && b.lo / pitch >= 28.0)
            bands.push_back(b);
    ASSERT_GE(bands.size(), 20u) << describe(c);
    const std::vector<double> g = ktstest::bandGainsDb(in, out, bands, pitch);
    double mean = 0;
    for (double v : g)
        mean += v;
    mean /= static_cast<double>(g.size());
    std::ostringstream table;
    for (size_t b = 0; b < bands.size(); ++b)
        table << " " << std::lround(bands[b].centre) << ":" << std::round((g[b] - mean) * 100) / 100;
    for (size_t b = 0; b < bands.size(); ++b)
        EXPECT_NEAR(g[b], mean, c.flatDb) << describe(c) << ", band " << bands[b].centre << " Hz; deviations"
                                          << table.str();
    if (c.levelDb >= 0) {
        EXPECT_NEAR(mean, 0.0, c.levelDb) << describe(c);
    }
}

INSTANTIATE_TEST_SUITE_P(Cells, KtsTransparency,
    ::testing::Values(
        // Factors 1/1: the user who changes nothing hears the song as it is.
        Cell {kKtsLambdaPreview, 1.0, 0, 0.1, 0.1}, Cell {kKtsLambda3, 1.0, 0, 0.1, -1},
        // Pitch changes that leave the engine's stretch at 1 (tempo x pitch factor = 1).
        Cell {kKtsLambdaPreview, 0.5, -12, 0.5, 0.5}, Cell {kKtsLambdaPreview, 2.0, 12, 0.5, 0.5},
        Cell {kKtsLambda3, 0.5, -12, 0.5, -1}, Cell {kKtsLambda3, 2.0, 12, 0.5, -1},
        // Real stretches, where noisy frames no longer add in phase: compressed, the deeply
        // overlapped long window of HQ's synthesis lost its low end (tempo 2, key -12: 31.5 Hz
        // 3.7 dB under 8 kHz); stretched, the narrow short window lost the top (tempo 0.5,
        // key +12: 3.2 dB down against 2.1 dB at the bottom). The bands of the 12 s sample
        // scatter by about 0.3 dB at the lowest third octaves, hence the wider bound.
        Cell {kKtsLambdaPreview, 2.0, -12, 0.75, 0.5}, Cell {kKtsLambdaPreview, 0.5, 12, 0.75, 0.5},
        Cell {kKtsLambdaPreview, 1.25, -5, 0.75, 0.5}, Cell {kKtsLambdaPreview, 0.8, 7, 0.75, 0.5}),
    cellName);

// EHQ at every real stretch of the tempo x key grid (the factor-1 cells are above). Stretched,
// noise defeats the period search: the frames between two jumps of a band's read position add in
// phase, across one they do not, and the deeply overlapped long bands came out low (tempo 2,
// key -12: 4.3 dB under unity; tempo 0.5, key 0: 31.5 Hz 3.8 dB under the rest, a 3.2 dB spread).
// Flat here means within 0.75 dB of the bands' mean (the 12 s sample's lowest third octaves
// scatter by about 0.3 dB), at the unity level (-0.42 dB) give or take 0.75 dB.
std::vector<Cell> ehqStretchCells()
{
    std::vector<Cell> cells;
    for (double tempo : {0.5, 0.8, 1.0, 1.25, 2.0})
        for (int key : {-12, -5, 0, 7, 12})
            if (std::fabs(std::pow(2.0, key / 12.0) / tempo - 1.0) > 1e-9)
                cells.push_back(Cell {kKtsLambda3, tempo, key, 0.75, 0.75});
    return cells;
}

INSTANTIATE_TEST_SUITE_P(EhqStretches, KtsTransparency, ::testing::ValuesIn(ehqStretchCells()), cellName);

// Tones at every tempo of the grid: the level of a steady sine between 100 Hz and 12 kHz stays
// within 0.5 dB of the unity-factor level (HQ: of unity). Before the dual-window synthesis was
// normalised, HQ put 16 kHz 4 dB above 1 kHz.
class KtsTransparencyTones : public ::testing::TestWithParam<double>
{ };

TEST_P(KtsTransparencyTones, SineLevelHolds)
{
    const double tempo = GetParam();
    for (long lambda : {static_cast<long>(kKtsLambdaPreview), static_cast<long>(kKtsLambda3)}) {
        const double reference = lambda == kKtsLambdaPreview ? 0.0 : -0.42;
        for (double hz : {100.0, 2000.0, 12000.0}) {
            std::vector<float> x(static_cast<size_t>(2 * kRate));
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = static_cast<float>(0.25 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate));
            const Output o = render(lambda, x, 1.0 / tempo, 1.0);
            const long n = static_cast<long>(o.left.size());
            ASSERT_GT(n, kRate);
            const double db
                = 20.0 * std::log10(ktstest::rms(o.left, kRate / 2, n - kRate / 2) / (0.25 / std::sqrt(2.0)));
            EXPECT_NEAR(db, reference, 0.5) << (lambda == kKtsLambdaPreview ? "HQ" : "EHQ") << " tempo " << tempo
                                            << ", " << hz << " Hz";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tempos, KtsTransparencyTones, ::testing::Values(0.5, 0.8, 1.25, 2.0),
    [](const ::testing::TestParamInfo<double>& info) { return "tempo_" + std::to_string(std::lround(info.param * 100)); });
