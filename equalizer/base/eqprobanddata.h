// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <QVector>

// The fixed data the 31-band equalizer is built on: the band table, the 32 slider names and
// the table that puts each built-in preset into one of the 18 preset categories.

struct EQPRO_BAND_DATA
{
    int band;        // 0..30, equal to the record's position
    float centre;    // centre frequency, Hz
    float low;       // lower band edge, Hz
    float high;      // upper band edge, Hz
    float semitones; // band width in semitones (computed by computeEqProBandWidths)
    float octaves;   // band width in octaves: the bandwidth of the band's peaking filter
    const char* axisLabel;
    const char* longLabel;
};

constexpr int kEqBandCount = 31;
constexpr int kEqSliderCount = kEqBandCount + 1; // "All" (the preamp) and the 31 bands
constexpr int kEqCategoryCount = 18;
constexpr int kEqCustomCategory = kEqCategoryCount - 1;
constexpr int kEqBuiltInPresetCount = 71;

// The process-wide band table, in band order.
extern EQPRO_BAND_DATA g_eqProBandData[kEqBandCount];

// Fills the semitone and octave columns of the band table from its band edges:
// semitones = 12 * log2(high / low) (double, stored as float), octaves = semitones / 12 (float).
// Idempotent.
void computeEqProBandWidths();

// "All", then the slider names of bands 0..30 ("20" .. "20K"). Slider k >= 1 is band k - 1.
QStringList eqSliderNames();

// One entry of the built-in preset-to-category table.
struct TL_EQPRO_PRESET_CATEGORIES
{
    int category;     // 0..16 (17, "Custom", has no entries)
    const char* name; // a built-in preset's name
};

// The 71 entries, category by category.
QVector<TL_EQPRO_PRESET_CATEGORIES> eqPresetCategoryTable();

// Display names of the 18 categories, in category-number order.
QStringList eqCategoryNames();

// Category of a preset: the table entry's category for a name found in the table, else
// kEqCustomCategory for a user preset; -1 for a built-in preset missing from the table.
int eqCategoryOfPreset(const QString& name, bool isDefault);
