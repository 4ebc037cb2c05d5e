// SPDX-License-Identifier: GPL-3.0-or-later
// CD+G graphics from raw subchannel bytes: the de-interleave, the pack test and the in-place
// file conversion.
#include "discimage.h"
#include "testenv.h"

#include "rip/parsecdgdata.h"

#include <QtTest>

class TestCdg : public QObject
{
    Q_OBJECT

private slots:
    void deinterleaveSizes_data();
    void deinterleaveSizes();
    void deinterleaveTable();
    void interleavedPacksComeBack();
    void packTest_data();
    void packTest();
    void graphicsInBuffer();
    void fileConvertedInPlace();
};

void TestCdg::deinterleaveSizes_data()
{
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("output");
    QTest::newRow("under three sectors") << 287 << 0;
    QTest::newRow("three sectors") << 288 << 96;
    QTest::newRow("ten sectors and a tail") << 960 + 50 << 768;
}

void TestCdg::deinterleaveSizes()
{
    QFETCH(int, input);
    QFETCH(int, output);
    QCOMPARE(ParseCDGData::Deinterleave(QByteArray(input, '\x01')).size(), output);
}

void TestCdg::deinterleaveTable()
{
    QByteArray raw(288, '\0');
    for (int k = 0; k < raw.size(); ++k)
        raw[k] = static_cast<char>(k % 64);
    const QByteArray out = ParseCDGData::Deinterleave(raw);
    const QByteArray pack0 = QByteArray::fromHex("00023d3f2432162f08213a132c051e37102919"
                                                 "1b340d260b");
    QCOMPARE(out.left(24), pack0);
}

void TestCdg::interleavedPacksComeBack()
{
    // The test disc's sidecar holds packs interleaved the way a disc carries them.
    const discimage::Disc disc = discimage::write(tltest::freshDir("packs"), "disc", {{40, true, true}});
    QByteArray masked = disc.sub;
    for (char& c : masked)
        c = static_cast<char>(c & 0x3F);
    QCOMPARE(ParseCDGData::Deinterleave(masked), disc.packs.first().left(38 * 96));
}

void TestCdg::packTest_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("instruction");
    QTest::addColumn<bool>("graphics");
    QTest::newRow("tile block") << 0x09 << 0x06 << true;
    QTest::newRow("unknown instruction") << 0x09 << 0x07 << false;
    QTest::newRow("high bits ignored") << 0x49 << 0x46 << true;
    QTest::newRow("not CD+G mode") << 0x08 << 0x06 << false;
    QTest::newRow("tile block with XOR") << 0x09 << 38 << true;
    QTest::newRow("load colours 8-15") << 0xC9 << 31 << true;
}

void TestCdg::packTest()
{
    QFETCH(int, command);
    QFETCH(int, instruction);
    QFETCH(bool, graphics);
    const SubCode pack {static_cast<unsigned char>(command), static_cast<unsigned char>(instruction)};
    QCOMPARE(ParseCDGData::analyze_subcode(&pack), graphics);
}

void TestCdg::graphicsInBuffer()
{
    // Only the first quarter of the buffer is looked at.
    QByteArray packs(24 * 8, '\0');
    QCOMPARE(ParseCDGData::isCdgGraphics(packs), false);
    packs[24] = 9;
    packs[25] = 1;
    QCOMPARE(ParseCDGData::isCdgGraphics(packs), true);
    QByteArray late(24 * 8, '\0');
    late[24 * 4] = 9;
    late[24 * 4 + 1] = 1;
    QCOMPARE(ParseCDGData::isCdgGraphics(late), false);
    QCOMPARE(ParseCDGData::isCdgGraphics(QByteArray(96, '\x09')), false);
}

void TestCdg::fileConvertedInPlace()
{
    const QString path = tltest::freshDir("inplace") + "/raw.cdg";
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.fileName() + ": " + f.errorString()));
    f.write(QByteArray(960, '\x05'));
    f.close();
    ParseCDGData parser;
    QCOMPARE(parser.parseCDGData(path), true);
    QCOMPARE(parser.m_cdgFile, path);
    QCOMPARE(QFileInfo(path).size(), 768);
    ParseCDGData missing;
    QCOMPARE(missing.parseCDGData(path + ".none"), false);
    QCOMPARE(missing.m_cdgFile, QString());
}

TL_QTEST_CORE_MAIN(TestCdg)
#include "tst_cdg.moc"
