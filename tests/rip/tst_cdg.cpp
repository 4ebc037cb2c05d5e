// SPDX-License-Identifier: GPL-3.0-or-later
// CD+G graphics from raw subchannel bytes: the de-interleave (the parser's and the rip's), the
// pack test, writing a graphics file and the in-place file conversion.
#include "discimage.h"
#include "testenv.h"

#include "rip/cdgrip.h"
#include "rip/cencodeaudio.h"
#include "rip/checkcdgdata.h"
#include "rip/parsecdgdata.h"

#include <QtTest>

namespace {

// The rip and the parser each have the de-interleave; both must give the same packs.
QByteArray deinterleave(const QString& which, const QByteArray& raw)
{
    // Any name other than "rip" selects the parser, so a further implementation needs its own
    // branch here as well as its own row in the data functions.
    return which == "rip" ? CDGRip::Deinterleave(raw) : ParseCDGData::Deinterleave(raw);
}

// Runs inside a _data slot, where Qt Test accepts columns and rows. The column name has to match
// the variable that the test fetches with QFETCH, here "which".
void addBothImplementations()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("parser") << "parser";
    QTest::newRow("rip") << "rip";
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is not a
// test itself: it fills the rows for the slot of the same name without the ending, so the two must
// be renamed together. Because the class is declared in a .cpp file, its moc output has to be
// included at the end of it.
class TestCdg : public QObject
{
    Q_OBJECT

private slots:
    void deinterleaveSizes_data();
    void deinterleaveSizes();
    void deinterleaveTable_data() { addBothImplementations(); }
    void deinterleaveTable();
    void interleavedPacksComeBack_data() { addBothImplementations(); }
    void interleavedPacksComeBack();
    void graphicsFileWrite_data();
    void graphicsFileWrite();
    void packTest_data();
    void packTest();
    void graphicsInBuffer();
    void fileConvertedInPlace();
    void discPosition_data();
    void discPosition();
    void rawImageRanges_data();
    void rawImageRanges();
    void imageDescription();
    void graphicsFileCheck();
    void encoderDrains();
};

// The sizes follow from whole sectors of 96 bytes: a pack's bytes are spread over following
// sectors, so the last two serve only to complete earlier packs. The output is (whole sectors - 2)
// * 96, and 0 for fewer than three.
void TestCdg::deinterleaveSizes_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("output");
    for (const char* which : {"parser", "rip"}) {
        // 287 bytes are one short of 3 * 96, which leaves two whole sectors and so no complete
        // output sector.
        QTest::addRow("%s, under three sectors", which) << which << 287 << 0;
        QTest::addRow("%s, three sectors", which) << which << 288 << 96;
        // 1010 bytes hold ten whole sectors; the tail of 50 bytes is dropped and (10 - 2) * 96 =
        // 768 bytes come out.
        QTest::addRow("%s, ten sectors and a tail", which) << which << 960 + 50 << 768;
    }
}

void TestCdg::deinterleaveSizes()
{
    QFETCH(QString, which);
    QFETCH(int, input);
    QFETCH(int, output);
    QCOMPARE(deinterleave(which, QByteArray(input, '\x01')).size(), output);
}

void TestCdg::deinterleaveTable()
{
    QFETCH(QString, which);
    QByteArray raw(288, '\0');
    // Each byte holds its own offset modulo 64, so the output shows where a byte was taken from:
    // the byte at offset 66 holds 2. Staying under 64 keeps the values within the six bits of a
    // subchannel symbol.
    for (int k = 0; k < raw.size(); ++k)
        raw[k] = static_cast<char>(k % 64);
    const QByteArray out = deinterleave(which, raw);
    const QByteArray pack0 = QByteArray::fromHex("00023d3f2432162f08213a132c051e37102919"
                                                 "1b340d260b");
    // Three sectors give 96 bytes, which are four packs of 24; the first one is compared byte for
    // byte, so a wrong source position or order shows up here.
    QCOMPARE(out.left(24), pack0);
}

void TestCdg::interleavedPacksComeBack()
{
    QFETCH(QString, which);
    // The test disc's sidecar holds packs interleaved the way a disc carries them.
    const discimage::Disc disc = discimage::write(tltest::freshDir("packs"), "disc", {{40, true, true}});
    QByteArray masked = disc.sub;
    // The two top bits of a raw subchannel byte belong to the P and Q channels. Only the low six
    // carry graphics, and the expected packs are compared in that form.
    for (char& c : masked)
        c = static_cast<char>(c & 0x3F);
    // Of the 40 sectors, the last two have no following sectors to complete them, so 38 * 96 =
    // 3648 bytes can be restored and the expected packs are cut to that length.
    QCOMPARE(deinterleave(which, masked), disc.packs.first().left(38 * 96));
}

void TestCdg::graphicsFileWrite_data()
{
    QTest::addColumn<QString>("path"); // "<dir>" stands for a fresh folder
    QTest::addColumn<bool>("written");
    QTest::newRow("new file") << "<dir>/a.cdg" << true;
    QTest::newRow("missing folder") << "<dir>/none/a.cdg" << false;
    // Opens, but every write fails with "No space left on device".
    QTest::newRow("full disk") << "/dev/full" << false;
}

void TestCdg::graphicsFileWrite()
{
    QFETCH(QString, path);
    QFETCH(bool, written);
    // The row without the placeholder passes through unchanged, so its device path is used as it
    // stands.
    path.replace("<dir>", tltest::freshDir("cdgwrite"));
    // More than any write buffer, so that a full disk shows before the close.
    QByteArray packs(96 * 1000, '\0');
    // The pattern repeats every 61 bytes, which fits neither a pack of 24 bytes nor a power-of-two
    // buffer. A block that is lost, repeated or shifted by such a size therefore makes the
    // comparison fail.
    for (int i = 0; i < packs.size(); ++i)
        packs[i] = static_cast<char>(i % 61);
    QCOMPARE(CDGRip::cdgWriteToFile(path, packs), written);
    // The content is read back only where the write was expected to succeed; in the other rows the
    // return value is the whole test.
    if (written) {
        QFile f(path);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName() + ": " + f.errorString()));
        QVERIFY2(f.readAll() == packs, "the file does not hold the packs written");
    }
}

void TestCdg::packTest_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("instruction");
    QTest::addColumn<bool>("graphics");
    QTest::newRow("tile block") << 0x09 << 0x06 << true;
    QTest::newRow("unknown instruction") << 0x09 << 0x07 << false;
    // Both bytes are reduced to six bits before the test: 0x49 & 0x3F = 0x09 and 0x46 & 0x3F =
    // 0x06, the same pack as in the first row.
    QTest::newRow("high bits ignored") << 0x49 << 0x46 << true;
    QTest::newRow("not CD+G mode") << 0x08 << 0x06 << false;
    QTest::newRow("tile block with XOR") << 0x09 << 38 << true;
    // Here only the command has its top bits set: 0xC9 & 0x3F = 0x09. The instruction 31 already
    // fits in six bits.
    QTest::newRow("load colours 8-15") << 0xC9 << 31 << true;
}

void TestCdg::packTest()
{
    QFETCH(int, command);
    QFETCH(int, instruction);
    QFETCH(bool, graphics);
    // The casts are required, as brace initialisation does not accept a narrowing from a variable
    // int to unsigned char.
    const SubCode pack {static_cast<unsigned char>(command), static_cast<unsigned char>(instruction)};
    QCOMPARE(ParseCDGData::analyze_subcode(&pack), graphics);
}

void TestCdg::graphicsInBuffer()
{
    // Only the first quarter of the buffer is looked at.
    QByteArray packs(24 * 8, '\0');
    QCOMPARE(ParseCDGData::isCdgGraphics(packs), false);
    // Offset 24 is the start of the second pack, the last one inside the searched quarter. This
    // also shows that the search goes on past a first pack without graphics.
    packs[24] = 9;
    packs[25] = 1;
    QCOMPARE(ParseCDGData::isCdgGraphics(packs), true);
    QByteArray late(24 * 8, '\0');
    // Offset 96 begins the fifth pack, past the first 48 bytes, so the same command and
    // instruction go unnoticed.
    late[24 * 4] = 9;
    late[24 * 4 + 1] = 1;
    QCOMPARE(ParseCDGData::isCdgGraphics(late), false);
    // The command 9 alone is not enough: the instruction byte is 9 too, which is not a graphics
    // instruction.
    QCOMPARE(ParseCDGData::isCdgGraphics(QByteArray(96, '\x09')), false);
}

void TestCdg::fileConvertedInPlace()
{
    const QString path = tltest::freshDir("inplace") + "/raw.cdg";
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.fileName() + ": " + f.errorString()));
    // Ten sectors, none of whose bytes is the graphics command 9: the conversion succeeds without
    // asking whether the data holds graphics.
    f.write(QByteArray(960, '\x05'));
    // Closing flushes the buffered bytes, so that the parser finds all 960 when it opens the file
    // by its path.
    f.close();
    ParseCDGData parser;
    QCOMPARE(parser.parseCDGData(path), true);
    QCOMPARE(parser.m_cdgFile, path);
    // The result replaces the input under the same path, and the file shrinks from ten sectors to
    // eight: 8 * 96 = 768.
    QCOMPARE(QFileInfo(path).size(), 768);
    ParseCDGData missing;
    QCOMPARE(missing.parseCDGData(path + ".none"), false);
    // The member is set only by a successful conversion; after a failure on a new object it is
    // still empty.
    QCOMPARE(missing.m_cdgFile, QString());
}

void TestCdg::discPosition_data()
{
    // Qt Test checks the type of each streamed value against its column, so the rows below have to
    // build a qint64 explicitly.
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("frames");
    // Counted with the 150 frames (2 s) of the first pause; 75 frames a second.
    QTest::newRow("start") << qint64(0) << 0 << 2 << 0;
    // A raw sector is 2352 audio bytes plus 96 of subchannel, 2448 in all. Offset 2447 is its last
    // byte, and the division rounds down to sector 0.
    QTest::newRow("inside the first sector") << qint64(2447) << 0 << 2 << 0;
    // Sector 74 plus the 150 frames is 224 = 2 * 75 + 74, the highest frame number before the
    // seconds advance.
    QTest::newRow("last frame of a second") << qint64(2448) * 74 << 0 << 2 << 74;
    // 4500 sectors are 60 * 75, one minute; with the pause added, 4650 frames give 1:02:00.
    QTest::newRow("one minute in") << qint64(2448) * 4500 << 1 << 2 << 0;
    QTest::newRow("74 minutes in") << qint64(2448) * 74 * 4500 << 74 << 2 << 0;
}

void TestCdg::discPosition()
{
    QFETCH(qint64, offset);
    QFETCH(int, minutes);
    QFETCH(int, seconds);
    QFETCH(int, frames);
    // -1 is no possible result, so a value that the first call leaves unset fails the comparison.
    int m = -1, s = -1, f = -1;
    CDGRip::ComputeMSF(offset, m, s, f);
    QCOMPARE(QList<int>({m, s, f}), QList<int>({minutes, seconds, frames}));
    CheckCDGData::ComputeMSF(offset, m, s, f);
    QCOMPARE(QList<int>({m, s, f}), QList<int>({minutes, seconds, frames}));
}

void TestCdg::rawImageRanges_data()
{
    QTest::addColumn<int>("firstSector");
    QTest::addColumn<int>("sectors"); // asked for
    QTest::addColumn<int>("expected"); // sectors that come back
    QTest::newRow("whole image") << 0 << 40 << 40;
    QTest::newRow("middle") << 10 << 5 << 5;
    // Sectors 35 to 39 are the last five of the 40, so a request for 20 is cut short instead of
    // failing.
    QTest::newRow("past the end") << 35 << 20 << 5;
    QTest::newRow("beyond the image") << 50 << 5 << 0;
}

// A raw image (audio and subchannel of each sector together) read back by range: the audio
// bytes and the subchannel bytes, each six bits, of exactly the sectors asked for.
void TestCdg::rawImageRanges()
{
    QFETCH(int, firstSector);
    QFETCH(int, sectors);
    QFETCH(int, expected);
    const QString dir = tltest::freshDir("rawimage");
    const discimage::Disc disc = discimage::write(dir, "disc", {{40, true, true}});
    QByteArray raw;
    for (int s = 0; s < 40; ++s)
        raw += disc.bin.mid(s * 2352, 2352) + disc.sub.mid(s * 96, 96);
    QFile f(dir + "/raw.bin");
    QVERIFY2(f.open(QIODevice::WriteOnly) && f.write(raw) == raw.size(), qPrintable(f.errorString()));
    f.close();
    const qint64 offset = qint64(firstSector) * 2448, length = qint64(sectors) * 2448;
    // The expected bytes are masked but stay interleaved: reading a range does not restore the
    // packs. For a start beyond the image, mid() gives an empty array, which matches an empty
    // result.
    QByteArray sub = disc.sub.mid(firstSector * 96, expected * 96);
    for (char& c : sub)
        c = static_cast<char>(c & 0x3F);
    QCOMPARE(CDGRip::bin2pcm(f.fileName(), offset, length), disc.bin.mid(firstSector * 2352, expected * 2352));
    QCOMPARE(CDGRip::bin2cdg(f.fileName(), offset, length), sub);
    QCOMPARE(CheckCDGData::bin2cdg(f.fileName(), offset, length), sub);
    QVERIFY(CDGRip::bin2pcm(f.fileName() + ".none", 0, length).isEmpty());
    // A negative offset is refused with an empty result, not moved up to the start of the image.
    QVERIFY(CDGRip::bin2cdg(f.fileName(), -2448, length).isEmpty());
}

void TestCdg::imageDescription()
{
    const QString dir = tltest::freshDir("toc");
    QFile toc(dir + "/disc.toc");
    QVERIFY(toc.open(QIODevice::WriteOnly));
    toc.write("CD_DA\n\nTRACK AUDIO\nRW_RAW\n"
              "DATAFILE \"disc.bin\" 00:08:00 // length in bytes: 1411200\n\n"
              "TRACK AUDIO\nRW_RAW\n"
              "DATAFILE \"disc.bin\" #1411200 00:06:00 // length in bytes: 1058400\n"
              "TRACK AUDIO\nRW_RAW\n"
              "DATAFILE \"disc.bin\" #2469600 00:01:00 // length in bytes: 176400\n");
    toc.close();
    const CDGRip::TocInfo all = CDGRip::parseTocFile(toc.fileName());
    QVERIFY(all.ok);
    QCOMPARE(all.imageFile, QStringLiteral("disc.bin"));
    QVERIFY(all.rawSubchannel);
    QCOMPARE(all.lengths, QList<qint64>({1411200, 1058400, 176400}));
    // Each offset is the sum of the lengths before it: 1411200 + 1058400 = 2469600 for the third
    // track.
    QCOMPARE(all.offsets, QList<qint64>({0, 1411200, 2469600}));
    // Only the selected tracks advance the running offset.
    const CDGRip::TocInfo some = CDGRip::parseTocFile(toc.fileName(), {0, 2});
    // The selection counts tracks from 0. With the middle one left out, the third track starts at
    // 1411200, right after the first, although its line in the file says 2469600.
    QCOMPARE(some.offsets, QList<qint64>({0, 1411200}));

    QFile plain(dir + "/plain.toc");
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("CD_DA\nTRACK AUDIO\nFILE disc.bin 0\n");
    plain.close();
    const CDGRip::TocInfo bare = CDGRip::parseTocFile(plain.fileName());
    // A description without a DATAFILE line still parses, so ok alone does not mean that an image
    // file is known; imageFile has to be looked at too.
    QVERIFY(bare.ok && bare.imageFile.isEmpty() && !bare.rawSubchannel && bare.lengths.isEmpty());

    const CDGRip::TocInfo missing = CDGRip::parseTocFile(dir + "/none.toc");
    QVERIFY(!missing.ok);
    QCOMPARE(missing.error, QStringLiteral("Cannot open TOC file: ") + dir + "/none.toc");
}

// A file of raw subchannel bytes holds CD+G graphics when a de-interleaved pack passes the pack test.
void TestCdg::graphicsFileCheck()
{
    const QString dir = tltest::freshDir("checkcdg");
    const discimage::Disc disc = discimage::write(dir, "disc", {{40, true, true}});
    QFile graphics(dir + "/graphics.sub"), silence(dir + "/silence.sub");
    QVERIFY(graphics.open(QIODevice::WriteOnly) && graphics.write(disc.sub) == disc.sub.size());
    graphics.close();
    QVERIFY(silence.open(QIODevice::WriteOnly) && silence.write(QByteArray(40 * 96, '\0')) == 40 * 96);
    silence.close();
    CheckCDGData check;
    QVERIFY(check.checkIfCDGData("disc", graphics.fileName()));
    // Read before the object is used for the next check, so that both values belong to the file
    // that passed.
    QCOMPARE(check.text(), QStringLiteral("disc"));
    QCOMPARE(check.path(), graphics.fileName());
    QVERIFY(!check.checkIfCDGData("silence", silence.fileName()));
    QVERIFY(!check.checkIfCDGData("none", dir + "/none.sub"));
}

// The MP3 encoder holds the last frames until its input ends: pushing alone leaves them out,
// flushing writes them (the same file as encoding the block whole), and nothing is taken after.
void TestCdg::encoderDrains()
{
    const QString dir = tltest::freshDir("encoder");
    QByteArray pcm(44100 * 4, '\0');
    // data() detaches the array, and the pointer stays valid because the array is not changed
    // through any other call while samples are written.
    qint16* s = reinterpret_cast<qint16*>(pcm.data());
    // One second of a 440 Hz tone, the same sample in the left and right channel. The peak of 8000
    // lies well inside the 16-bit range.
    for (int i = 0; i < 44100; ++i)
        s[2 * i] = s[2 * i + 1] = static_cast<qint16>(8000 * std::sin(2 * M_PI * 440 * i / 44100.0));

    CEncodeAudio whole;
    QVERIFY(whole.openMp3Encoder(dir + "/whole.mp3", 192000, 44100, 2));
    // This one call also ends the input, which makes its file the reference for the separate push
    // and flush below.
    QVERIFY(whole.encodePcmData(pcm));
    whole.closeEncoder();

    CEncodeAudio pushed;
    QVERIFY(pushed.openMp3Encoder(dir + "/pushed.mp3", 192000, 44100, 2));
    QVERIFY(pushed.pushData(pcm));
    // The size has to be taken between the push and the flush, as it stands for what pushing alone
    // has written.
    const qint64 beforeFlush = QFileInfo(dir + "/pushed.mp3").size();
    QVERIFY(pushed.flushEncoder());
    QVERIFY2(!pushed.pushData(pcm), "the encoder took a block after its input had ended");
    // Both encoders are closed before their files are read, so that the comparison sees finished
    // files.
    pushed.closeEncoder();

    QFile a(dir + "/whole.mp3"), b(dir + "/pushed.mp3");
    QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray wholeBytes = a.readAll(), pushedBytes = b.readAll();
    QVERIFY2(beforeFlush < pushedBytes.size(),
        qPrintable(QStringLiteral("%1 bytes before the flush, %2 after").arg(beforeFlush).arg(pushedBytes.size())));
    // Equality byte for byte relies on both encoders getting the same settings and samples; a
    // change to one of the open calls has to be made in the other.
    QVERIFY2(wholeBytes == pushedBytes, "pushing and flushing gave another file than encoding the block whole");
}

TL_QTEST_CORE_MAIN(TestCdg)
#include "tst_cdg.moc"
