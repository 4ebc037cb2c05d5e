// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/cglobals.h"
#include "base/configfile.h"
#include "base/settingskeys.h"
#include "equalizer/base/eqbuiltinpresets.h"
#include "equalizer/base/eqpresetstore.h"

#include "filesizelimit.h"
#include "readonlyfolder.h"
#include "testenv.h"
#include "waits.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <csignal>
#include <utility>

#include <sys/mount.h>
#include <unistd.h>

// The configuration file: its exact default content, that it is written only when missing,
// that it reads back through the settings object, and that a failed write leaves no file. A
// file that cannot be used is kept aside under a dated name and the user is told where; a write
// that fails is explained with the system's reason.
class TestConfigFile : public QObject
{
    Q_OBJECT

private:
    // While it lives, a small tmpfs of its own is mounted on folder (root only; ok() says
    // whether it is).
    class SmallFileSystem
    {
    public:
        SmallFileSystem(const QString& folder, const char* size)
            : m_folder(QFile::encodeName(folder))
        {
            const QByteArray options = QByteArray("size=") + size;
            m_ok = ::geteuid() == 0 && ::mount("tmpfs", m_folder.constData(), "tmpfs", 0, options.constData()) == 0;
        }
        ~SmallFileSystem()
        {
            if (m_ok)
                ::umount2(m_folder.constData(), MNT_DETACH);
        }
        SmallFileSystem(const SmallFileSystem&) = delete;
        SmallFileSystem& operator=(const SmallFileSystem&) = delete;
        bool ok() const { return m_ok; }

    private:
        QByteArray m_folder;
        bool m_ok = false;
    };

    static QString configDir() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }
    static QByteArray bytesOf(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    static bool writeBytes(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    static QStringList copiesIn(const QString& dir, const QString& name)
    {
        return QDir(dir).entryList(
            {name + QStringLiteral(".unreadable-*")}, QDir::AllEntries | QDir::Hidden, QDir::Name);
    }
    static bool initWithPresetCheck()
    {
        return initConfig(EQPresetStore::unreadableKeys);
    }

    static QStringList lines(const QString& text) { return text.split(QLatin1Char('\n')); }
    // The 62 band gains at the end of an EQ Pro preset line (names may contain blanks).
    static QStringList bandGains(const QString& line)
    {
        const QStringList all = line.split(QLatin1Char(' '));
        return all.mid(all.size() - 62);
    }

private slots:
    // Every test starts with no notice kept from an earlier one.
    void init()
    {
        setUserNoticeReceiver([](const QString&) {});
        setUserNoticeReceiver(nullptr);
    }

    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Tunelance"));
        // A write past the file-size limit fails as on a full disk instead of ending the test.
        std::signal(SIGXFSZ, SIG_IGN);
    }

    void defaultContentLayout()
    {
        const QString text = defaultConfigText(QStringLiteral("/data/Tunelance"));
        QVERIFY(!text.contains(QLatin1Char('\r')));
        QVERIFY(text.endsWith(QLatin1Char('\n')));
        const QStringList l = lines(text.chopped(1));
        QCOMPARE(l.size(), 100);
        QCOMPARE(l[0], QStringLiteral("[Tunelance]"));
        QCOMPARE(l[1], QStringLiteral("AudioFilePath=/data/Tunelance/audio"));
        QCOMPARE(l[2], QString());
        QCOMPARE(l[9], QStringLiteral("custom_tempo_values=20 30 50 75 90"));
        QCOMPARE(l[10], QStringLiteral("custom_zoom_values=0.1 0.5 1 5 10 50"));
        QCOMPARE(l[11], QStringLiteral("performance_transcribe=0"));
        QCOMPARE(l[13], QStringLiteral("[EQPresets]"));
        QCOMPARE(l[14], QStringLiteral("Preset0=\\\"Reset\\\" 0 0 0 0 0 0 0 0 0"));
        QCOMPARE(l[15], QString());
        QCOMPARE(l[16], QStringLiteral("Preset1=\\\"Volume +5\\\" 5 5 5 5 5 5 5 5 5"));
        QCOMPARE(l[17], QString());
        QCOMPARE(l[23], QStringLiteral("Preset7=\\\"Bass\\\" 15 10 8 6 0 -3 -6 -8 -8"));
        QCOMPARE(l[25], QStringLiteral("[EQProCategories]"));
        QCOMPARE(l[26], QStringLiteral("CategoriesPicked=111111111111111111"));
        QCOMPARE(l[28], QStringLiteral("[EQProPresets]"));
        QCOMPARE(l[29], QStringLiteral("Preset0=1 1 \\\"Flat\\\" 0 0") + QStringLiteral(" 0.00").repeated(62));
        QCOMPARE(l[99].left(30), QStringLiteral("Preset70=1 1 \\\"Rock Piano -\\\" "));
    }

    // The default file byte for byte as the program has always written it: a built-in preset
    // that moves, is renamed or changes a gain changes the digest.
    void defaultContentIsAsEver()
    {
        const QByteArray text = defaultConfigText(QStringLiteral("/d")).toUtf8();
        QCOMPARE(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex(),
            QByteArray("9838ed2de6d72857a5ad96aca61559dc6ec3404dbb36a8f39cd7699478d18268"));
    }

    // A key past either end of the built-in library names no preset: flat curves, and the
    // nearest preset's name rather than memory outside the table.
    void builtInPresetKeysOutsideTheLibrary()
    {
        for (int key : {-1, kEqBuiltInPresetCount, 1000}) {
            EqBandCurve left, right;
            left.fill(7.0);
            right.fill(7.0);
            eqBuiltInPresetCurves(key, left, right);
            QVERIFY(std::all_of(left.begin(), left.end(), [](double g) { return g == 0.0; }));
            QVERIFY(std::all_of(right.begin(), right.end(), [](double g) { return g == 0.0; }));
        }
        QCOMPARE(QLatin1String(eqBuiltInPreset(-1).name), QLatin1String("Flat"));
        QCOMPARE(QLatin1String(eqBuiltInPreset(kEqBuiltInPresetCount).name), QLatin1String("Rock Piano -"));
    }

    // Settings files written by earlier versions read the same: each key names what the files
    // hold (a value written under the stored name is found under the key).
    void settingsKeysReadEarlierFiles_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        const std::pair<QLatin1String, const char*> keys[] = {
            {SettingsKey::logs, "app_logs"},
            {SettingsKey::logsFolder, "app_logs_folder"},
            {SettingsKey::mediaFolder, "app_media_folder"},
            {SettingsKey::exportFolder, "app_export_folder"},
            {SettingsKey::ripFolder, "app_rip_folder"},
            {SettingsKey::playlistFolder, "app_pl_folder"},
            {SettingsKey::crashFolder, "app_crash_folder"},
            {SettingsKey::tempFolder, "app_temp_folder"},
            {SettingsKey::scaleFactor, "app_scale_factor"},
            {SettingsKey::fixedMenu, "app_fixed_menu"},
            {SettingsKey::outputDevice, "app_output_device"},
            {SettingsKey::outputDeviceName, "app_output_device_name"},
            {SettingsKey::defaultAlgorithm, "app_default_algorythm"},
            {SettingsKey::formantPreservation, "app_formant_preservation"},
            {SettingsKey::defaultExportType, "app_default_export_type"},
            {SettingsKey::autoPlay, "app_auto_play"},
            {SettingsKey::recentFileCount, "app_nr_recent_files"},
            {ConfigKey::categoriesPicked, "EQProCategories/CategoriesPicked"},
            {ConfigKey::eqScaleFactor, "Tunelance/scaleFactor"},
        };
        for (const auto& k : keys)
            QTest::newRow(k.second) << QString(k.first) << QString::fromLatin1(k.second);
    }

    void settingsKeysReadEarlierFiles()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        const QString path = configDir() + QStringLiteral("/earlier.ini");
        QFile::remove(path);
        const int slash = stored.indexOf(QLatin1Char('/'));
        const QByteArray group = slash < 0 ? QByteArray("General") : stored.left(slash).toUtf8();
        const QByteArray name = stored.mid(slash + 1).toUtf8();
        QVERIFY(QDir().mkpath(configDir()));
        QVERIFY(writeBytes(path, "[" + group + "]\n" + name + "=written before\n"));
        QSettings settings(path, QSettings::IniFormat);
        QCOMPARE(settings.value(key).toString(), QStringLiteral("written before"));
        QVERIFY(QFile::remove(path));
    }

    void eqProPresetLines_data()
    {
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
        QTest::newRow("treble -10") << 5 << "1 1 \\\"Treble -10db\\\" 0 0"
                                    << "0.00"
                                    << "-10.00";
        QTest::newRow("bass -10") << 10 << "1 1 \\\"Bass -10db\\\" 0 0"
                                  << "-10.00"
                                  << "0.00";
        QTest::newRow("acoustic guitar -") << 11 << "1 1 \\\"Acoustic Guitar -\\\" 3 3"
                                           << "-15.93"
                                           << "-14.69";
        QTest::newRow("preamp 3.3") << 12 << "1 1 \\\"Acoustic Guitar +\\\" 3.3 3.3"
                                    << ""
                                    << "";
        QTest::newRow("banjo +") << 31 << "1 1 \\\"Ctry Guit Fid Banjo +\\\" 4 4"
                                 << ""
                                 << "";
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
        const QString prefix = QStringLiteral("Preset%1=%2 ").arg(key).arg(head);
        QVERIFY2(line.startsWith(prefix), qPrintable(line));
        const QStringList gains = line.mid(prefix.size()).split(QLatin1Char(' '));
        QCOMPARE(gains.size(), 62);
        static const QRegularExpression twoDecimals(QStringLiteral("^-?\\d+\\.\\d\\d$"));
        for (const QString& g : gains) {
            QVERIFY2(twoDecimals.match(g).hasMatch(), qPrintable(g));
            QVERIFY(g != QLatin1String("-0.00"));
            QVERIFY(g.toDouble() >= -60.0 && g.toDouble() <= 8.28);
        }
        if (!band1.isEmpty()) {
            QCOMPARE(gains[0], band1);
            QCOMPARE(gains[31], band1);
            QCOMPARE(gains[30], band31);
            QCOMPARE(gains[61], band31);
        }
    }

    // Left and right differ in "Bass/Treble -10db" and in the two orchestral presets that place
    // their instrument on the stage; every other preset has one curve for both channels.
    void leftAndRightDifferOnlyForThreePresets()
    {
        const QStringList stereo {QStringLiteral("Bass/Treble -10db"), QStringLiteral("Classical Trumpet +"),
            QStringLiteral("Classical Violin -")};
        const QStringList l = lines(defaultConfigText(QStringLiteral("/d")));
        QStringList differing;
        for (int key = 0; key < 71; ++key) {
            const QString& line = l[29 + key];
            const int open = line.indexOf(QLatin1String("\\\""));
            const int close = line.indexOf(QLatin1String("\\\""), open + 2);
            QVERIFY2(open > 0 && close > open, qPrintable(line));
            const QString name = line.mid(open + 2, close - open - 2);
            const QStringList g = bandGains(line);
            if (g.mid(0, 31) != g.mid(31, 31))
                differing << name;
        }
        QCOMPARE(differing, stereo);
        const QStringList g7 = bandGains(l[36]);
        QCOMPARE(g7[10], QStringLiteral("-10.00"));     // left band 11
        QCOMPARE(g7[31 + 10], QStringLiteral("-5.00")); // right band 11
    }

    void initConfigWritesOnceAndReadsBack()
    {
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
        QCOMPARE(s->value(QStringLiteral("EQProPresets/Preset0")).toString(),
            QStringLiteral("1 1 \"Flat\" 0 0") + QStringLiteral(" 0.00").repeated(62));
        QCOMPARE(
            s->value(QStringLiteral("EQPresets/Preset0")).toString(), QStringLiteral("\"Reset\" 0 0 0 0 0 0 0 0 0"));
        QCOMPARE(s->value(QStringLiteral("EQProCategories/CategoriesPicked")).toString(),
            QStringLiteral("111111111111111111"));
        QVERIFY(s->value(QStringLiteral("Tunelance/AudioFilePath")).toString().endsWith(QLatin1String("/audio")));

        // An existing file, whatever it holds, is never rewritten.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[Other]\nkey=1\n");
        f.close();
        QVERIFY(initConfig());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("[Other]\nkey=1\n"));
    }

    // A configuration file that cannot be used is kept beside it under a dated name, the user is
    // told once which file and where the copy is, and the program starts on the default content.
    // A file that can be used stays as it is, whatever groups it holds.
    void unusableConfigIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("folder");    // a folder takes the file's place
        QTest::addColumn<QString>("reason"); // said in the notice; empty: the file is used
        const QByteArray userLine = "Preset0=0 1 \\\"Mine\\\" 3 3" + QByteArray(" -1.50").repeated(62) + "\n";
        QTest::newRow("binary") << (QByteArray("[Tunelance]\nx=1\n") + QByteArray(3, '\0') + "garbage") << false
                                << "binary";
        QTest::newRow("not UTF-8") << QByteArray("[Tunelance]\nAudioFilePath=/home/Jos\xe9\n") << false << "UTF-8";
        QTest::newRow("folder in its place") << QByteArray() << true << "not a file";
        QTest::newRow("other groups") << QByteArray("[Other]\nkey=1\n") << false << "";
        QTest::newRow("a user preset") << QByteArray("[EQProPresets]\n" + userLine) << false << "";
    }
    void unusableConfigIsKeptAside()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, folder);
        QFETCH(QString, reason);
        const QString dir = configDir();
        QVERIFY(QDir().mkpath(dir));
        for (const QString& old : copiesIn(dir, QStringLiteral("Tunelance.ini")))
            QVERIFY(QFileInfo(dir + QLatin1Char('/') + old).isDir()
                    ? QDir(dir + QLatin1Char('/') + old).removeRecursively()
                    : QFile::remove(dir + QLatin1Char('/') + old));
        const QString path = dir + QStringLiteral("/Tunelance.ini");
        QFile::remove(path);
        if (folder)
            QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        else
            QVERIFY(writeBytes(path, content));

        QStringList told;
        setUserNoticeReceiver([&told](const QString& text) { told << text; });
        if (!reason.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(reason)));
        const bool ok = initWithPresetCheck();
        setUserNoticeReceiver(nullptr);
        QVERIFY(ok);
        const QStringList copies = copiesIn(dir, QStringLiteral("Tunelance.ini"));
        if (reason.isEmpty()) {
            QCOMPARE(told, QStringList());
            QCOMPARE(copies, QStringList());
            QCOMPARE(bytesOf(path), content);
            return;
        }
        QCOMPARE(copies.size(), 1);
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^Tunelance\\.ini\\.unreadable-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d$"))
                     .match(copies.first())
                     .hasMatch(),
            qPrintable(copies.first()));
        const QString copy = dir + QLatin1Char('/') + copies.first();
        if (folder)
            QVERIFY2(QFileInfo::exists(copy + QStringLiteral("/inside")), qPrintable(copy));
        else
            QCOMPARE(bytesOf(copy), content);
        // Told once: which file, why, and where the copy is.
        QCOMPARE(told.size(), 1);
        for (const QString& part : {path, copy, reason})
            QVERIFY2(told.first().contains(part), qPrintable(told.first() + QStringLiteral(" lacks ") + part));
        // The program goes on with the default content.
        QVERIFY(bytesOf(path).startsWith("[Tunelance]\nAudioFilePath="));
        QCOMPARE(g_eq_settings->value(QStringLiteral("EQProPresets/Preset0")).toString(),
            QStringLiteral("1 1 \"Flat\" 0 0") + QStringLiteral(" 0.00").repeated(62));
    }

    // One line that cannot be read costs only that line: the user's other presets stay, the
    // user is told once which line it was, and the file as it was is kept beside it.
    void unreadableLineIsSkipped_data()
    {
        QTest::addColumn<QByteArray>("badLine");
        QTest::newRow("preset line cut short") << QByteArray("Preset3=1 1 \\\"Half\\\" 0 0 1.5");
        QTest::newRow("preset line, name with a quote")
            << (QByteArray("Preset3=0 1 \\\"Say \\\"hi\\\"\\\" 0 0") + QByteArray(" 0.00").repeated(62));
        QTest::newRow("no equals sign") << QByteArray("Preset3 1 1 Half");
        QTest::newRow("group not closed") << QByteArray("[Broken");
    }
    void unreadableLineIsSkipped()
    {
        QFETCH(QByteArray, badLine);
        const QString dir = configDir();
        QVERIFY(QDir().mkpath(dir));
        for (const QString& old : copiesIn(dir, QStringLiteral("Tunelance.ini")))
            QVERIFY(QFile::remove(dir + QLatin1Char('/') + old));
        const QString path = dir + QStringLiteral("/Tunelance.ini");
        const QByteArray mine = "Preset0=0 1 \\\"Mine\\\" 3 3" + QByteArray(" -1.50").repeated(62) + "\n";
        const QByteArray theirs = "Preset7=0 1 \\\"Theirs\\\" -2 -2" + QByteArray(" 4.00").repeated(62) + "\n";
        const QByteArray content = "[EQProCategories]\nCategoriesPicked=000000000000000001\n\n[EQProPresets]\n" + mine
            + badLine + "\n" + theirs;
        QVERIFY(writeBytes(path, content));

        QStringList told;
        setUserNoticeReceiver([&told](const QString& text) { told << text; });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("line 6 ")));
        QVERIFY(initWithPresetCheck());
        setUserNoticeReceiver(nullptr);

        // Every other preset and setting is read.
        QVector<TL_PRESET_DATA> presets;
        EQPresetStore::readPresets(g_eq_settings, presets);
        QCOMPARE(presets.size(), 2);
        QCOMPARE(presets[0].name, QStringLiteral("Mine"));
        QCOMPARE(presets[1].name, QStringLiteral("Theirs"));
        QCOMPARE(presets[1].values[TL_PRESET_DATA::kRightBand0 + 30], 4.0);
        QCOMPARE(g_eq_settings->value(QStringLiteral("EQProCategories/CategoriesPicked")).toString(),
            QStringLiteral("000000000000000001"));
        // Told once: which file, which line, and where the file as it was is kept.
        const QStringList copies = copiesIn(dir, QStringLiteral("Tunelance.ini"));
        QCOMPARE(copies.size(), 1);
        const QString copy = dir + QLatin1Char('/') + copies.first();
        QCOMPARE(bytesOf(copy), content);
        QCOMPARE(told.size(), 1);
        const QString shown = QString::fromUtf8(badLine.left(20));
        for (const QString& part : {path, copy, QStringLiteral("line 6 \"") + shown})
            QVERIFY2(told.first().contains(part), qPrintable(told.first() + QStringLiteral(" lacks ") + part));
        QVERIFY(!bytesOf(path).contains(badLine));
        // The library can be saved, and the next start has nothing to tell.
        QVERIFY(EQPresetStore::writePresets(g_eq_settings, presets));
        told.clear();
        setUserNoticeReceiver([&told](const QString& text) { told << text; });
        QVERIFY(initWithPresetCheck());
        setUserNoticeReceiver(nullptr);
        QCOMPARE(told, QStringList());
        QCOMPARE(copiesIn(dir, QStringLiteral("Tunelance.ini")).size(), 1);
    }

    // A file of thousands of lines that cannot be read (text that is no settings, run through a
    // tool that kept it UTF-8) is mended as one with a few: the notice names the first lines and
    // counts the rest, so that its box stays a box. Naming them all made the start-up spend
    // minutes laying out megabytes of text before the window came up.
    void manyUnreadableLinesAreCounted()
    {
        const QString dir = configDir() + QStringLiteral("/many");
        QDir(dir).removeRecursively();
        QVERIFY(QDir().mkpath(dir));
        const QString path = dir + QStringLiteral("/Tunelance.ini");
        constexpr int kBad = kMaxProbedLines - 10;
        QVERIFY(writeBytes(path, "[General]\nkeep=1\n" + QByteArray("no equals sign\n").repeated(kBad)));
        QStringList told;
        setUserNoticeReceiver([&told](const QString& text) { told << text; });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("line 3 ")));
        const QStringList skipped = skipUnreadableLines(path, QStringLiteral("The settings"));
        setUserNoticeReceiver(nullptr);
        QCOMPARE(skipped.size(), kBad);
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().size() < 2000, qPrintable(told.first().left(300)));
        for (const QString& part : {QStringLiteral("line 3 \"no equals sign\""), QStringLiteral("and %1 more").arg(kBad - 10)})
            QVERIFY2(told.first().contains(part), qPrintable(told.first() + QStringLiteral(" lacks ") + part));
        QCOMPARE(bytesOf(path), QByteArray("[General]\nkeep=1\n"));

        // Past the lines worth trying one by one, the file is set aside whole, kept as it was.
        const QByteArray huge = "[General]\nkeep=1\n" + QByteArray("no equals sign\n").repeated(kMaxProbedLines);
        QVERIFY(writeBytes(path, huge));
        told.clear();
        setUserNoticeReceiver([&told](const QString& text) { told << text; });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("lines, and the settings reader")));
        QCOMPARE(skipUnreadableLines(path, QStringLiteral("The settings")), QStringList());
        setUserNoticeReceiver(nullptr);
        QVERIFY(!QFileInfo::exists(path));
        const QStringList copies = copiesIn(dir, QStringLiteral("Tunelance.ini"));
        QCOMPARE(copies.size(), 2);
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().size() < 2000, qPrintable(told.first().left(300)));
    }

    // A settings change the full settings folder cannot take is not lost silently: the user is
    // told once, with the system's reason, also of the settings object's own deferred write; the
    // file keeps what it held, and the change is written at the next write once there is room.
    void fullSettingsFolderIsReported()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        const QString home = tltest::freshDir(QStringLiteral("fullconfig"));
        SmallFileSystem small(home, "64k");
        if (!small.ok())
            QSKIP("no tmpfs could be mounted here");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home);
        const QString what = QStringLiteral("The settings file");
        QStringList told;
        {
            QSettings settings(QStringLiteral("Veltrane"), QStringLiteral("Tunelance"));
            watchSettingsWrites(settings, what);
            settings.setValue(QStringLiteral("app_logs"), true);
            QVERIFY(syncSettings(settings, what));
            const QString path = settings.fileName();
            QVERIFY(path.startsWith(home));
            const QByteArray before = bytesOf(path);
            QVERIFY(before.contains("app_logs=true"));

            QFile filler(home + QStringLiteral("/filler"));
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray chunk(4096, 'f');
            while (filler.write(chunk) == chunk.size()) { }
            filler.close();

            setUserNoticeReceiver([&told](const QString& text) { told << text; });
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("No space left on device")));
            settings.setValue(QStringLiteral("app_export_folder"), QString(8000, QLatin1Char('x')));
            QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, tltest::kLongWaitMs); // the deferred write, no sync asked for
            for (const QString& part : {what, path, QStringLiteral("No space left on device")})
                QVERIFY2(told.first().contains(part), qPrintable(told.first() + QStringLiteral(" lacks ") + part));
            QVERIFY(!syncSettings(settings, what)); // as at the end of the run: told once only
            QCOMPARE(told.size(), 1);
            QCOMPARE(bytesOf(path), before);

            QVERIFY(filler.remove());
            syncSettings(settings, what);
            setUserNoticeReceiver(nullptr);
            QVERIFY(bytesOf(path).contains(QByteArray(8000, 'x')));
        }
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        QCOMPARE(told.size(), 1);
    }

    // A write that would make a settings file larger than a start reads is taken back: the file
    // stays byte for byte as it was (or absent), the changes are dropped, the user is told once
    // with the file's name, and the next start reads the file. One that stays within is written.
    void oversizedWriteIsTakenBack_data()
    {
        QTest::addColumn<qint64>("existing"); // bytes of the file before the write; 0: none
        QTest::addColumn<int>("added");       // characters of the value set
        QTest::addColumn<bool>("taken");
        QTest::newRow("just under the limit, a key added") << kMaxSettingsBytes - 500 << 1000 << true;
        QTest::newRow("just under the limit, a small key added") << kMaxSettingsBytes - 500 << 100 << false;
        QTest::newRow("no file, a value over the limit") << qint64(0) << int(kMaxSettingsBytes) << true;
    }
    void oversizedWriteIsTakenBack()
    {
        QFETCH(qint64, existing);
        QFETCH(int, added);
        QFETCH(bool, taken);
        // A file of its own for each row: the user is told of each file once in a run.
        const QString path = tltest::freshDir(QStringLiteral("oversized-%1").arg(QTest::currentDataTag()).replace(' ', '_'))
            + QStringLiteral("/settings.conf");
        const QByteArray head("[General]\nbig=");
        if (existing > 0)
            QVERIFY(writeBytes(path, head + QByteArray(int(existing) - head.size() - 1, 'x') + '\n'));
        const QByteArray before = bytesOf(path);
        const QString what = QStringLiteral("The settings file");
        QStringList told;
        setUserNoticeReceiver([&told](const QString& text) { told << text; });
        {
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(QStringLiteral("more"), QString(added, QLatin1Char('y')));
            if (taken)
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("would be \\d+ bytes long")));
            QCOMPARE(syncSettings(settings, what), !taken);
            QCOMPARE(settings.contains(QStringLiteral("more")), !taken);
        } // nothing is written when the settings object goes
        setUserNoticeReceiver(nullptr);
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".before-write")));
        QCOMPARE(settingsFileProblem(path), QString());
        if (!taken) {
            QVERIFY(QFileInfo(path).size() <= kMaxSettingsBytes);
            QVERIFY(bytesOf(path).contains("more=yyy"));
            QCOMPARE(told, QStringList());
            return;
        }
        QCOMPARE(QFileInfo::exists(path), existing > 0);
        QVERIFY(bytesOf(path) == before);
        QCOMPARE(told.size(), 1);
        for (const QString& part : {what, path, QStringLiteral("more than the 16 MB a settings file may hold")})
            QVERIFY2(told.first().contains(part), qPrintable(told.first() + QStringLiteral(" lacks ") + part));
    }

    // A second damaged file in the same second does not replace the first one's copy.
    void secondCopyKeepsTheFirst()
    {
        const QString dir = tltest::freshDir(QStringLiteral("twice"));
        const QString path = dir + QStringLiteral("/settings.conf");
        QStringList copies;
        for (const QByteArray& content : {QByteArray("first\0", 6), QByteArray("second\0", 7)}) {
            QVERIFY(writeBytes(path, content));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("could not be read")));
            copies << setAsideUnreadable(path, QStringLiteral("The test file"), QStringLiteral("damaged"));
        }
        QCOMPARE(copiesIn(dir, QStringLiteral("settings.conf")).size(), 2);
        QVERIFY2(copies.at(0) != copies.at(1), qPrintable(copies.join(QLatin1Char(' '))));
        QCOMPARE(bytesOf(copies.at(0)), QByteArray("first\0", 6));
        QCOMPARE(bytesOf(copies.at(1)), QByteArray("second\0", 7));
        QVERIFY(!QFileInfo::exists(path));
    }

    // In a read-only folder the damaged file cannot be moved: it is left exactly as it was, and
    // the notice says so instead of naming a copy.
    void readOnlyFolderLeavesTheFile()
    {
        const QString dir = tltest::freshDir(QStringLiteral("read-only config"));
        const QString path = dir + QStringLiteral("/Tunelance.ini");
        QVERIFY(writeBytes(path, QByteArray("x\0y", 3)));
        QStringList told;
        setUserNoticeReceiver([&told](const QString& text) { told << text; });
        QString copy = QStringLiteral("<not called>");
        {
            tltest::ReadOnlyFolder readOnly(dir);
            if (!readOnly.isSet()) {
                setUserNoticeReceiver(nullptr);
                QSKIP("the folder cannot be made read-only here");
            }
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("left as it is")));
            copy = setAsideUnreadable(path, QStringLiteral("The configuration file"), settingsFileProblem(path));
        }
        setUserNoticeReceiver(nullptr);
        QCOMPARE(copy, QString());
        QCOMPARE(bytesOf(path), QByteArray("x\0y", 3));
        QCOMPARE(copiesIn(dir, QStringLiteral("Tunelance.ini")), QStringList());
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains(path) && told.first().contains(QStringLiteral("binary"))
                && told.first().contains(QStringLiteral("left as it is")),
            qPrintable(told.first()));
    }

    // Notices posted before the window is up are kept, and handed over in order, once, to the
    // receiver when it is set; without one they are kept again.
    void noticesWaitForTheReceiver()
    {
        setUserNoticeReceiver(nullptr);
        const QStringList before = pendingUserNotices();
        QTest::ignoreMessage(QtWarningMsg, "first");
        QTest::ignoreMessage(QtWarningMsg, "second");
        postUserNotice(QStringLiteral("first"));
        postUserNotice(QStringLiteral("second"));
        const QStringList expected = before + QStringList {QStringLiteral("first"), QStringLiteral("second")};
        QCOMPARE(pendingUserNotices(), expected);
        QStringList got;
        setUserNoticeReceiver([&got](const QString& text) { got << text; });
        QCOMPARE(got, expected);
        QCOMPARE(pendingUserNotices(), QStringList());
        QTest::ignoreMessage(QtWarningMsg, "third");
        postUserNotice(QStringLiteral("third"));
        QCOMPARE(got.last(), QStringLiteral("third"));
        setUserNoticeReceiver(nullptr);
        QTest::ignoreMessage(QtWarningMsg, "fourth");
        postUserNotice(QStringLiteral("fourth"));
        QCOMPARE(got.size(), before.size() + 3);
        QCOMPARE(pendingUserNotices(), QStringList {QStringLiteral("fourth")});
        setUserNoticeReceiver([](const QString&) {}); // empties the queue for the next tests
        setUserNoticeReceiver(nullptr);
    }

    // The reason given for a write that fails is the system's own, found without touching the
    // file the write was meant for.
    void writeFailureReasons_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("reason");
        QTest::newRow("full disk") << "full"
                                   << "File too large";
        QTest::newRow("read-only folder")
            << "read-only" << (::geteuid() == 0 ? "Operation not permitted" : "Permission denied");
        QTest::newRow("no folder") << "no folder"
                                   << "does not exist";
        QTest::newRow("read-only file") << "read-only file"
                                        << "read-only";
    }
    void writeFailureReasons()
    {
        QFETCH(QString, situation);
        QFETCH(QString, reason);
        const QString dir = tltest::freshDir(QStringLiteral("reasons"));
        QString path = dir + QStringLiteral("/Tunelance.ini");
        QVERIFY(writeBytes(path, "kept"));
        QString got;
        if (situation == QLatin1String("full")) {
            tltest::FileSizeLimit full(4096);
            QVERIFY(full.isSet());
            got = writeFailureReason(path, 100000);
        } else if (situation == QLatin1String("read-only")) {
            tltest::ReadOnlyFolder readOnly(dir);
            if (!readOnly.isSet())
                QSKIP("the folder cannot be made read-only here");
            got = writeFailureReason(path, 100);
        } else if (situation == QLatin1String("no folder")) {
            path = dir + QStringLiteral("/gone/Tunelance.ini");
            got = writeFailureReason(path, 100);
        } else {
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
            got = writeFailureReason(path, 100);
            if (::geteuid() == 0 && got != reason)
                QSKIP("root may write a read-only file here");
        }
        QVERIFY2(got.contains(reason), qPrintable(got));
        if (situation != QLatin1String("no folder"))
            QCOMPARE(bytesOf(path), QByteArray("kept"));
        // The trial file is gone.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("Tunelance.ini")});
    }

    void unwritableFolderLeavesNoFile()
    {
        const QString dir = tltest::freshDir(QStringLiteral("blocked"));
        QFile blocker(dir + QStringLiteral("/file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString path = dir + QStringLiteral("/file/Tunelance.ini");
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Path=")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Cannot create the configuration file")));
        QVERIFY(!createDefaultConfig(path));
        QVERIFY(!QFile::exists(path));
    }
};

TL_QTEST_CORE_MAIN(TestConfigFile)
#include "tst_configfile.moc"
