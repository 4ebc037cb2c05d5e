// SPDX-License-Identifier: GPL-3.0-or-later
#include "equalizer/base/eqprobanddata.h"

#include <cmath>

// Holds the equalizer's fixed tables and answers lookups on them. Band widths start at 0 here and
// are derived from the edges by computeEqProBandWidths, which has to run before an effect takes
// its bandwidth from the table. Preset categories come from a constant name table that
// eqCategoryOfPreset scans row by row, and the category numbers index the list of display names.
// Each band's upper edge equals the next band's lower edge, so the bands cover 18 to 22421 Hz
// without gaps, and a changed edge has to be changed in both rows.
EQPRO_BAND_DATA g_eqProBandData[kEqBandCount] = {
    {0, 20, 18, 22, 0, 0, "20", "20 Hz"},
    {1, 25, 22, 28, 0, 0, "", "25 Hz"},
    {2, 31.5f, 28, 35, 0, 0, "31.5", "31.5 Hz"},
    {3, 40, 35, 45, 0, 0, "", "40 Hz"},
    {4, 50, 45, 56, 0, 0, "", "50 Hz"},
    {5, 63, 56, 71, 0, 0, "63", "63 Hz"},
    {6, 80, 71, 90, 0, 0, "", "80 Hz"},
    {7, 100, 90, 112, 0, 0, "", "100 Hz"},
    {8, 125, 112, 140, 0, 0, "125", "125 Hz"},
    {9, 160, 140, 179, 0, 0, "", "160 Hz"},
    {10, 200, 179, 224, 0, 0, "", "200 Hz"},
    {11, 250, 224, 282, 0, 0, "250", "250 Hz"},
    {12, 315, 282, 353, 0, 0, "", "315 Hz"},
    {13, 400, 353, 448, 0, 0, "", "400 Hz"},
    {14, 500, 448, 560, 0, 0, "500", "500 Hz"},
    {15, 630, 560, 706, 0, 0, "", "630 Hz"},
    {16, 800, 706, 897, 0, 0, "", "800 Hz"},
    {17, 1000, 897, 1121, 0, 0, "1K", "1 kHz"},
    {18, 1250, 1121, 1401, 0, 0, "", "1.25 kHz"},
    {19, 1600, 1401, 1794, 0, 0, "", "1.6 kHz"},
    {20, 2000, 1794, 2242, 0, 0, "2K", "2 kHz"},
    {21, 2500, 2242, 2803, 0, 0, "", "2.5 kHz"},
    {22, 3150, 2803, 3531, 0, 0, "", "3.15 kHz"},
    {23, 4000, 3531, 4484, 0, 0, "4K", "4 kHz"},
    {24, 5000, 4484, 5605, 0, 0, "", "5 kHz"},
    {25, 6300, 5605, 7062, 0, 0, "", "6.3 kHz"},
    {26, 8000, 7062, 8908, 0, 0, "8K", "8 kHz"},
    {27, 10000, 8908, 11210, 0, 0, "", "10 kHz"},
    {28, 12500, 11210, 14012, 0, 0, "", "12.5 kHz"},
    {29, 16000, 14012, 17936, 0, 0, "16K", "16 kHz"},
    {30, 20000, 17936, 22421, 0, 0, "", "20 kHz"},
};

// Takes the width from the ratio of the edges, since pitch distance is logarithmic. For the 1 kHz
// band, 1121 / 897 is about 1.2497, which gives about 3.86 semitones or 0.32 octaves.
void computeEqProBandWidths()
{
    // 12 / log10(2): semitones per decade of frequency ratio.
    constexpr double kSemitonesPerDecade = 39.86313713864835;
    // Iterates by reference so that the results land in the shared table. The low edge must stay
    // above 0, or the ratio below has no finite value.
    for (EQPRO_BAND_DATA& b : g_eqProBandData) {
        const double ratio = static_cast<double>(b.high) / static_cast<double>(b.low);
        b.semitones = static_cast<float>(std::log10(ratio) * kSemitonesPerDecade);
        b.octaves = b.semitones / 12.0f;
    }
}

// The order has to follow the band table shifted by one for the leading "All": entry 18 is "1K",
// which is band 17. The names are spelled out because the table's axis labels are blank for many
// bands.
QStringList eqSliderNames()
{
    return {QStringLiteral("All"), QStringLiteral("20"), QStringLiteral("25"), QStringLiteral("31.5"),
        QStringLiteral("40"), QStringLiteral("50"), QStringLiteral("63"), QStringLiteral("80"), QStringLiteral("100"),
        QStringLiteral("125"), QStringLiteral("160"), QStringLiteral("200"), QStringLiteral("250"),
        QStringLiteral("315"), QStringLiteral("400"), QStringLiteral("500"), QStringLiteral("630"),
        QStringLiteral("800"), QStringLiteral("1K"), QStringLiteral("1.25K"), QStringLiteral("1.6K"),
        QStringLiteral("2K"), QStringLiteral("2.5K"), QStringLiteral("3.15K"), QStringLiteral("4K"),
        QStringLiteral("5K"), QStringLiteral("6.3K"), QStringLiteral("8K"), QStringLiteral("10K"),
        QStringLiteral("12.5K"), QStringLiteral("16K"), QStringLiteral("20K")};
}

namespace {

// Names are matched exactly, so spellings such as "Ctry" and "Cty" or "Drum" and "Drums" are keys;
// altering one here alone breaks the lookup for that preset. The array size is fixed, so a row
// removed without lowering the count would leave a last entry with a null name in category 0.
const TL_EQPRO_PRESET_CATEGORIES kCategoryTable[kEqBuiltInPresetCount] = {
    {0, "Flat"},
    {0, "All +5db"},
    {0, "All -5db"},
    {0, "All -10db"},
    {0, "All -15db"},
    {0, "Treble -10db"},
    {0, "Mid/Treble -10db"},
    {0, "Bass/Treble -10db"},
    {0, "Mids -10db"},
    {0, "Bass/Mids -10db"},
    {0, "Bass -10db"},
    {1, "Country Elec Bass +"},
    {1, "Country Elec Bass -"},
    {1, "CB Stand Up Bass +"},
    {1, "CB Stand Up Bass -"},
    {1, "Jazz Bass +"},
    {1, "Jazz Bass -"},
    {1, "Rock Bass +"},
    {1, "Rock Bass -"},
    {2, "Classical Clarinet +"},
    {2, "Classical Clarinet -"},
    {3, "Classical Cymbals +"},
    {3, "Classical Cymbals -"},
    {4, "Country Drums +"},
    {4, "Country Drums -"},
    {4, "Country Kick +"},
    {4, "Country Kick -"},
    {4, "Rock Drum +"},
    {4, "Rock Drums -"},
    {5, "Classical Flute +"},
    {5, "Classical Flute -"},
    {6, "Ctry Guit Fid Banjo +"},
    {6, "Cty Guit Fid Banjo -"},
    {7, "Acoustic Guitar -"},
    {7, "Acoustic Guitar +"},
    {7, "Rock Guitar +"},
    {7, "Rock Guitar -"},
    {8, "Blues Harmonica +"},
    {8, "Blues Harmonica -"},
    {9, "Classical Oboe +"},
    {9, "Classical Oboe -"},
    {10, "Rock Organ +"},
    {10, "Rock Organ -"},
    {11, "Country Piano -"},
    {11, "Country Piano +"},
    {11, "Pop Piano +"},
    {11, "Pop Piano -"},
    {11, "Jazz Piano +"},
    {11, "Jazz Piano -"},
    {11, "Rock Piano +"},
    {11, "Rock Piano -"},
    {12, "Pop Sax +"},
    {12, "Pop Sax -"},
    {12, "Jazz Sax +"},
    {12, "Jazz Sax -"},
    {13, "Jazz Trombone +"},
    {13, "Jazz Trombone -"},
    {14, "Classical Trumpet +"},
    {14, "Classical Trumpet -"},
    {14, "Jazz Trumpet +"},
    {14, "Jazz Trumpet -"},
    {15, "Classical Violin +"},
    {15, "Classical Violin -"},
    {16, "Country Female +"},
    {16, "Country Female -"},
    {16, "Country Male +"},
    {16, "Country Male -"},
    {16, "Pop Female Vocal +"},
    {16, "Pop Female Vocal -"},
    {16, "Rock Male +"},
    {16, "Rock Male -"},
};

} // namespace

// Copies the rows, but the name pointers still refer to string literals, which live as long as the
// program, so the result can be kept freely.
QVector<TL_EQPRO_PRESET_CATEGORIES> eqPresetCategoryTable()
{
    return QVector<TL_EQPRO_PRESET_CATEGORIES>(std::begin(kCategoryTable), std::end(kCategoryTable));
}

// The position is the category number used in kCategoryTable, for example 7 for "Guitar", so
// inserting a name in the middle would shift the categories after it.
QStringList eqCategoryNames()
{
    return {QStringLiteral("Basic"), QStringLiteral("Bass"), QStringLiteral("Clarinet"), QStringLiteral("Cymbals"),
        QStringLiteral("Drums"), QStringLiteral("Flute"), QStringLiteral("Fiddle/Banjo"), QStringLiteral("Guitar"),
        QStringLiteral("Harmonica"), QStringLiteral("Oboe"), QStringLiteral("Organ"), QStringLiteral("Piano"),
        QStringLiteral("Sax"), QStringLiteral("Trombone"), QStringLiteral("Trumpet"), QStringLiteral("Violin"),
        QStringLiteral("Vocals"), QStringLiteral("Custom")};
}

// The table is searched before isDefault is looked at, so a user preset named "Flat" lands in
// category 0, not in "Custom". The result -1 is no valid index into eqCategoryNames, and callers
// have to test for it.
int eqCategoryOfPreset(const QString& name, bool isDefault)
{
    for (const TL_EQPRO_PRESET_CATEGORIES& e : kCategoryTable) {
        if (name == QLatin1String(e.name))
            return e.category;
    }
    return isDefault ? -1 : kEqCustomCategory;
}
