// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/base/cglobals.h"
#include "app/base/configfile.h"

#include "testenv.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>

// The configuration file: its exact default content, that it is written only when missing,
// that it reads back through the settings object, and that a failed write leaves no file.
class TestConfigFile : public QObject
{
    Q_OBJECT

private:
    // Empty parts are kept, so blank lines count in the fixed indices used below. A text that ends
    // in a newline yields one extra empty entry.
    static QStringList lines(const QString& text) { return text.split(QLatin1Char('\n')); }
    // The 62 band gains at the end of an EQ Pro preset line (names may contain blanks).
    static QStringList bandGains(const QString& line)
    {
        // Counting starts from the end of the line, because a name such as "Rock Piano -" splits
        // into several parts and shifts everything after it.
        const QStringList all = line.split(QLatin1Char(' '));
        return all.mid(all.size() - 62);
    }

private slots:
    // The application name becomes part of the data folder's path, and
    // initConfigWritesOnceAndReadsBack expects the folder "Tunelance". Qt Test calls this slot
    // before the others.
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("Tunelance")); }

    void defaultContentLayout()
    {
        // The folder is passed in, so the expected text does not depend on the machine or the user
        // running the test.
        const QString text = defaultConfigText(QStringLiteral("/data/Tunelance"));
        QVERIFY(!text.contains(QLatin1Char('\r')));
        QVERIFY(text.endsWith(QLatin1Char('\n')));
        // Dropping the final newline first keeps split from adding an empty 101st entry.
        const QStringList l = lines(text.chopped(1));
        // The last section begins its presets at index 29 and has 71 of them, numbered 0 to 70, so
        // the final index is 29 + 70 = 99.
        QCOMPARE(l.size(), 100);
        QCOMPARE(l[0], QStringLiteral("[Tunelance]"));
        QCOMPARE(l[1], QStringLiteral("AudioFilePath=/data/Tunelance/audio"));
        QCOMPARE(l[2], QString());
        QCOMPARE(l[9], QStringLiteral("custom_tempo_values=20 30 50 75 90"));
        QCOMPARE(l[10], QStringLiteral("custom_zoom_values=0.1 0.5 1 5 10 50"));
        QCOMPARE(l[11], QStringLiteral("performance_transcribe=0"));
        QCOMPARE(l[13], QStringLiteral("[EQPresets]"));
        // The file itself holds a backslash before each quote. The settings object removes these
        // escapes on reading, which is why the values read back later show plain quotes.
        QCOMPARE(l[14], QStringLiteral("Preset0=\\\"Reset\\\" 0 0 0 0 0 0 0 0 0"));
        QCOMPARE(l[15], QString());
        QCOMPARE(l[16], QStringLiteral("Preset1=\\\"Volume +5\\\" 5 5 5 5 5 5 5 5 5"));
        QCOMPARE(l[17], QString());
        // Blank lines follow Preset0 and Preset1, but presets 2 to 7 stand directly below one
        // another on indices 18 to 23.
        QCOMPARE(l[23], QStringLiteral("Preset7=\\\"Bass\\\" 15 10 8 6 0 -3 -6 -8 -8"));
        QCOMPARE(l[25], QStringLiteral("[EQProCategories]"));
        QCOMPARE(l[26], QStringLiteral("CategoriesPicked=111111111111111111"));
        QCOMPARE(l[28], QStringLiteral("[EQProPresets]"));
        // A flat curve has 62 zeros: 31 bands for the left channel followed by 31 for the right.
        QCOMPARE(l[29], QStringLiteral("Preset0=1 1 \\\"Flat\\\" 0 0") + QStringLiteral(" 0.00").repeated(62));
        QCOMPARE(l[99].left(30), QStringLiteral("Preset70=1 1 \\\"Rock Piano -\\\" "));
    }

    void eqProPresetLines_data()
    {
        // The key is the preset number, which also gives the line's place in the file, 29 + key.
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("head");  // the line up to the band gains
        QTest::addColumn<QString>("band1"); // left band 1 and right band 1
        QTest::addColumn<QString>("band31");
        QTest::newRow("flat") << 0 << "1 1 \\\"Flat\\\" 0 0"
                              << "0.00"
                              << "0.00";
        QTest::newRow("all +5") << 1 << "1 1 \\\"All +5db\\\" 0 0"
                                << "5.00"
                                << "5.00";
        QTest::newRow("all -15") << 4 << "1 1 \\\"All -15db\\\" 0 0"
                                 << "-15.00"
                                 << "-15.00";
        // The cut shows in band 31 and not in band 1, so the bands run from low to high. The "bass
        // -10" row is the mirror image.
        QTest::newRow("treble -10") << 5 << "1 1 \\\"Treble -10db\\\" 0 0"
                                    << "0.00"
                                    << "-10.00";
        QTest::newRow("bass -10") << 10 << "1 1 \\\"Bass -10db\\\" 0 0"
                                  << "-10.00"
                                  << "0.00";
        QTest::newRow("acoustic guitar -") << 11 << "1 1 \\\"Acoustic Guitar -\\\" 3 3"
                                           << "-15.93"
                                           << "-14.69";
        // Empty band columns skip the comparison of single gains. The row still checks the start
        // of the line and the number, form and range of its gains.
        QTest::newRow("preamp 3.3") << 12 << "1 1 \\\"Acoustic Guitar +\\\" 3.3 3.3"
                                    << ""
                                    << "";
        QTest::newRow("banjo +") << 31 << "1 1 \\\"Ctry Guit Fid Banjo +\\\" 4 4"
                                 << ""
                                 << "";
        // The spelling differs from the "+" preset before it, "Cty" against "Ctry". The test fixes
        // both exactly as they are written to the file.
        QTest::newRow("banjo -") << 32 << "1 1 \\\"Cty Guit Fid Banjo -\\\" 3 3"
                                 << ""
                                 << "";
        QTest::newRow("pop sax -") << 46 << "1 1 \\\"Pop Sax -\\\" 2.04 2.04"
                                   << ""
                                   << "";
        QTest::newRow("jazz trumpet +") << 55 << "1 1 \\\"Jazz Trumpet +\\\" 2.06 2.06"
                                        << ""
                                        << "";
        QTest::newRow("rock drum +") << 61 << "1 1 \\\"Rock Drum +\\\" 3 3"
                                     << ""
                                     << "";
        QTest::newRow("rock drums -") << 62 << "1 1 \\\"Rock Drums -\\\" 3 3"
                                      << ""
                                      << "";
        QTest::newRow("rock male -") << 66 << "1 1 \\\"Rock Male -\\\" 6 6"
                                     << ""
                                     << "";
    }

    void eqProPresetLines()
    {
        QFETCH(int, key);
        QFETCH(QString, head);
        QFETCH(QString, band1);
        QFETCH(QString, band31);
        const QStringList l = lines(defaultConfigText(QStringLiteral("/d")));
        const QString line = l[29 + key];
        // The blank at the end belongs to the prefix, so the text after it begins directly with
        // the first gain and splits into no empty part.
        const QString prefix = QStringLiteral("Preset%1=%2 ").arg(key).arg(head);
        QVERIFY2(line.startsWith(prefix), qPrintable(line));
        const QStringList gains = line.mid(prefix.size()).split(QLatin1Char(' '));
        QCOMPARE(gains.size(), 62);
        // Static, so the pattern is built once and not again for every row.
        static const QRegularExpression twoDecimals(QStringLiteral("^-?\\d+\\.\\d\\d$"));
        for (const QString& g : gains) {
            QVERIFY2(twoDecimals.match(g).hasMatch(), qPrintable(g));
            // The pattern above accepts a minus sign before zero, so a small negative number
            // rounded to "-0.00" needs this separate check.
            QVERIFY(g != QLatin1String("-0.00"));
            QVERIFY(g.toDouble() >= -60.0 && g.toDouble() <= 8.28);
        }
        if (!band1.isEmpty()) {
            QCOMPARE(gains[0], band1);
            // The right channel starts at index 31, so its band 1 is at 31 and its band 31 at 61.
            // The left channel's are at 0 and 30.
            QCOMPARE(gains[31], band1);
            QCOMPARE(gains[30], band31);
            QCOMPARE(gains[61], band31);
        }
    }

    // Left and right differ in "Bass/Treble -10db" and in the two orchestral presets that place
    // their instrument on the stage; every other preset has one curve for both channels.
    void leftAndRightDifferOnlyForThreePresets()
    {
        // Listed by rising preset number, because the loop collects names in that order and the
        // list comparison is sensitive to it.
        const QStringList stereo {QStringLiteral("Bass/Treble -10db"), QStringLiteral("Classical Trumpet +"),
            QStringLiteral("Classical Violin -")};
        const QStringList l = lines(defaultConfigText(QStringLiteral("/d")));
        QStringList differing;
        for (int key = 0; key < 71; ++key) {
            const QString& line = l[29 + key];
            const int open = line.indexOf(QLatin1String("\\\""));
            // The quote mark is two characters long in the file, a backslash and a quote.
            // Searching from open + 2 avoids finding the opening one again.
            const int close = line.indexOf(QLatin1String("\\\""), open + 2);
            QVERIFY2(open > 0 && close > open, qPrintable(line));
            // For Preset0 the opening mark is at 12 and the closing one at 18, which leaves 18 -
            // 12 - 2 = 4 characters, "Flat".
            const QString name = line.mid(open + 2, close - open - 2);
            const QStringList g = bandGains(line);
            if (g.mid(0, 31) != g.mid(31, 31))
                differing << name;
        }
        QCOMPARE(differing, stereo);
        // Index 36 is 29 + 7, the line of Preset7, whose two channels differ.
        const QStringList g7 = bandGains(l[36]);
        QCOMPARE(g7[10], QStringLiteral("-10.00"));     // left band 11
        QCOMPARE(g7[31 + 10], QStringLiteral("-5.00")); // right band 11
    }

    void initConfigWritesOnceAndReadsBack()
    {
        // A file left by an earlier run would be kept as it is, and the test would then examine
        // old content instead of a newly written default.
        QFile::remove(
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Tunelance.ini"));
        QVERIFY(initConfig());
        const QString path = g_csINIPath;
        QVERIFY(path.endsWith(QLatin1String("/Tunelance/Tunelance.ini")));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray first = f.readAll();
        f.close();
        QVERIFY(first.startsWith("[Tunelance]\nAudioFilePath="));

        QSettings* s = g_eq_settings;
        // The value comes back with plain quotes, so the escapes in the file survive the round
        // trip through QSettings.
        QCOMPARE(s->value(QStringLiteral("EQProPresets/Preset0")).toString(),
            QStringLiteral("1 1 \"Flat\" 0 0") + QStringLiteral(" 0.00").repeated(62));
        QCOMPARE(
            s->value(QStringLiteral("EQPresets/Preset0")).toString(), QStringLiteral("\"Reset\" 0 0 0 0 0 0 0 0 0"));
        QCOMPARE(s->value(QStringLiteral("EQProCategories/CategoriesPicked")).toString(),
            QStringLiteral("111111111111111111"));
        // Only the end is compared, since the folder before it depends on where the test
        // environment places the application data.
        QVERIFY(s->value(QStringLiteral("Tunelance/AudioFilePath")).toString().endsWith(QLatin1String("/audio")));

        // An existing file, whatever it holds, is never rewritten.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Shares no section with the default content, so a rewrite or even an added default entry
        // would show in the comparison.
        f.write("[Other]\nkey=1\n");
        f.close();
        QVERIFY(initConfig());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("[Other]\nkey=1\n"));
    }

    void unwritableFolderLeavesNoFile()
    {
        const QString dir = tltest::freshDir(QStringLiteral("blocked"));
        // A plain file takes the place of the parent folder. Nothing can be created beneath it,
        // whatever rights the user has, whereas a write-protected folder would not stop an
        // administrator.
        QFile blocker(dir + QStringLiteral("/file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString path = dir + QStringLiteral("/file/Tunelance.ini");
        // Both expected messages are announced before the call that prints them. Qt Test also
        // fails the test if an announced message does not arrive, so this checks that the failure
        // is reported.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Path=")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot create the configuration file")));
        QVERIFY(!createDefaultConfig(path));
        QVERIFY(!QFile::exists(path));
    }
};

TL_QTEST_CORE_MAIN(TestConfigFile)
#include "tst_configfile.moc"
