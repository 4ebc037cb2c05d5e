// SPDX-License-Identifier: GPL-3.0-or-later
#include "equalizer/base/eqbuiltinpresets.h"

#include <algorithm>
#include <iterator>

namespace {

// Names and preamps of the 71 built-in presets, in key order. The band curves of presets 0 to
// 10 are simple shelves and steps (eqBuiltInPresetCurves); those of the 60 instrument and voice presets
// from key 11 on are the tables below.
constexpr EqBuiltInPreset kEqProPresets[] = {
    {"Flat", 0},
    {"All +5db", 0},
    {"All -5db", 0},
    {"All -10db", 0},
    {"All -15db", 0},
    {"Treble -10db", 0},
    {"Mid/Treble -10db", 0},
    {"Bass/Treble -10db", 0},
    {"Mids -10db", 0},
    {"Bass/Mids -10db", 0},
    {"Bass -10db", 0},
    {"Acoustic Guitar -", 3},
    {"Acoustic Guitar +", 3.3},
    {"Classical Clarinet +", 3},
    {"Classical Clarinet -", 3},
    {"Classical Cymbals +", 3},
    {"Classical Cymbals -", 3},
    {"Classical Flute +", 3},
    {"Classical Flute -", 3},
    {"Classical Oboe +", 3},
    {"Classical Oboe -", 3},
    {"Classical Trumpet +", 3},
    {"Classical Trumpet -", 3},
    {"Classical Violin +", 3},
    {"Classical Violin -", 3},
    {"Country Drums +", 3},
    {"Country Drums -", 3},
    {"Country Elec Bass +", 3},
    {"Country Elec Bass -", 3},
    {"Country Female +", 3},
    {"Country Female -", 6},
    {"Ctry Guit Fid Banjo +", 4},
    {"Cty Guit Fid Banjo -", 3},
    {"Country Kick +", 3},
    {"Country Kick -", 6},
    {"Country Male +", 3},
    {"Country Male -", 6},
    {"Country Piano +", 0},
    {"Country Piano -", 0},
    {"CB Stand Up Bass +", 3},
    {"CB Stand Up Bass -", 3},
    {"Pop Female Vocal +", 3},
    {"Pop Female Vocal -", 3},
    {"Pop Piano +", 3},
    {"Pop Piano -", 3},
    {"Pop Sax +", 2.05},
    {"Pop Sax -", 2.04},
    {"Jazz Bass +", 3},
    {"Jazz Bass -", 3},
    {"Jazz Piano +", 3},
    {"Jazz Piano -", 3},
    {"Jazz Sax +", 2.05},
    {"Jazz Sax -", 2.05},
    {"Jazz Trombone +", 2.04},
    {"Jazz Trombone -", 2.04},
    {"Jazz Trumpet +", 2.06},
    {"Jazz Trumpet -", 2.05},
    {"Blues Harmonica +", 3},
    {"Blues Harmonica -", 3},
    {"Rock Bass +", 3},
    {"Rock Bass -", 3},
    {"Rock Drum +", 3},
    {"Rock Drums -", 3},
    {"Rock Guitar +", 3},
    {"Rock Guitar -", 3},
    {"Rock Male +", 3},
    {"Rock Male -", 6},
    {"Rock Organ +", 3},
    {"Rock Organ -", 3},
    {"Rock Piano +", 3},
    {"Rock Piano -", 3},
};
static_assert(sizeof(kEqProPresets) / sizeof(kEqProPresets[0]) == kEqBuiltInPresetCount, "71 built-in presets");
constexpr int kFirstInstrumentPreset = 11;

struct InstrumentCurve
{
    const char* name;
    double gain[kEqBandCount]; // stored gains of bands 0..30; the filters apply half of each
};

// The 60 instrument and voice presets. A "-" preset pulls its instrument or voice back so that
// the singer can take its place; a "+" preset brings it forward to sing or practise along with.
// Each curve spans the whole range and is drawn from the instrument's ranges given above it:
// cuts of up to 16 dB where the instrument lives and where it masks the voice, lifts where a
// "+" preset brings it forward, and the rest set so that, with the preset's preamp, a song keeps
// its loudness. The filters apply half of each band's gain, and neighbouring bands overlap, so
// a wide stretch of -16 sounds like about -13 dB and a single band like -8 dB.
// tests/equalizer/tst_presetcurves.cpp measures every preset through the same filters: loudness of
// pink noise within 3 dB of the original, no lift beyond +6 dB, and in the instrument's range an
// octave cut (or lifted) well beyond the overall change.
//
// Where the ranges come from: playing ranges are equal-tempered notes at A4 = 440 Hz as the
// usual orchestration and instrument references give them (S. Adler, The Study of
// Orchestration); body resonances and formant regions of instruments as in N. H. Fletcher and
// T. D. Rossing, The Physics of Musical Instruments, and J. Meyer, Acoustics and the
// Performance of Music; vowel formants after G. E. Peterson and H. L. Barney (1952) and
// J. Hillenbrand et al. (1995); the singer's formant after J. Sundberg, The Science of the
// Singing Voice; attack, presence and air after the mixing references (B. Owsinski, The Mixing
// Engineer's Handbook; R. Izhaki, Mixing Audio).
//
// Each row is one preset's left channel, and its right channel too unless the preset is in
// kRightChannelCurves. Lines of a row: bands 0-10 (20 Hz-200 Hz), 11-20 (250 Hz-2 kHz),
// 21-30 (2.5 kHz-20 kHz). "Acoustic Guitar -" is the reference curve the others follow.
// clang-format off
constexpr InstrumentCurve kInstrumentCurves[] = {
    // Acoustic guitar. Fundamentals E2 82 Hz to about B5 988 Hz; air resonance of the body near
    // 100 Hz, top plate near 200 Hz; pick and string noise 2-5 kHz; sparkle 8-12 kHz.
    // "-" cuts below 40 Hz, the fundamentals unevenly, 2.5-6.3 kHz and the air above 10 kHz.
    // "+" lifts the body (125-200 Hz) and the pick (2.5-4 kHz); cuts the boxy 315-800 Hz, below
    // 63 Hz and above 6 kHz.
    {"Acoustic Guitar -",
        {-15.93, -12.21,  -8.48,  -6.00,   0.00,  -4.14,   0.00,  -2.90,   1.45,  -3.52,  -1.03,
           1.45,  -3.52,   0.00,  -7.24,   0.00,  -5.38,  -2.28,   0.00,  -2.28,   0.00,
          -6.00, -10.34,  -9.72, -11.59,  -6.00,   0.00,  -6.62,  -9.72, -10.34, -14.69}},
    {"Acoustic Guitar +",
        {-16.00, -15.36, -14.69, -14.00, -12.04, -10.00,  -6.38,  -3.00,   2.00,   2.00,   2.00,
          -0.95,  -4.00,  -5.55,  -7.00,  -6.51,  -6.00,  -5.00,  -4.00,  -2.42,  -1.00,
           3.00,   3.00,   2.00,  -4.00,  -6.95, -10.00, -11.46, -12.92, -14.54, -16.00}},

    // Clarinet (B-flat). D3 147 Hz to about G6 1568 Hz; odd harmonics in the low register up to
    // about 1 kHz, the bright clarion register 1.2-2 kHz; key and breath noise above 3 kHz.
    // "+" lifts 250-630 Hz and 1.25-2 kHz. "-" cuts 160 Hz-2.5 kHz, deepest at 400 Hz and 1.6 kHz.
    {"Classical Clarinet +",
        {-14.00, -13.61, -13.21, -12.79, -12.40, -12.00, -10.61,  -9.30,  -8.00,  -4.32,  -1.00,
           2.00,   2.17,   2.34,   2.50,   2.00,  -1.00,   0.75,   2.50,   3.00,   2.00,
          -2.00,  -4.46,  -7.00,  -7.97,  -8.97, -10.00, -10.97, -11.95, -13.03, -14.00}},
    {"Classical Clarinet -",
        {-12.00, -10.25,  -8.44,  -6.56,  -4.81,  -3.00,  -1.45,   0.00,  -3.80,  -8.00, -10.50,
         -13.00, -13.98, -15.00, -13.53, -12.00, -13.03, -14.00, -14.47, -15.00, -12.00,
          -9.00,  -6.05,  -3.00,  -1.53,   0.00,  -2.59,  -5.00,  -7.25,  -9.75, -12.00}},

    // Orchestral cymbals. Low modes 300-600 Hz carry little; the crash 2-5 kHz, the shimmer
    // 5-12 kHz, air up to 16 kHz.
    // "+" lifts 5-10 kHz and cuts below 2 kHz. "-" cuts 2-20 kHz, deepest at 8 kHz, and leaves
    // 63 Hz-1 kHz (the voice and the rest of the orchestra) about as it is.
    {"Classical Cymbals +",
        {-16.00, -15.22, -14.42, -13.58, -12.81, -12.00, -11.49, -11.01, -10.53, -10.00, -10.49,
         -10.97, -11.48, -12.00, -11.36, -10.69, -10.00, -10.50, -11.00,  -8.90,  -7.00,
          -4.54,  -2.00,   0.59,   3.00,   3.25,   3.50,   3.00,  -1.00,  -2.00,  -8.00}},
    {"Classical Cymbals -",
        { -8.00,  -6.44,  -4.83,  -3.17,  -1.61,   0.00,   0.37,   0.72,   1.07,   1.45,   1.10,
           0.74,   0.38,   0.00,   0.00,   0.00,   0.00,   0.00,  -1.93,  -4.07,  -6.00,
          -8.95, -12.00, -13.55, -15.00, -15.49, -16.00, -15.00, -14.00, -15.05, -16.00}},

    // Flute. C4 262 Hz to C7 2093 Hz, mostly fundamental with 2nd and 3rd harmonic; its
    // formant near 800 Hz; breath noise 3-6 kHz.
    // "+" lifts 500-1250 Hz. "-" cuts 250 Hz-2.5 kHz, deepest at 1 kHz.
    {"Classical Flute +",
        {-14.00, -13.61, -13.21, -12.79, -12.40, -12.00, -11.23, -10.51,  -9.79,  -9.00,  -5.50,
          -2.00,  -0.33,   1.39,   3.00,   3.25,   3.50,   3.25,   3.00,   1.42,   0.00,
          -2.46,  -5.00,  -5.52,  -6.00,  -7.97, -10.00, -10.97, -11.95, -13.03, -14.00}},
    {"Classical Flute -",
        {-12.00, -10.06,  -8.04,  -5.96,  -4.01,  -2.00,  -1.49,  -1.01,  -0.53,   0.00,  -4.00,
          -8.00, -10.46, -13.00, -13.98, -15.00, -15.52, -16.00, -14.58, -13.00, -10.50,
          -8.00,  -6.03,  -4.00,  -3.36,  -2.69,  -2.00,  -4.44,  -6.87,  -9.56, -12.00}},

    // Oboe. B-flat3 233 Hz to A6 1760 Hz; formants near 1.1 kHz and 2.7 kHz.
    // "+" lifts 1-1.25 kHz and 2.5-3.15 kHz. "-" cuts both formant regions by 13-16 and the
    // range between them by 10.
    {"Classical Oboe +",
        {-14.00, -13.68, -13.34, -13.00, -12.68, -12.34, -12.00, -11.03, -10.05,  -8.97,  -8.00,
          -5.54,  -3.00,  -1.45,   0.00,   0.49,   1.00,   4.00,   4.00,   0.00,  -1.00,
           3.00,   3.00,  -2.00,  -4.95,  -8.00,  -9.24, -10.40, -11.56, -12.84, -14.00}},
    {"Classical Oboe -",
        {-12.00,  -9.86,  -7.65,  -5.35,  -3.22,  -1.00,  -0.74,  -0.50,  -0.26,   0.00,  -3.00,
          -6.00,  -7.00,  -8.03,  -9.00, -11.33, -13.75, -16.00, -16.00, -10.00, -12.00,
         -14.00, -13.00,  -9.38,  -6.00,  -5.33,  -4.64,  -4.00,  -6.58,  -9.42, -12.00}},

    // Trumpet (B-flat). E3 165 Hz to about D6 1175 Hz; formants 1.2-1.5 kHz and near 2.5 kHz;
    // brilliance up to 5 kHz. The trumpets sit right of centre in the usual orchestra seating.
    // "+" lifts 1-3.15 kHz, the right channel more (see the right-channel table). "-" cuts
    // 250 Hz-6 kHz, deepest at 1.25 kHz.
    {"Classical Trumpet +",
        {-16.00, -15.52, -15.02, -14.50, -14.02, -13.52, -13.00, -11.39,  -9.78,  -8.00,  -6.50,
          -5.00,  -4.50,  -3.98,  -3.50,  -1.50,   0.57,   2.50,   3.50,   3.00,   2.75,
           2.50,   2.00,  -1.62,  -5.00,  -7.00,  -9.07, -11.00, -12.61, -14.39, -16.00}},
    {"Classical Trumpet -",
        {-12.00,  -9.86,  -7.65,  -5.35,  -3.22,  -1.00,  -0.65,  -0.33,   0.00,  -1.78,  -3.39,
          -5.00,  -6.33,  -7.71,  -9.00, -10.67, -12.39, -14.00, -16.00, -15.00, -14.00,
         -13.00, -11.03,  -9.00,  -6.54,  -4.00,  -4.70,  -5.35,  -6.00,  -9.15, -12.00}},

    // Violin. G3 196 Hz to E7 2637 Hz; body resonances near 280 Hz (air) and 450-550 Hz
    // (wood); bridge hill 2-3 kHz; bow noise up to 8 kHz. First and second violins sit on the
    // conductor's left.
    // "+" lifts 280-450 Hz and 2-3.15 kHz. "-" cuts 200 Hz-6 kHz, deepest at 500 Hz and
    // 3.15 kHz, the left channel deeper (see the right-channel table).
    {"Classical Violin +",
        {-15.50, -15.11, -14.71, -14.29, -13.90, -13.50, -12.80, -12.15, -11.50,  -7.30,  -3.50,
           0.81,   3.00,   3.00,   1.28,  -2.50,  -3.53,  -4.50,  -3.55,  -2.50,   3.00,
           3.25,   3.50,  -0.50,  -2.96,  -5.50,  -7.57,  -9.50, -11.43, -13.57, -15.50}},
    {"Classical Violin -",
        {-12.00,  -9.57,  -7.05,  -4.45,  -2.02,   0.50,   0.85,   1.17,   1.50,  -3.49,  -8.00,
         -11.98, -14.20, -14.62, -15.00, -12.54, -10.00, -10.50, -11.00, -13.10, -15.00,
         -15.49, -16.00, -12.90, -10.00,  -6.80,  -3.50,  -5.57,  -7.64,  -9.93, -12.00}},

    // Drum kit, country. Kick 50-100 Hz; snare body 150-250 Hz, snare wires and brushes
    // 4-6 kHz; hi-hat and ride 8-12 kHz.
    // "+" lifts 63-80 Hz, 200 Hz and 4-6.3 kHz; cuts 315 Hz-2.5 kHz, where the voice is.
    // "-" cuts the kick (80 Hz), the snare (200 Hz) and 4-16 kHz; keeps 400 Hz-2 kHz.
    {"Country Drums +",
        {-15.00, -12.56, -10.04,  -7.44,  -5.00,   3.00,   3.00,  -1.00,  -5.00,  -1.06,   2.50,
          -2.17,  -7.00,  -9.07, -11.00, -11.67, -12.36, -13.00, -12.05, -11.00,  -8.50,
          -6.00,  -2.07,   2.00,   2.49,   3.00,   0.41,  -2.00,  -4.37,  -7.00, -13.00}},
    {"Country Drums -",
        {-14.00, -12.54, -11.03,  -9.46,  -8.00, -10.46, -13.00, -11.00,  -9.00, -10.58, -12.00,
          -8.78,  -5.45,  -2.00,  -0.89,   0.26,   1.45,   0.72,   0.00,  -1.58,  -3.00,
          -5.25,  -7.59, -10.00, -10.98, -12.00, -12.52, -13.00, -11.58, -10.00, -14.00}},

    // Electric bass, country. Fundamentals E1 41 Hz to about E-flat4 311 Hz; the round low end
    // 80-125 Hz; finger and pick articulation 700 Hz-1 kHz; string noise near 2.5 kHz.
    // "+" lifts 80-125 Hz and 800 Hz-1 kHz; cuts 400 Hz and above 1.6 kHz. "-" cuts 40-250 Hz,
    // deepest at 63 Hz, and 630 Hz.
    {"Country Elec Bass +",
        {-10.00,  -7.42,  -4.76,  -2.00,  -0.53,   1.00,   3.00,   3.00,   3.00,   1.00,  -0.50,
          -2.00,  -3.48,  -5.00,  -4.02,  -3.00,   0.00,   0.50,  -1.64,  -4.00,  -5.50,
          -7.00,  -8.00,  -9.03, -10.00, -10.67, -11.36, -12.00, -12.64, -13.36, -14.00}},
    {"Country Elec Bass -",
        {-10.00, -11.29, -12.62, -14.00, -14.98, -16.00, -15.48, -15.00, -13.58, -12.00,  -9.00,
          -6.00,  -4.52,  -3.00,  -4.47,  -6.00,  -4.97,  -4.00,  -2.10,   0.00,   0.72,
           1.45,   0.97,   0.47,   0.00,  -1.00,  -2.03,  -3.00,  -5.25,  -7.75, -10.00}},

    // Female voice, country. Fundamentals F3 175 Hz to A5 880 Hz; first formant 300-900 Hz,
    // second 0.9-2.8 kHz; twang and singer's formant 2.5-4 kHz; sibilance 5-8 kHz.
    // "+" lifts the twang (2.5-4 kHz), keeps 250-400 Hz, cuts 630 Hz-1.6 kHz a little and the
    // lows and the air more. "-" cuts 200 Hz-6.3 kHz by 9-16; with its preamp of 6 every band is
    // cut so that the song keeps its loudness.
    {"Country Female +",
        {-15.00, -14.68, -14.34, -14.00, -13.68, -13.34, -13.00, -11.07,  -9.14,  -7.00,  -3.50,
           0.00,   0.00,   0.00,  -1.96,  -4.00,  -4.52,  -5.00,  -3.58,  -2.00,   0.50,
           3.00,   3.50,   3.00,  -2.00,  -5.44,  -9.00, -10.46, -11.92, -13.54, -15.00}},
    {"Country Female -",
        { -4.00,  -3.61,  -3.21,  -2.79,  -2.40,  -2.00,  -2.35,  -2.67,  -3.00,  -6.15,  -9.00,
         -11.46, -14.00, -14.52, -15.00, -14.02, -13.00, -14.00, -15.00, -15.53, -16.00,
         -16.00, -16.00, -14.00, -12.04, -10.00,  -8.97,  -8.00,  -9.29, -10.71, -12.00}},

    // Fiddle, banjo and country guitar. Fiddle G3 196 Hz to E6 1319 Hz; five-string banjo D3
    // 147 Hz to about C6 1047 Hz, its ring 2-5 kHz; steel-string guitar from E2 82 Hz; pick and
    // bow noise 2-4 kHz.
    // "+" (preamp 4) lifts 2-3.15 kHz and cuts the rest. "-" cuts 160 Hz-6 kHz, deepest at
    // 2-3.15 kHz.
    {"Ctry Guit Fid Banjo +",
        {-16.00, -15.61, -15.21, -14.79, -14.40, -14.00, -12.61, -11.30, -10.00,  -7.90,  -6.00,
          -5.51,  -5.00,  -5.69,  -6.33,  -7.00,  -6.48,  -6.00,  -4.10,  -2.00,   2.00,
           2.00,   2.00,  -1.00,  -4.44,  -8.00, -10.07, -12.00, -13.29, -14.71, -16.00}},
    {"Cty Guit Fid Banjo -",
        {-12.00,  -9.08,  -6.05,  -2.92,   0.00,   0.67,   1.36,   2.00,  -0.37,  -3.00,  -7.50,
         -12.00, -11.33, -10.64, -10.00, -11.48, -13.00, -12.00, -11.00, -13.10, -15.00,
         -15.49, -16.00, -13.93, -12.00,  -7.57,  -3.00,  -5.19,  -7.38,  -9.81, -12.00}},

    // Kick drum, country. Fundamental 50-100 Hz; boxiness 300-600 Hz; beater click 2.5-5 kHz.
    // "+" lifts 40-100 Hz, keeps the click and cuts 315 Hz-1.25 kHz. "-" cuts 40-100 Hz by 15-16
    // and the rest by 6-12, so that its preamp of 6 keeps the song's loudness.
    {"Country Kick +",
        { -8.00,  -5.10,  -2.10,   1.00,   1.98,   3.00,   3.50,   2.00,   0.10,  -2.00,  -3.98,
          -5.95,  -8.00,  -8.34,  -8.67,  -9.00,  -8.30,  -7.65,  -7.00,  -5.22,  -3.61,
          -2.00,  -1.51,  -1.00,  -3.25,  -5.59,  -8.00,  -9.46, -10.92, -12.54, -14.00}},
    {"Country Kick -",
        {-12.00, -12.97, -13.97, -15.00, -15.49, -16.00, -16.00, -15.00, -13.10, -11.00, -10.01,
          -9.02,  -8.00,  -7.66,  -7.33,  -7.00,  -6.65,  -6.33,  -6.00,  -6.71,  -7.36,
          -8.00,  -8.49,  -9.00,  -8.03,  -7.03,  -6.00,  -7.46,  -8.92, -10.54, -12.00}},

    // Male voice, country. Fundamentals G2 98 Hz to A4 440 Hz (baritone); chest 120-250 Hz;
    // first formant 250-750 Hz, second 0.8-2.3 kHz; singer's formant 2.5-3.2 kHz.
    // "+" lifts 125-200 Hz and 2.5-3.15 kHz. "-" cuts 100 Hz-5 kHz, deepest at 160-250 Hz and
    // 2.5 kHz; preamp 6, every band cut.
    {"Country Male +",
        {-14.00, -13.42, -12.81, -12.19, -11.60, -11.00,  -7.38,  -4.00,   3.00,   3.00,   3.00,
           1.04,  -1.00,  -2.55,  -4.00,  -4.00,  -4.00,  -3.50,  -3.00,  -1.42,   0.00,
           4.00,   4.00,   0.00,  -3.93,  -8.00,  -9.24, -10.40, -11.56, -12.84, -14.00}},
    {"Country Male -",
        { -4.00,  -3.36,  -2.69,  -2.00,  -2.98,  -4.00,  -8.14, -12.00, -13.90, -16.00, -16.00,
         -16.00, -14.03, -12.00, -11.02, -10.00, -11.03, -12.00, -12.95, -14.00, -15.00,
         -16.00, -15.00, -11.90,  -9.00,  -8.02,  -7.00,  -8.00,  -9.00, -10.58, -12.00}},

    // Piano, country (honky-tonk). A0 27.5 Hz to C8 4186 Hz, most energy 55 Hz-5 kHz; hammer
    // and bright strings 2-4 kHz.
    // "+" (preamp 0) lifts 125-200 Hz and 2-4 kHz. "-" (preamp 0) cuts 125 Hz-3.15 kHz and lifts
    // the air above 8 kHz a little.
    {"Country Piano +",
        {-10.00,  -9.36,  -8.69,  -8.00,  -5.54,  -3.00,  -0.56,   1.72,   4.00,   4.00,   4.00,
           2.04,   0.00,  -0.69,  -1.33,  -2.00,  -0.97,   0.00,   2.25,   4.75,   7.00,
           7.25,   7.50,   6.00,   1.00,  -2.44,  -6.00,  -6.97,  -7.95,  -9.03, -10.00}},
    {"Country Piano -",
        {  0.00,   0.64,   1.31,   2.00,   0.53,  -1.00,  -3.44,  -5.72,  -8.00,  -8.71,  -9.36,
         -10.00,  -9.67,  -9.32,  -9.00,  -9.67, -10.36, -11.00, -11.32, -11.68, -12.00,
         -11.51, -11.00,  -7.38,  -4.00,  -1.05,   2.00,   2.75,   3.50,   2.71,   2.00}},

    // Upright bass, country and bluegrass. E1 41 Hz to G4 392 Hz; air resonance near 60 Hz,
    // wood 200-300 Hz; slap and finger noise 1.25-1.6 kHz.
    // "+" lifts 63 Hz, 250 Hz and 1.6 kHz. "-" cuts 40-250 Hz, deepest at 63-100 Hz, and 1 kHz.
    {"CB Stand Up Bass +",
        {-12.00,  -9.05,  -6.00,  -2.38,   1.00,   3.00,   2.00,   0.50,  -1.00,   0.58,   2.00,
           2.50,   1.00,  -1.59,  -4.00,  -3.51,  -3.00,  -1.00,   1.00,   1.50,  -0.75,
          -3.00,  -5.46,  -8.00,  -8.97,  -9.97, -11.00, -11.73, -12.46, -13.27, -14.00}},
    {"CB Stand Up Bass -",
        {-10.00, -10.97, -11.97, -13.00, -14.47, -16.00, -16.00, -16.00, -14.58, -13.00, -11.50,
         -10.00,  -7.05,  -4.00,  -4.98,  -6.00,  -7.03,  -8.00,  -5.15,  -2.00,  -1.00,
           0.00,   0.48,   0.98,   1.45,   0.30,  -0.89,  -2.00,  -4.58,  -7.42, -10.00}},

    // Female voice, pop. Fundamentals G3 196 Hz to C6 1047 Hz; formants as above; presence
    // 3-5 kHz; breath and air 10-12 kHz.
    // "+" lifts 3.15-5 kHz, cuts 630 Hz-1.6 kHz and the lows. "-" cuts 200 Hz-8 kHz, deepest at
    // 4 kHz, and lifts 63-125 Hz a little.
    {"Pop Female Vocal +",
        {-15.50, -15.18, -14.84, -14.50, -14.18, -13.84, -13.50, -12.21, -10.92,  -9.50,  -6.00,
          -2.50,  -1.52,  -0.50,  -1.97,  -3.50,  -4.53,  -5.50,  -5.03,  -4.50,  -3.00,
          -1.50,   3.00,   3.50,   3.50,  -1.50,  -4.60,  -7.50,  -9.43, -11.57, -13.50}},
    {"Pop Female Vocal -",
        {-10.00,  -7.67,  -5.25,  -2.75,  -0.42,   2.00,   2.52,   3.01,   3.50,  -0.44,  -4.00,
          -7.93, -12.00, -13.03, -14.00, -13.02, -12.00, -13.00, -14.00, -14.53, -15.00,
         -15.32, -15.66, -16.00, -13.00, -10.54,  -8.00,  -8.00,  -8.00, -10.63, -13.00}},

    // Piano, pop. Range as the country piano; body 100-200 Hz; sparkle 4-6 kHz.
    // "+" lifts 100-160 Hz and 4-6.3 kHz, cuts 500 Hz-2 kHz. "-" cuts 100 Hz-5 kHz, deepest at
    // 1.6 kHz.
    {"Pop Piano +",
        {-16.00, -15.36, -14.69, -14.00, -10.07,  -6.00,  -1.35,   3.00,   3.24,   3.50,   0.75,
          -2.00,  -3.33,  -4.71,  -6.00,  -6.33,  -6.68,  -7.00,  -6.36,  -5.64,  -5.00,
          -3.53,  -2.00,   3.00,   3.50,   2.00,  -4.20, -10.00, -11.93, -14.07, -16.00}},
    {"Pop Piano -",
        {-12.00,  -9.56,  -7.04,  -4.44,  -2.00,  -4.00,  -6.07,  -8.00,  -9.61, -11.39, -13.00,
         -12.68, -12.34, -12.00, -12.64, -13.31, -14.00, -14.32, -14.64, -15.00, -14.34,
         -13.68, -13.00, -10.41,  -8.00,  -5.05,  -2.00,  -2.50,  -3.00,  -7.73, -12.00}},

    // Saxophone, pop (alto D-flat3 139 Hz to A-flat5 831 Hz, tenor A-flat2 104 Hz to E5 659 Hz).
    // Body 250-600 Hz; edge 1.2-2.5 kHz; breath 5-8 kHz.
    // "+" lifts 400-630 Hz and 1.25-2.5 kHz. "-" cuts 200 Hz-4 kHz, deepest at 630 Hz and
    // 1.6-2.5 kHz.
    {"Pop Sax +",
        {-14.00, -13.61, -13.21, -12.79, -12.40, -12.00, -10.61,  -9.30,  -8.00,  -5.86,  -3.93,
          -2.00,  -0.03,   2.00,   2.00,   2.00,  -1.00,   0.00,   4.00,   4.50,   4.50,
           3.00,  -0.44,  -4.00,  -5.96,  -8.00,  -9.24, -10.40, -11.56, -12.84, -14.00}},
    {"Pop Sax -",
        {-10.00,  -7.67,  -5.25,  -2.75,  -0.42,   2.00,   0.26,  -1.37,  -3.00,  -6.68, -10.00,
         -10.97, -11.97, -13.00, -13.49, -14.00, -12.97, -12.00, -13.42, -15.00, -15.00,
         -15.00, -12.54, -10.00,  -6.07,  -2.00,  -1.65,  -1.33,  -1.00,  -5.73, -10.00}},

    // Double bass, jazz. Walking lines E1 41 Hz to about G3 196 Hz; warmth 100-250 Hz; finger
    // noise 1.6-2.5 kHz.
    // "+" lifts 63-250 Hz and cuts above 630 Hz. "-" cuts 40-400 Hz, deepest at 160 Hz.
    {"Jazz Bass +",
        {-12.00,  -8.46,  -4.79,  -1.00,   0.47,   2.00,   2.26,   2.50,   2.74,   3.00,   2.50,
           2.00,   1.02,   0.00,  -1.47,  -3.00,  -3.52,  -4.00,  -4.47,  -5.00,  -6.50,
          -8.00,  -9.00, -10.03, -11.00, -11.50, -12.02, -12.50, -12.98, -13.52, -14.00}},
    {"Jazz Bass -",
        { -9.00,  -9.97, -10.97, -12.00, -12.98, -14.00, -14.52, -15.00, -15.47, -16.00, -14.50,
         -13.00, -10.54,  -8.00,  -5.54,  -3.00,  -2.48,  -2.00,  -1.05,   0.00,   0.72,
           1.45,   0.97,   0.47,   0.00,  -1.00,  -2.03,  -3.00,  -5.58,  -8.42, -11.00}},

    // Piano, jazz. Range as the country piano; left-hand voicings around middle C, 250-500 Hz.
    // "+" lifts 250-500 Hz. "-" cuts 200 Hz-1.6 kHz, deepest at 400 Hz.
    {"Jazz Piano +",
        {-14.00, -13.51, -13.01, -12.49, -12.00,  -9.05,  -6.00,  -3.50,  -1.00,   0.60,   2.05,
           3.50,   3.50,   3.50,   3.00,   1.52,   0.00,   1.00,  -0.90,  -3.00,  -4.00,
          -5.00,  -5.49,  -6.00,  -7.47,  -9.00, -10.03, -11.00, -11.97, -13.03, -14.00}},
    {"Jazz Piano -",
        {-10.00,  -7.81,  -5.54,  -3.19,  -1.00,  -3.00,  -5.07,  -7.00,  -9.25, -11.75, -14.00,
         -14.64, -15.31, -16.00, -15.68, -15.34, -15.00, -14.03, -13.07, -12.00, -11.01,
         -10.02,  -9.00,  -6.93,  -5.00,  -3.03,  -1.00,  -1.50,  -2.00,  -6.73, -11.00}},

    // Saxophone, jazz (ranges as the pop saxophone). The warm body 160-630 Hz.
    // "+" lifts 160-630 Hz. "-" cuts 160 Hz-2.5 kHz, deepest at 400 Hz.
    {"Jazz Sax +",
        {-14.00, -13.22, -12.42, -11.58, -10.81, -10.00,  -6.38,  -3.00,  -0.63,   2.00,   2.50,
           3.00,   3.25,   3.50,   3.25,   3.00,   1.45,   0.00,   0.47,   1.00,   0.00,
          -1.00,  -2.97,  -5.00,  -6.29,  -7.62,  -9.00, -10.22, -11.44, -12.78, -14.00}},
    {"Jazz Sax -",
        {-10.00,  -8.06,  -6.04,  -3.96,  -2.01,   0.00,  -2.07,  -4.00,  -7.32, -11.00, -12.50,
         -14.00, -14.49, -15.00, -14.51, -14.00, -11.93, -10.00, -10.47, -11.00, -10.50,
         -10.00,  -7.54,  -5.00,  -3.71,  -2.38,  -1.00,  -3.19,  -5.38,  -7.81, -10.00}},

    // Trombone (tenor). E2 82 Hz to F5 698 Hz; formant near 500-600 Hz; brassy edge 1-2 kHz.
    // "+" lifts 250-630 Hz and 1-1.6 kHz. "-" cuts 125 Hz-2.5 kHz, deepest at 500 Hz.
    {"Jazz Trombone +",
        {-14.00, -12.54, -11.03,  -9.46,  -8.00,  -5.05,  -2.00,  -0.50,   1.00,   1.71,   2.36,
           3.00,   3.33,   3.68,   4.00,   3.50,   2.72,   2.00,   2.00,   2.00,   1.00,
           0.00,  -1.48,  -3.00,  -4.61,  -6.28,  -8.00,  -9.22, -10.44, -11.78, -13.00}},
    {"Jazz Trombone -",
        {-10.00,  -6.78,  -3.45,   0.00,  -1.29,  -2.62,  -4.00,  -7.00, -10.00, -11.42, -12.71,
         -14.00, -14.67, -15.36, -16.00, -15.00, -12.93, -11.00, -10.53, -10.00,  -8.50,
          -7.00,  -5.03,  -3.00,  -2.03,  -1.03,   0.00,  -2.44,  -4.87,  -7.56, -10.00}},

    // Trumpet, jazz. E3 165 Hz to about G6 1568 Hz; formants as the classical trumpet; lead
    // and muted playing weigh 1.25-2 kHz and near 3 kHz.
    // "+" lifts 1.25-2 kHz and 3.15 kHz. "-" cuts 315 Hz-4 kHz, deepest at 1.6 kHz.
    {"Jazz Trumpet +",
        {-14.00, -13.61, -13.21, -12.79, -12.40, -12.00, -10.97, -10.02,  -9.06,  -8.00,  -6.00,
          -4.00,  -3.02,  -2.00,  -2.49,  -3.00,  -1.45,   0.00,   4.00,   4.50,   4.50,
           2.00,   3.00,   1.00,  -1.46,  -4.00,  -6.59,  -9.00, -10.61, -12.39, -14.00}},
    {"Jazz Trumpet -",
        {-10.00,  -7.67,  -5.25,  -2.75,  -0.42,   2.00,   1.49,   1.01,   0.53,   0.00,  -2.31,
          -4.61,  -7.00,  -8.03,  -9.00, -10.00, -12.07, -14.00, -14.95, -16.00, -15.00,
         -14.00, -13.02, -12.00,  -8.07,  -4.00,  -2.45,  -1.00,  -3.90,  -7.10, -10.00}},

    // Harmonica, blues (diatonic in C: C4 262 Hz to C7 2093 Hz). Bent low reeds 250-800 Hz;
    // cupped-hands tone 800 Hz-1.6 kHz; reed buzz 2-4 kHz.
    // "+" lifts 800 Hz-1.6 kHz. "-" cuts 250 Hz-4 kHz, deepest at 1 kHz.
    {"Blues Harmonica +",
        {-14.00, -13.61, -13.21, -12.79, -12.40, -12.00, -11.49, -11.01, -10.53, -10.00,  -7.00,
          -4.00,  -3.02,  -2.00,  -1.02,   0.00,   3.50,   3.50,   3.50,   3.50,   1.00,
           1.00,  -0.97,  -3.00,  -5.95,  -9.00, -10.03, -11.00, -11.97, -13.03, -14.00}},
    {"Blues Harmonica -",
        {-10.00,  -8.06,  -6.04,  -3.96,  -2.01,   0.00,  -0.51,  -0.99,  -1.47,  -2.00,  -5.00,
          -8.00,  -9.97, -12.00, -13.47, -15.00, -15.52, -16.00, -15.53, -15.00, -13.50,
         -12.00, -10.52,  -9.00,  -6.54,  -4.00,  -4.00,  -4.00,  -4.00,  -8.20, -12.00}},

    // Electric bass, rock. Fundamentals E1 41 Hz to about G4 392 Hz; weight 60-100 Hz; growl
    // near 800 Hz; pick attack near 2.5 kHz.
    // "+" lifts 63-100 Hz and 800 Hz, keeps 2.5 kHz. "-" cuts 40 Hz-1 kHz, deepest at 63 Hz and
    // 800 Hz.
    {"Rock Bass +",
        {-10.00,  -6.78,  -3.45,   0.00,   0.98,   2.00,   2.26,   2.50,   1.79,   1.00,   0.00,
          -1.00,  -1.98,  -3.00,  -1.53,   0.00,   2.00,   1.00,  -0.42,  -2.00,  -1.00,
           0.00,  -2.95,  -6.00,  -7.29,  -8.62, -10.00, -10.97, -11.95, -13.03, -14.00}},
    {"Rock Bass -",
        { -8.00,  -9.29, -10.62, -12.00, -13.96, -16.00, -15.48, -15.00, -13.58, -12.00, -10.00,
          -8.00,  -6.52,  -5.00,  -6.96,  -9.00, -11.00,  -8.00,  -5.63,  -3.00,  -3.50,
          -4.00,  -2.03,   0.00,   0.00,   0.00,   0.00,  -2.44,  -4.87,  -7.56, -10.00}},

    // Drum kit, rock. Kick 50-80 Hz; snare 200 Hz and its crack 3-5 kHz; cymbals 8-12 kHz.
    // "+" lifts 50-80 Hz, 200 Hz and 3.15-5 kHz; cuts 500 Hz-1.6 kHz. "-" cuts 50-200 Hz and
    // 3.15-12.5 kHz; keeps 500 Hz-1 kHz.
    {"Rock Drum +",
        {-15.00, -11.78,  -8.45,  -5.00,   3.00,   3.25,   3.50,  -0.25,  -4.00,  -0.59,   2.50,
          -1.68,  -6.00,  -9.10, -12.00, -12.33, -12.68, -13.00, -12.53, -12.00,  -8.50,
          -5.00,   3.00,   3.00,   3.00,   0.05,  -3.00,  -3.50,  -4.00,  -8.73, -13.00}},
    {"Rock Drums -",
        {-12.00, -12.24, -12.50, -12.76, -13.00, -15.00, -12.93, -11.00, -11.64, -12.36, -13.00,
          -9.56,  -6.00,  -2.90,   0.00,   0.48,   0.98,   1.45,  -0.30,  -2.25,  -4.00,
          -7.44, -11.00, -12.03, -13.00, -12.51, -12.00, -11.00, -10.00, -12.10, -14.00}},

    // Electric guitar, rock (distorted). Fundamentals from E2 82 Hz to about 1.2 kHz; body
    // 250-400 Hz; crunch and bite 1.6-3.15 kHz; the cabinet rolls off above 5-6 kHz.
    // "+" lifts 250-400 Hz and 1.6-3.15 kHz. "-" cuts 160 Hz-5 kHz, deepest at 400 Hz and
    // 2.5 kHz.
    {"Rock Guitar +",
        {-16.00, -15.61, -15.21, -14.79, -14.40, -14.00, -10.90,  -8.00,  -5.63,  -3.00,  -0.50,
           2.00,   2.00,   2.00,  -0.95,  -4.00,  -4.00,  -4.00,  -0.68,   3.00,   3.25,
           3.50,   3.50,  -1.00,  -5.42, -10.00, -11.24, -12.40, -13.56, -14.84, -16.00}},
    {"Rock Guitar -",
        {-12.00,  -9.08,  -6.05,  -2.92,   0.00,  -1.33,  -2.71,  -4.00,  -6.85, -10.00, -11.50,
         -13.00, -13.98, -15.00, -13.53, -12.00, -10.97, -10.00, -11.42, -13.00, -14.50,
         -16.00, -15.00, -12.41, -10.00,  -5.57,  -1.00,  -3.19,  -5.38,  -7.81, -10.00}},

    // Male voice, rock (tenor). Fundamentals A2 110 Hz to C5 523 Hz; chest 200-300 Hz; grit and
    // singer's formant 1.6-3.15 kHz.
    // "+" lifts 250-315 Hz and 1.6-3.15 kHz. "-" cuts 200 Hz-6.3 kHz, keeps 80 Hz (bass and
    // kick); preamp 6, every band cut.
    {"Rock Male +",
        {-15.00, -14.61, -14.21, -13.79, -13.40, -13.00,  -9.38,  -6.00,  -3.63,  -1.00,   0.25,
           1.50,   1.50,  -1.34,  -4.00,  -4.49,  -5.00,  -3.50,  -2.00,   3.00,   3.00,
           3.00,   3.00,  -1.00,  -4.93,  -9.00, -10.24, -11.40, -12.56, -13.84, -15.00}},
    {"Rock Male -",
        { -7.00,  -6.51,  -6.01,  -5.49,  -5.00,  -3.52,  -2.00,  -4.00,  -6.00,  -9.68, -13.00,
         -14.47, -16.00, -16.00, -16.00, -14.03, -12.00, -13.50, -15.00, -15.53, -16.00,
         -16.00, -16.00, -14.00, -12.53, -11.00, -10.48, -10.00, -11.29, -12.71, -14.00}},

    // Organ, rock (tonewheel, drawbars). Manuals C2 65 Hz to C7 2093 Hz, the 16' drawbar an
    // octave lower; body 400 Hz-1 kHz through the rotating speaker; key click 2-3 kHz.
    // "+" lifts 400 Hz-1 kHz and 2.5 kHz. "-" cuts 63 Hz-5 kHz, deepest at 800 Hz.
    {"Rock Organ +",
        {-15.00, -14.36, -13.69, -13.00, -10.05,  -7.00,  -4.41,  -2.00,  -1.53,  -1.00,  -1.50,
          -2.00,   0.46,   3.00,   3.25,   3.50,   3.24,   3.00,   1.10,  -1.00,   0.25,
           1.50,  -1.20,  -4.00,  -6.95, -10.00, -11.03, -12.00, -12.97, -14.03, -15.00}},
    {"Rock Organ -",
        { -8.00,  -6.07,  -4.07,  -2.00,  -4.95,  -8.00, -10.07, -12.00, -12.64, -13.36, -14.00,
         -13.68, -13.34, -13.00, -13.97, -14.97, -16.00, -15.00, -14.00, -12.42, -11.00,
         -11.49, -12.00,  -8.90,  -6.00,  -3.05,   0.00,  -1.00,  -2.00,  -6.20, -10.00}},

    // Piano, rock. Range as the country piano; the mid bite that cuts through guitars
    // 1-2 kHz.
    // "+" lifts 1-2 kHz. "-" cuts 100 Hz-5 kHz, deepest at 2 kHz.
    {"Rock Piano +",
        {-15.50, -15.11, -14.71, -14.29, -13.90, -13.50, -11.41,  -9.45,  -7.50,  -6.08,  -4.79,
          -3.50,  -3.50,  -3.50,  -3.50,  -2.02,  -0.50,   3.50,   3.50,   3.50,   3.50,
           2.76,   2.00,  -0.84,  -3.50,  -9.50, -10.74, -11.90, -13.06, -14.34, -15.50}},
    {"Rock Piano -",
        {-12.00,  -8.83,  -5.56,  -2.17,   1.00,  -0.67,  -2.39,  -4.00,  -6.58,  -9.42, -12.00,
         -11.68, -11.34, -11.00, -11.64, -12.31, -13.00, -14.00, -15.00, -15.53, -16.00,
         -15.51, -15.00, -12.41, -10.00,  -5.57,  -1.00,  -3.44,  -5.87,  -8.56, -11.00}},
};
// clang-format on
static_assert(sizeof(kInstrumentCurves) / sizeof(kInstrumentCurves[0]) == 60, "60 instrument presets");

// Right channels that differ from the left, placed as the instruments sit in an orchestra.
// clang-format off
constexpr InstrumentCurve kRightChannelCurves[] = {
    {"Classical Trumpet +",
        {-16.00, -15.36, -14.69, -14.00, -13.36, -12.69, -12.00, -10.39,  -8.78,  -7.00,  -5.50,
          -4.00,  -3.17,  -2.30,  -1.50,   0.00,   1.55,   3.00,   3.50,   3.50,   3.25,
           3.00,   2.50,  -0.86,  -4.00,  -6.00,  -8.07, -10.00, -11.93, -14.07, -16.00}},
    {"Classical Violin -",
        {-12.00,  -9.57,  -7.05,  -4.45,  -2.02,   0.50,   0.85,   1.17,   1.50,  -1.65,  -4.50,
          -8.81, -11.20, -11.62, -12.00, -10.03,  -8.00,  -8.50,  -9.00, -10.58, -12.00,
         -12.49, -13.00, -10.41,  -8.00,  -5.30,  -2.50,  -4.57,  -6.64,  -8.93, -11.00}},
};
// clang-format on

constexpr bool sameName(const char* a, const char* b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The curve tables follow the key order, and every right channel belongs to an instrument preset.
constexpr bool curvesMatchPresets()
{
    for (int i = 0; i < 60; ++i) {
        if (!sameName(kInstrumentCurves[i].name, kEqProPresets[kFirstInstrumentPreset + i].name))
            return false;
    }
    for (const InstrumentCurve& r : kRightChannelCurves) {
        bool found = false;
        for (const InstrumentCurve& l : kInstrumentCurves)
            found = found || sameName(r.name, l.name);
        if (!found)
            return false;
    }
    return true;
}
static_assert(curvesMatchPresets(), "instrument curves in key order, right channels of known presets");

// Gains of bands first..last (1-based, inclusive) set to value.
void fill(EqBandCurve& c, int first, int last, double value)
{
    for (int b = first; b <= last; ++b)
        c[b - 1] = value;
}

} // namespace

void eqBuiltInPresetCurves(int key, EqBandCurve& left, EqBandCurve& right)
{
    left.fill(0.0);
    right.fill(0.0);
    if (key < 0 || key >= kEqBuiltInPresetCount)
        return;
    if (key >= kFirstInstrumentPreset) {
        const InstrumentCurve& l = kInstrumentCurves[key - kFirstInstrumentPreset];
        std::copy(std::begin(l.gain), std::end(l.gain), left.begin());
        right = left;
        for (const InstrumentCurve& r : kRightChannelCurves) {
            if (sameName(r.name, l.name))
                std::copy(std::begin(r.gain), std::end(r.gain), right.begin());
        }
        return;
    }
    switch (key) {
    case 0:
        break;
    case 1:
        left.fill(5.0);
        break;
    case 2:
        left.fill(-5.0);
        break;
    case 3:
        left.fill(-10.0);
        break;
    case 4:
        left.fill(-15.0);
        break;
    case 5:
        fill(left, 21, 21, -5);
        fill(left, 22, 31, -10);
        break;
    case 6:
        fill(left, 12, 12, -5);
        fill(left, 13, 31, -10);
        break;
    case 7:
        fill(left, 1, 11, -10);
        fill(left, 12, 12, -5);
        fill(left, 23, 23, -5);
        fill(left, 24, 31, -10);
        fill(right, 1, 10, -10);
        fill(right, 11, 11, -5);
        fill(right, 21, 21, -5);
        fill(right, 22, 31, -10);
        return;
    case 8:
        fill(left, 12, 12, -5);
        fill(left, 13, 21, -10);
        fill(left, 22, 22, -5);
        break;
    case 9:
        fill(left, 1, 21, -10);
        fill(left, 22, 22, -5);
        break;
    case 10:
        fill(left, 1, 11, -10);
        fill(left, 12, 12, -5);
        break;
    default:
        break;
    }
    right = left;
}

const EqBuiltInPreset& eqBuiltInPreset(int key)
{
    return kEqProPresets[std::clamp(key, 0, kEqBuiltInPresetCount - 1)];
}
