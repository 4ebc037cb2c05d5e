/*
 * Builds the default INI text, writes it to disk when no configuration file exists and opens the
 * equalizer settings on that file. initConfig drives the sequence: it sets g_csINIPath, lets
 * createDefaultConfig save the text from defaultConfigText if needed, then creates g_eq_settings,
 * so the path must be set before the other two steps. The preset section is computed rather than
 * stored: for each key, presetCurves derives a left and a right curve and gain formats the
 * numbers. An existing file is not rewritten here, so its contents survive a restart.
 */
#include "app/base/configfile.h"

#include "app/base/cglobals.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>

#include <array>
#include <cmath>

namespace {

// Bands per channel. Each preset line holds two channels, so 62 gains follow its two preamp
// values.
constexpr int kBands = 31;

// One row per preset. The row's index is its key, which also selects the case in presetCurves, so
// inserting or moving a row shifts curves onto other names.
struct EqProPreset
{
    // From key 12 on, the last character also decides the shape of the curve: a name ending in "+"
    // is lifted, any other is cut.
    const char* name;
    double preamp;
    int centreBand; // band the curve is built around (presets 12 and up)
};

// Names and preamps of the 71 built-in presets, in key order. The band curves of presets 0 to
// 11 are fixed tables; those of 12 to 70 are bells around the instrument's main band:
// "+" lifts it, "-" cuts it.
const EqProPreset kEqProPresets[] = {
    {"Flat", 0, 0},
    {"All +5db", 0, 0},
    {"All -5db", 0, 0},
    {"All -10db", 0, 0},
    {"All -15db", 0, 0},
    {"Treble -10db", 0, 0},
    {"Mid/Treble -10db", 0, 0},
    {"Bass/Treble -10db", 0, 0},
    {"Mids -10db", 0, 0},
    {"Bass/Mids -10db", 0, 0},
    {"Bass -10db", 0, 0},
    {"Acoustic Guitar -", 3, 16},
    {"Acoustic Guitar +", 3.3, 16},
    {"Classical Clarinet +", 3, 15},
    {"Classical Clarinet -", 3, 15},
    {"Classical Cymbals +", 3, 26},
    {"Classical Cymbals -", 3, 26},
    {"Classical Flute +", 3, 19},
    {"Classical Flute -", 3, 19},
    {"Classical Oboe +", 3, 17},
    {"Classical Oboe -", 3, 17},
    {"Classical Trumpet +", 3, 18},
    {"Classical Trumpet -", 3, 18},
    {"Classical Violin +", 3, 18},
    {"Classical Violin -", 3, 18},
    {"Country Drums +", 3, 7},
    {"Country Drums -", 3, 7},
    {"Country Elec Bass +", 3, 5},
    {"Country Elec Bass -", 3, 5},
    {"Country Female +", 3, 19},
    {"Country Female -", 6, 19},
    {"Ctry Guit Fid Banjo +", 4, 20},
    {"Cty Guit Fid Banjo -", 3, 20},
    {"Country Kick +", 3, 4},
    {"Country Kick -", 6, 4},
    {"Country Male +", 3, 15},
    {"Country Male -", 6, 15},
    {"Country Piano +", 0, 14},
    {"Country Piano -", 0, 14},
    {"CB Stand Up Bass +", 3, 4},
    {"CB Stand Up Bass -", 3, 4},
    {"Pop Female Vocal +", 3, 19},
    {"Pop Female Vocal -", 3, 19},
    {"Pop Piano +", 3, 14},
    {"Pop Piano -", 3, 14},
    {"Pop Sax +", 2.05, 16},
    {"Pop Sax -", 2.04, 16},
    {"Jazz Bass +", 3, 5},
    {"Jazz Bass -", 3, 5},
    {"Jazz Piano +", 3, 14},
    {"Jazz Piano -", 3, 14},
    {"Jazz Sax +", 2.05, 16},
    {"Jazz Sax -", 2.05, 16},
    {"Jazz Trombone +", 2.04, 12},
    {"Jazz Trombone -", 2.04, 12},
    {"Jazz Trumpet +", 2.06, 18},
    {"Jazz Trumpet -", 2.05, 18},
    {"Blues Harmonica +", 3, 19},
    {"Blues Harmonica -", 3, 19},
    {"Rock Bass +", 3, 5},
    {"Rock Bass -", 3, 5},
    {"Rock Drum +", 3, 7},
    {"Rock Drums -", 3, 7},
    {"Rock Guitar +", 3, 17},
    {"Rock Guitar -", 3, 17},
    {"Rock Male +", 3, 15},
    {"Rock Male -", 6, 15},
    {"Rock Organ +", 3, 13},
    {"Rock Organ -", 3, 13},
    {"Rock Piano +", 3, 14},
    {"Rock Piano -", 3, 14},
};
// defaultConfigText counts to a literal 71 and indexes the table with it, so a changed number of
// rows has to stop the build.
static_assert(sizeof(kEqProPresets) / sizeof(kEqProPresets[0]) == 71, "71 built-in presets");

// Gains of preset 11, lowest index first: element 0 is band 1.
const double kAcousticGuitarMinus[kBands]
    = {-15.93, -12.21, -8.48, -6.00, 0.00, -4.14, 0.00, -2.90, 1.45, -3.52, -1.03, 1.45, -3.52, 0.00, -7.24, 0.00,
        -5.38, -2.28, 0.00, -2.28, 0.00, -6.00, -10.34, -9.72, -11.59, -6.00, 0.00, -6.62, -9.72, -10.34, -14.69};

using Curve = std::array<double, kBands>;

// Gains of bands first..last (1-based, inclusive) set to value.
void fill(Curve& c, int first, int last, double value)
{
    // Bands are 1-based and array elements 0-based: fill(c, 21, 21, -5) writes only c[20]. There
    // is no range check, so callers must stay within 1 to 31.
    for (int b = first; b <= last; ++b)
        c[b - 1] = value;
}

// Left and right band curves of preset key.
void presetCurves(int key, Curve& left, Curve& right)
{
    // Starting from zero lets each case name only the bands that differ from it.
    left.fill(0.0);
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
        // The single band at -5 is a half step between the untouched bands 1 to 20 and the -10 of
        // bands 22 to 31. The other shelf presets use the same kind of step.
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
        right.fill(0.0);
        fill(right, 1, 10, -10);
        fill(right, 11, 11, -5);
        fill(right, 21, 21, -5);
        fill(right, 22, 31, -10);
        // The only preset whose channels differ: the left curve steps at bands 12 and 23, the
        // right one at 11 and 21. Returning here skips the final copy, which would overwrite the
        // right curve.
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
    case 11:
        for (int b = 0; b < kBands; ++b)
            left[b] = kAcousticGuitarMinus[b];
        break;
    default: {
        // Reached by keys 12 and up. The key indexes the table unchecked, so it must stay below
        // 71.
        const EqProPreset& p = kEqProPresets[key];
        const bool lift = QByteArray(p.name).endsWith('+');
        const double peak = lift ? 6.0 : -12.0;
        for (int b = 0; b < kBands; ++b) {
            // Distance from the centre in units of three bands; the 1 converts the 1-based
            // centreBand to an index. With centreBand 16, index 15 gives d = 0 and index 18 gives
            // d = 1.
            const double d = (b - (p.centreBand - 1)) / 3.0;
            // A Gaussian bell rounded to hundredths: at d = 0 a lift gives 6.00 and a cut -12.00,
            // at d = 1 they give 2.21 and -4.41. Far from the centre a cut rounds to negative
            // zero, which gain() turns into plain zero.
            left[b] = std::round(peak * std::exp(-d * d) * 100.0) / 100.0;
        }
        break;
    }
    }
    right = left;
}

QString gain(double v)
{
    if (std::fabs(v) < 0.005)
        v = 0.0; // never "-0.00"
    return QString::number(v, 'f', 2);
}

} // namespace

QString defaultConfigText(const QString& appDataPath)
{
    QString t;
    QTextStream out(&t);
    QString product = QStringLiteral("Tunelance");
    // QSettings percent-encodes spaces in section names, so a product name containing one must be
    // written the same way to be found again.
    product.replace(QLatin1Char(' '), QStringLiteral("%20"));
    out << '[' << product << "]\n"
        << "AudioFilePath=" << appDataPath << "/audio\n"
        << "\n"
        << "tempo_default_unit=1\n"
        << "tuning_value=440\n"
        << "chordDetectionOn=1\n"
        << "autoplayonopen=1\n"
        << "waveformscroll=0\n"
        << "alwaysontop=0\n"
        << "custom_tempo_values=20 30 50 75 90\n"
        << "custom_zoom_values=0.1 0.5 1 5 10 50\n"
        << "performance_transcribe=0\n"
        << "\n"
        << "[EQPresets]\n"
        // The first two values carry a line feed of their own: an empty line follows each.
        << "Preset0=\\\"Reset\\\" 0 0 0 0 0 0 0 0 0\n\n"
        << "Preset1=\\\"Volume +5\\\" 5 5 5 5 5 5 5 5 5\n\n"
        << "Preset2=\\\"Volume +10\\\" 10 10 10 10 10 10 10 10 10\n"
        << "Preset3=\\\"Classical\\\" 10 7 5 3 0 3 5 7 0\n"
        << "Preset4=\\\"Rock\\\" 0 2 3 -1 -1 0 0 4 4\n"
        << "Preset5=\\\"Acoustic\\\" 0 2 0 0 0 0 0 2 2\n"
        << "Preset6=\\\"Vocal\\\" -2 2 6 6 -2 -2 -2 -2 -2\n"
        << "Preset7=\\\"Bass\\\" 15 10 8 6 0 -3 -6 -8 -8\n"
        << "\n"
        << "[EQProCategories]\n"
        << "CategoriesPicked=" << QString(18, QLatin1Char('1')) << "\n"
        << "\n"
        << "[EQProPresets]\n";
    for (int key = 0; key < 71; ++key) {
        const EqProPreset& p = kEqProPresets[key];
        Curve left, right;
        presetCurves(key, left, right);
        // The quotes are written as \" because QSettings strips bare quotes from an INI value,
        // while escaped ones stay part of the text. The 'g' format drops trailing zeros, so
        // preamps appear as "3", "3.3" or "2.05"; the same preamp is written twice.
        out << "Preset" << key << "=1 1 \\\"" << p.name << "\\\" " << QString::number(p.preamp, 'g', 6) << ' '
            << QString::number(p.preamp, 'g', 6);
        for (double v : left)
            out << ' ' << gain(v);
        for (double v : right)
            out << ' ' << gain(v);
        out << '\n';
    }
    out.flush();
    return t;
}

bool createDefaultConfig(const QString& path)
{
    qDebug() << "Path=" << path;
    QString appData;
    QString documents;
    getSystemDirectory(appData, QStandardPaths::AppDataLocation);
    getSystemDirectory(documents, QStandardPaths::DocumentsLocation);

    // QSaveFile leaves the target untouched until commit(), so a failed write cannot leave half a
    // configuration behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "Cannot create the configuration file" << path << ":" << file.errorString();
        return false;
    }
    file.write(defaultConfigText(appData).toUtf8());
    // The result of write() needs no check of its own: QSaveFile remembers a write error and
    // commit() then returns false.
    if (!file.commit()) {
        qWarning() << "Cannot write the configuration file" << path << ":" << file.errorString();
        return false;
    }
    return true;
}

bool initConfig()
{
    QString dir;
    getSystemDirectory(dir, QStandardPaths::AppDataLocation);
    g_csINIPath = QStringLiteral("%1/Tunelance.ini").arg(dir);
    // The result is ignored on purpose of continuing: QSettings opened on a missing file simply
    // holds no keys.
    if (!QFile::exists(g_csINIPath))
        createDefaultConfig(g_csINIPath);
    g_eq_settings = new QSettings(g_csINIPath, QSettings::IniFormat);
    // The file is UTF-8; without this Qt 5 reads its bytes as Latin-1.
    g_eq_settings->setIniCodec("UTF-8");
    return true;
}
