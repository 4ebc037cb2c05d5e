// SPDX-License-Identifier: GPL-3.0-or-later
// The equalizer's data: the setting record, the band table, the category table, the stored
// preset line, the tokenizer, the panel messages and the JSON writer/reader.
#include "testenv.h"

#include "equalizer/base/eqpresetstore.h"
#include "equalizer/base/eqprobanddata.h"
#include "equalizer/jsonparser.h"
#include "equalizer/base/parseregions.h"
#include "equalizer/preparejsonstring.h"
#include "equalizer/base/tl_preset_data.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <clocale>
#include <cmath>
#include <limits>
#include <memory>

// Feeds small texts and records through the equalizer's data code and compares the results
// exactly, with no dialog or sound involved. TL_PRESET_DATA is what the parts have in common:
// EQPresetStore turns it into a line and back and keeps lists of such lines in a settings file,
// and PrepareJSONString turns it into panel messages. Of its values, 0 and 1 are the left and
// right preamp, called All in the messages, and the bands fill 2 to 63. storedLine and iniWith
// build the input for the store's tests.
class TestEqData : public QObject
{
    Q_OBJECT

private:
    // Writes content as it stands, so a test decides the exact escaping and key order, and opens
    // it as settings. The result is null if the file can't be written.
    std::unique_ptr<QSettings> iniWith(const QString& name, const QByteArray& content)
    {
        const QString path = tltest::freshDir(name) + QStringLiteral("/Tunelance.ini");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return nullptr;
        f.write(content);
        f.close();
        auto s = std::make_unique<QSettings>(path, QSettings::IniFormat);
        // Qt wants the codec set right after construction, before values are read; otherwise names
        // outside ASCII would be decoded wrongly.
        s->setIniCodec("UTF-8");
        return s;
    }

    // Builds a preset line from head and equal band values. A head of two flags, a name and two
    // preamps is 5 tokens, and 62 bands make it the 67 of a full line. Passing 61 gives a line
    // that is one short.
    static QByteArray storedLine(const QByteArray& head, double band = 0.0, int bands = 62)
    {
        QByteArray l = head;
        for (int i = 0; i < bands; ++i)
            l += ' ' + QByteArray::number(band, 'f', 2);
        return l;
    }

private slots:
    void recordOperations()
    {
        TL_PRESET_DATA a, b;
        QCOMPARE(a.name, QStringLiteral("Reset"));
        QVERIFY(!a.isDefault && !a.visible);
        QVERIFY(a.isEqual(&b));
        // 63 is the last value, so a comparison that stopped early would miss this change.
        b.values[63] = 0.5;
        QVERIFY(a.isNotEqual(&b));
        b.values[63] = std::numeric_limits<double>::quiet_NaN();
        TL_PRESET_DATA c = b;
        QVERIFY(!b.isEqual(&c)); // NaN never compares equal

        TL_PRESET_DATA flat;
        flat.name = QStringLiteral("Flat");
        flat.isDefault = true;
        flat.visible = false;
        flat.values[5] = -3.25;
        TL_PRESET_DATA copy;
        // Set to the opposite of flat's flag first, so the check below proves that setValues
        // copies flags as well as name and values.
        copy.visible = true;
        copy.setValues(&flat);
        QCOMPARE(copy.name, QStringLiteral("Flat"));
        QVERIFY(copy.isDefault && !copy.visible);
        QVERIFY(copy.isEqual(&flat));

        copy.resetDefaultValues();
        QCOMPARE(copy.name, QStringLiteral("Reset"));
        QVERIFY(copy.isDefault); // flags stay
        QCOMPARE(copy.values[5], 0.0);
        // Two decimals a value in index order, with the name last; values[5] is therefore the
        // sixth number.
        QVERIFY(flat.stringForDebug().startsWith(QStringLiteral("0.00 0.00 0.00 0.00 0.00 -3.25 ")));
        QVERIFY(flat.stringForDebug().endsWith(QStringLiteral(" Flat")));
    }

    void bandTableAndNames()
    {
        computeEqProBandWidths();
        // The tolerance is half a unit in the fourth decimal, the precision in which the expected
        // widths are given.
        QVERIFY(std::fabs(g_eqProBandData[0].octaves - 0.2895f) < 5e-5f);
        QVERIFY(std::fabs(g_eqProBandData[30].octaves - 0.3220f) < 5e-5f);
        QVERIFY(std::fabs(g_eqProBandData[3].semitones - 4.3508f) < 5e-5f);
        QVERIFY(std::fabs(g_eqProBandData[17].semitones - 3.8593f) < 5e-5f);
        // Computing again must not change a width, so the result can't build on the previous one
        // and the function may be called repeatedly.
        const float again = g_eqProBandData[12].octaves;
        computeEqProBandWidths();
        QCOMPARE(g_eqProBandData[12].octaves, again);
        for (int b = 0; b < kEqBandCount; ++b)
            QCOMPARE(g_eqProBandData[b].band, b);

        const QStringList names = eqSliderNames();
        // All comes first, which shifts the frequencies by one: the name at 18 belongs to band 17,
        // and the last of the 31 bands is at 31.
        QCOMPARE(names.size(), 32);
        QCOMPARE(names.at(0), QStringLiteral("All"));
        QCOMPARE(names.at(18), QStringLiteral("1K"));
        QCOMPARE(names.at(31), QStringLiteral("20K"));
    }

    void categories_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("isDefault");
        QTest::addColumn<int>("category");
        QTest::newRow("basic") << "Flat" << true << 0;
        QTest::newRow("rock drum +") << "Rock Drum +" << true << 4;
        // Drum and Drums are both in use in the preset names, and both spellings must lead to
        // category 4.
        QTest::newRow("rock drums -") << "Rock Drums -" << true << 4;
        QTest::newRow("fiddle") << "Cty Guit Fid Banjo -" << true << 6;
        QTest::newRow("vocals") << "Rock Male -" << true << 16;
        // A preset that isn't a default one goes to 17, the last of the 18 categories.
        QTest::newRow("user") << "My Preset" << false << 17;
    }
    void categories()
    {
        QFETCH(QString, name);
        QFETCH(bool, isDefault);
        QFETCH(int, category);
        QCOMPARE(eqCategoryOfPreset(name, isDefault), category);
        // The two size checks don't depend on the row; they catch an entry added or lost without
        // its counterpart here.
        QCOMPARE(eqPresetCategoryTable().size(), 71);
        QCOMPARE(eqCategoryNames().size(), 18);
    }

    // The tokenizer of preset lines and project-file lines: blank-separated tokens, double
    // quotes around a token that holds blanks.
    void tokenizer_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("tokens");
        QTest::newRow("preset line, quoted name") << QByteArray("1 1 \"Rock Piano -\" 3 3")
                                                  << QStringList {"1", "1", "Rock Piano -", "3", "3"};
        QTest::newRow("project line, quoted path")
            << QByteArray("audio_file_path \"/m/my song.wav\"") << QStringList {"audio_file_path", "/m/my song.wav"};
        QTest::newRow("empty") << QByteArray("") << QStringList {};
        QTest::newRow("blanks only") << QByteArray("    ") << QStringList {};
        QTest::newRow("blanks around and between") << QByteArray("  a b   c  ") << QStringList {"a", "b", "c"};
        QTest::newRow("closing quote ends the token") << QByteArray("\"abc\"def") << QStringList {"abc", "def"};
        // Empty quotes make a token of length 0, so an empty name keeps its place and the tokens
        // behind it don't move up.
        QTest::newRow("empty quotes") << QByteArray("a \"\" b") << QStringList {"a", "", "b"};
        QTest::newRow("unclosed quote runs to the end") << QByteArray("a \"b c") << QStringList {"a", "b c"};
        QTest::newRow("unclosed quote, longer") << QByteArray("x \"open to end") << QStringList {"x", "open to end"};
        QTest::newRow("tab does not separate") << QByteArray("a\tb c") << QStringList {"a\tb", "c"};
        QTest::newRow("12 tokens: grows past 10") << QByteArray("1 2 3 4 5 6 7 8 9 10 11 12")
                                                  << QStringList {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10",
                                                         "11", "12"};
        // Each token is followed by a blank, also the last, which must not produce an empty 26th
        // token.
        QByteArray many;
        QStringList manyTokens;
        for (int i = 0; i < 25; ++i) {
            many += "t" + QByteArray::number(i) + " ";
            manyTokens << QStringLiteral("t%1").arg(i);
        }
        QTest::newRow("25 tokens: grows past 10 and 20") << many << manyTokens;
    }
    void tokenizer()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, tokens);
        const ParseRegions r(text.constData());
        QStringList got;
        for (int i = 0; i < r.m_count; ++i)
            got << QString::fromUtf8(r.m_tokens[i]);
        QCOMPARE(got, tokens);
        QCOMPARE(int(r.m_count), tokens.size());
        // Lengths count UTF-8 bytes, not characters, hence the comparison with the encoded token.
        for (int i = 0; i < r.m_count; ++i)
            QCOMPARE(int(r.m_lengths[i]), tokens.at(i).toUtf8().size());
    }

    // Where each token lies in the text: a quoted one from after its opening quote up to its
    // closing quote.
    void tokenizerOffsets()
    {
        // Counting from 0, ab is at 2 and 3, the opening quote at 5, c at 6, the closing quote at
        // 10 and f at 12. Ends are exclusive, so ends minus starts is the length: 2, 4 and 1.
        const ParseRegions p("  ab \"cd e\" f");
        QCOMPARE(int(p.m_count), 3);
        QCOMPARE(p.m_starts[0], 2);
        QCOMPARE(p.m_ends[0], 4);
        QCOMPARE(p.m_starts[1], 6);
        QCOMPARE(p.m_ends[1], 10);
        QCOMPARE(p.m_starts[2], 12);
        QCOMPARE(p.m_ends[2], 13);
        // A null text is accepted and has no tokens, like an empty one.
        const ParseRegions none(nullptr);
        QCOMPARE(int(none.m_count), 0);
    }

    void presetLineRoundTrip()
    {
        // A comma as decimal separator must not leak into the file.
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        TL_PRESET_DATA p;
        p.name = QStringLiteral("Rock Piano -");
        p.isDefault = true;
        p.visible = false;
        p.values[0] = 3.3;
        p.values[1] = -12.5;
        p.values[2] = -15.93;
        p.values[63] = 8.28;
        const QString line = EQPresetStore::presetLine(p);
        // The two preamps are written in their short form, 3.3 and -12.5, while the bands have two
        // decimals, as in 0.00.
        QVERIFY(line.startsWith(QStringLiteral("1 0 \"Rock Piano -\" 3.3 -12.5 -15.93 0.00")));
        QVERIFY(line.endsWith(QStringLiteral(" 8.28")));
        // Two flags, three pieces of the name and 64 values are 69. For the tokenizer, which keeps
        // the quoted name together, the line has 67.
        QCOMPARE(line.split(QLatin1Char(' ')).size(), 69); // the name holds two blanks
        TL_PRESET_DATA back;
        QVERIFY(EQPresetStore::parsePresetLine(line, back));
        // The values come back equal because they have no more than two decimals; a band with a
        // third would lose it in the line.
        QVERIFY(back.isEqual(&p));
        QVERIFY(back.isDefault && !back.visible);
        // The locale belongs to the whole process, so it is put back for the tests that follow.
        std::setlocale(LC_ALL, "C");
    }

    void presetLineRejectedOrClamped_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("read");
        QTest::addColumn<double>("preamp");
        QTest::addColumn<double>("band");
        QTest::newRow("ok") << storedLine("1 1 \"A\" 0 0") << true << 0.0 << 0.0;
        QTest::newRow("66 tokens") << storedLine("1 1 \"A\" 0 0", 0.0, 61) << false << 0.0 << 0.0;
        // The quote behind A already ends the name, so the rest of the line no longer has the
        // expected tokens. This is why isStorableName refuses names with quotes.
        QTest::newRow("quote in name") << storedLine("1 1 \"A\"B\" 0 0") << false << 0.0 << 0.0;
        QTest::newRow("marker") << QByteArray("<invalid>") << false << 0.0 << 0.0;
        // Bands are held to -60 to 30 and preamps are not: -75 stays as preamp but becomes -60 in
        // a band, and in the next row 40 stays and becomes 30.
        QTest::newRow("low clamp") << storedLine("0 1 \"A\" -75 0", -75.0) << true << -75.0 << -60.0;
        QTest::newRow("high clamp") << storedLine("0 1 \"A\" 40 0", 40.0) << true << 40.0 << 30.0;
        // Of a number with something behind it, the leading part counts, so 2.5dB is 2.5. A preamp
        // without a number, the x, doesn't make the line invalid.
        QTest::newRow("prefix") << storedLine("0 1 \"A\" 2.5dB x", 1.0) << true << 2.5 << 1.0;
        QByteArray longName(1000, 'n');
        QTest::newRow("too long") << storedLine("0 1 \"" + longName + "\" 0 0") << false << 0.0 << 0.0;
    }
    void presetLineRejectedOrClamped()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, read);
        QFETCH(double, preamp);
        QFETCH(double, band);
        TL_PRESET_DATA p;
        QCOMPARE(EQPresetStore::parsePresetLine(QString::fromUtf8(line), p), read);
        // Values are looked at only when the line was accepted. 2 and 63 are the first and last
        // band, so the limits have to hold over the whole range.
        if (read) {
            QCOMPARE(p.values[0], preamp);
            QCOMPARE(p.values[2], band);
            QCOMPARE(p.values[63], band);
        }
    }

    void storeReadsInKeyOrderAndWritesDense()
    {
        // An INI file escapes quotes inside a value, so the file must hold a backslash before each
        // quote. The doubled escapes here produce that.
        const QByteArray l5 = storedLine("0 1 \\\"Five\\\" 0 0");
        const QByteArray l70 = storedLine("1 1 \\\"Seventy\\\" 0 0");
        const QByteArray l100 = storedLine("1 1 \\\"Hundred\\\" 0 0");
        // The keys stand out of order in the file, yet Five has to come before Seventy. Preset100
        // is not read, so two presets remain.
        auto s = iniWith(QStringLiteral("dense"),
            "[EQProPresets]\nPreset70=" + l70 + "\nPreset5=" + l5 + "\nPreset100=" + l100 + "\n");
        QVector<TL_PRESET_DATA> list;
        EQPresetStore::readPresets(s.get(), list);
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).name, QStringLiteral("Five"));
        QCOMPARE(list.at(1).name, QStringLiteral("Seventy"));

        // QSettings takes an unquoted comma as the separator of a list, so a name with one comes
        // back whole only if the value is written as a single string.
        list[0].name = QStringLiteral("Fünf, \u00e9t\u00e9"); // non-ASCII and a comma survive
        EQPresetStore::writePresets(s.get(), list);
        // Brings the changes to the disk, as the file is read directly below.
        s->sync();
        QCOMPARE(s->childGroups(), QStringList {QStringLiteral("EQProPresets")});
        s->beginGroup(QStringLiteral("EQProPresets"));
        // Writing numbers the presets from 0 without gaps and removes the old keys; a Preset70
        // left behind would return as a third preset at the next reading.
        QCOMPARE(s->childKeys(), (QStringList {QStringLiteral("Preset0"), QStringLiteral("Preset1")}));
        s->endGroup();
        QFile f(s->fileName());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("Preset1=1 1 \\\"Seventy\\\" 0 0 0.00"));
        QSettings reread(s->fileName(), QSettings::IniFormat);
        reread.setIniCodec("UTF-8");
        // The list still holds two presets here and has two afterwards, so readPresets replaces
        // its content rather than adding to it.
        EQPresetStore::readPresets(&reread, list);
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).name, QStringLiteral("Fünf, \u00e9t\u00e9"));
    }

    void storableNames()
    {
        QVERIFY(EQPresetStore::isStorableName(QStringLiteral("My Preset 1")));
        QVERIFY(!EQPresetStore::isStorableName(QStringLiteral("Say \"hi\"")));
        // The length matters because parsePresetLine refuses a line that is too long, and such a
        // preset could be saved but not read back.
        QVERIFY(!EQPresetStore::isStorableName(QString(700, QLatin1Char('x'))));
    }

    void messages()
    {
        // Whole texts can be compared because the keys come out sorted, action before data.
        QCOMPARE(PrepareJSONString::stringForUsePreset(QStringLiteral("Flat")),
            QStringLiteral("{\"action\":\"use_preset\",\"data\":{\"name\":\"Flat\"}}"));
        // A null name becomes an empty string, not the JSON word null.
        QCOMPARE(PrepareJSONString::stringForUsePreset(QString()),
            QStringLiteral("{\"action\":\"use_preset\",\"data\":{\"name\":\"\"}}"));
        QCOMPARE(PrepareJSONString::stringForSettingSliderNames(eqSliderNames()),
            QStringLiteral("{\"action\":\"sliders\",\"data\":[\"All\",\"20\",\"25\",\"31.5\",\"40\",\"50\",\"63\","
                           "\"80\",\"100\",\"125\",\"160\",\"200\",\"250\",\"315\",\"400\",\"500\",\"630\",\"800\","
                           "\"1K\",\"1.25K\",\"1.6K\",\"2K\",\"2.5K\",\"3.15K\",\"4K\",\"5K\",\"6.3K\",\"8K\",\"10K\","
                           "\"12.5K\",\"16K\",\"20K\"]}"));
        // Data given as a string stays one: the brackets arrive in quotes and are not turned into
        // a list.
        QVariantMap reset {{QStringLiteral("action"), QStringLiteral("set_presets_list")},
            {QStringLiteral("data"), QStringLiteral("[]")}};
        QCOMPARE(QtJson::serializeStr(reset), QStringLiteral("{\"action\":\"set_presets_list\",\"data\":\"[]\"}"));

        // The input holds a left and right pair per slider, which is split into two maps: All with
        // [-3,-2] gives -3 on the left and -2 on the right. Both get def, which is 0. Digits sort
        // before capitals and capitals before small letters, hence 1K, All, def.
        const QString update = PrepareJSONString::stringForUpdatePreset(
            QStringLiteral("{\"name\":\"Mine\",\"values\":{\"All\":[-3,-2],\"1K\":[6,6]}}"));
        QCOMPARE(update,
            QStringLiteral("{\"action\":\"update\",\"data\":{\"name\":\"Mine\",\"valuesL\":{\"1K\":6,"
                           "\"All\":-3,\"def\":0},\"valuesR\":{\"1K\":6,\"All\":-2,\"def\":0}}}"));
        QCOMPARE(PrepareJSONString::stringForDeletePreset(QStringLiteral("{\"name\":\"Mine\"}")),
            QStringLiteral("{\"action\":\"delete\",\"data\":{\"name\":\"Mine\"}}"));

        TL_PRESET_DATA p;
        p.name = QStringLiteral("Gr\u00fcn \u00e9t\u00e9");
        p.visible = true;
        p.values[0] = -3;
        p.values[1] = 2;
        p.values[2] = 1.5;
        p.values[63] = -4;
        // Parsed back and checked by key, as the full text with its two maps of 33 entries would
        // be hard to compare by eye.
        const QJsonObject add
            = QJsonDocument::fromJson(PrepareJSONString::stringForCreatePreset(p, eqSliderNames()).toUtf8()).object();
        QCOMPARE(add.value("action").toString(), QStringLiteral("add"));
        const QJsonObject d = add.value("data").toObject();
        QCOMPARE(d.value("name").toString(), p.name);
        QCOMPARE(d.value("show").toBool(), true);
        const QJsonObject l = d.value("valuesL").toObject();
        const QJsonObject r = d.value("valuesR").toObject();
        // 32 slider names and def.
        QCOMPARE(l.size(), 33);
        QCOMPARE(l.value("All").toDouble(), -3.0);
        QCOMPARE(r.value("All").toDouble(), 2.0);
        QCOMPARE(l.value("20").toDouble(), 1.5);
        QCOMPARE(r.value("20K").toDouble(), -4.0);
        QCOMPARE(l.value("def").toInt(), 0);

        // New records are invisible and called Reset, so after the next two lines only the second
        // one is hidden and belongs in the message.
        QVector<TL_PRESET_DATA> list(2);
        list[1].name = QStringLiteral("Hidden");
        list[0].visible = true;
        QCOMPARE(PrepareJSONString::stringForHidePreset(&list),
            QStringLiteral("{\"action\":\"hide\",\"data\":[{\"name\":\"Hidden\"}]}"));
        // With no preset hidden, the list isn't empty but holds one entry with an empty name.
        list[1].visible = true;
        QCOMPARE(PrepareJSONString::stringForHidePreset(&list),
            QStringLiteral("{\"action\":\"hide\",\"data\":[{\"name\":\"\"}]}"));

        // The nine-band form: no preamp, slider j takes values j + 2 and n + 2 + j.
        TL_PRESET_DATA nine;
        nine.values[2] = 7;
        nine.values[11] = -7;
        // The temporary vector lives until the end of this full statement, so its address stays
        // valid for the call.
        const QJsonObject o = QJsonDocument::fromJson(
            PrepareJSONString::stringForSettingPresets(&(QVector<TL_PRESET_DATA>() << nine), {"80", "125"}, true)
                .toUtf8())
                                  .object();
        const QJsonObject first = o.value("data").toArray().at(0).toObject();
        // The first slider takes values[2], past the two preamps, which this form leaves out along
        // with All.
        QCOMPARE(first.value("valuesL").toObject().value("80").toDouble(), 7.0);
        QCOMPARE(first.value("valuesR").toObject().value("125").toDouble(), 0.0);
        QVERIFY(!first.value("valuesL").toObject().contains("All"));
    }

    void jsonWrite_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("null") << QVariant() << "null";
        QTest::newRow("empty list") << QVariant(QVariantList()) << "[]";
        QTest::newRow("empty map") << QVariant(QVariantMap()) << "{}";
        QTest::newRow("empty string") << QVariant(QString()) << "\"\"";
        QTest::newRow("escapes") << QVariant(QStringLiteral("a\"b\\\n")) << "\"a\\\"b\\\\\\n\"";
        QTest::newRow("unescaped") << QVariant(QStringLiteral("\u00e9/")) << "\"\u00e9/\"";
        // A whole double keeps its .0, so it can be told from an integer when read; the int row
        // below has none.
        QTest::newRow("3.0") << QVariant(3.0) << "3.0";
        QTest::newRow("-12") << QVariant(-12.0) << "-12.0";
        QTest::newRow("0.5") << QVariant(0.5) << "0.5";
        // Very small and large doubles switch to the exponent form, with six significant digits at
        // most.
        QTest::newRow("tiny") << QVariant(0.0000001) << "1e-07";
        QTest::newRow("big") << QVariant(1500000.0) << "1.5e+06";
        QTest::newRow("int") << QVariant(-7) << "-7";
        QTest::newRow("bool") << QVariant(true) << "true";
        QTest::newRow("list") << QVariant(QVariantList {1, QStringLiteral("x")}) << "[1,\"x\"]";
    }
    void jsonWrite()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        // Starts as false, so the check below shows that serializing sets it.
        bool ok = false;
        QCOMPARE(QtJson::serializeStr(value, ok), text);
        QVERIFY(ok);
    }

    void jsonWriteFailure()
    {
        // QSize has no JSON form. One such value inside a map fails the whole text, and the result
        // is null rather than a map with a gap. ok starts as true to show that it is cleared.
        QVariantMap m {{QStringLiteral("a"), QVariant::fromValue(QSize(1, 1))}};
        bool ok = true;
        QVERIFY(QtJson::serialize(m, ok).isNull());
        QVERIFY(!ok);
    }

    void jsonParse()
    {
        bool ok = false;
        // The reader is lenient about commas: doubled and trailing ones add no element, and in the
        // next text a missing one between two members is accepted.
        QCOMPARE(QtJson::parse(QStringLiteral("[1,,2,]"), ok).toList(), (QVariantList {1u, 2u}));
        QVERIFY(ok);
        const QVariantMap m = QtJson::parse(QStringLiteral("{\"a\":1 \"b\":\"x\"}"), ok).toMap();
        QVERIFY(ok);
        QCOMPARE(m.value("b").toString(), QStringLiteral("x"));
        QCOMPARE(m.size(), 2);
        QVariant v = QtJson::parse(QStringLiteral("-5"), ok);
        QCOMPARE(v.userType(), int(QMetaType::Int));
        QCOMPARE(v.toInt(), -5);
        // 4294967296 is 2^32, one more than 32 unsigned bits hold, so the wider type is needed.
        v = QtJson::parse(QStringLiteral("4294967296"), ok);
        QCOMPARE(v.userType(), int(QMetaType::ULongLong));
        v = QtJson::parse(QStringLiteral("1.5"), ok);
        QCOMPARE(v.userType(), int(QMetaType::Double));
        // The exponent form isn't turned into a number; as a double it would read 100000 here.
        v = QtJson::parse(QStringLiteral("1e5"), ok);
        QCOMPARE(v.toString(), QStringLiteral("1e5"));
        // The error lies two levels down, but the outer map is dropped as well, so a caller sees
        // no half-read data.
        v = QtJson::parse(QStringLiteral("{\"a\":[1,{\"b\":\"unterminated}]}"), ok);
        QVERIFY(!ok);
        QVERIFY(v.toMap().isEmpty());
        // Known escapes are decoded, and the unknown one, \q, disappears together with its letter.
        v = QtJson::parse(QStringLiteral("\"\\u00e9\\/\\q\""), ok);
        QVERIFY(ok);
        QCOMPARE(v.toString(), QStringLiteral("\u00e9/"));
        QtJson::insert(v, QStringLiteral("k"), QVariantList {1});
        // v isn't a list at this point, so appending starts a new one and what v held before is
        // gone.
        QtJson::append(v, 2);
        QCOMPARE(v.toList(), QVariantList {2});
    }
};

TL_QTEST_CORE_MAIN(TestEqData)
#include "tst_eqdata.moc"
