// SPDX-License-Identifier: GPL-3.0-or-later
// The CD reader over disc images: track table, whole-track reads with their subchannel, abort,
// unreadable sectors, the capture table's bounds, and the disc source's presence and mount-point answers.
#include "discimage.h"
#include "discreads.h"
#include "testenv.h"

#include "platform/cd/cddiscsource.h"
#include "platform/cd/cdsubcodecapture.h"
#include "rip/cdparanoia.h"

#include <QtEndian>
#include <QtTest>

#include <cdio/cdio.h>

#include <atomic>
#include <thread>
#include <unistd.h>

class TestReader : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { CdDiscSource::setSource(std::string()); }

    void trackTable_data();
    void trackTable();
    void wholeTrackWithSubchannel();
    void subchannelPastTheTrack_data();
    void subchannelPastTheTrack();
    void abortEndsTheReadWithAnError();
    void unreadableSectorEndsTheRead_data();
    void unreadableSectorEndsTheRead();
    void overlappingReadsWaitForEachOther();
    void captureTableBounds();
    void sourcePresence();
    void mountTableEntry();
    void selfTest_data();
    void selfTest();
    void oversizedImagesAreRefused_data();
    void oversizedImagesAreRefused();
    void nrgChunkTables_data();
    void nrgChunkTables();
};

void TestReader::trackTable_data()
{
    QTest::addColumn<QList<discimage::Track>>("tracks");
    QTest::addColumn<QStringList>("expected");
    // 4500 sectors are one minute, 75 one second.
    QTest::newRow("three audio tracks") << QList<discimage::Track> {{4500 + 75 * 7, true, false}, {150, true, false},
        {80, true, false}} << QStringList {"Track1~1:07", "Track2~0:02", "Track3~0:01"};
    // A data track first: only audio tracks are listed, under their own numbers.
    QTest::newRow("data track first") << QList<discimage::Track> {{300, false, false}, {225, true, false}}
                                      << QStringList {"Track2~0:03"};
}

void TestReader::trackTable()
{
    QFETCH(QList<discimage::Track>, tracks);
    QFETCH(QStringList, expected);
    const discimage::Disc disc = discimage::write(tltest::freshDir("table"), "disc", tracks);
    CdDiscSource::setSource(disc.cuePath.toStdString());
    CdParanoia* reader = CdParanoia::m_pThisInstance;
    QVERIFY2(reader, "no CD reader");
    QCOMPARE(reader->getAudioTracks(), expected);
    QCOMPARE(reader->isAudioCDDA(), true);
}

void TestReader::wholeTrackWithSubchannel()
{
    const discimage::Disc disc = discimage::write(
        tltest::freshDir("whole"), "disc", {{120, true, false}, {200, true, true}, {90, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    CdParanoia* reader = CdParanoia::m_pThisInstance;
    QList<float> progress;
    QList<int> progressTracks;
    connect(reader, &CdParanoia::processingTrack, this, [&](float f, int idx) {
        progress << f;
        progressTracks << idx;
    });
    QByteArray audio;
    QByteArray sub;
    const bool ok = reader->getTrackData(1, audio, &sub);
    disconnect(reader, nullptr, this, nullptr);
    QVERIFY2(ok, "the read of track 2 failed");
    // First and last sector included, audio exactly as on the disc.
    QCOMPARE(audio.size(), 200 * 2352);
    const QByteArray expectedAudio = disc.bin.mid(120 * 2352, 200 * 2352);
    QVERIFY2(audio == expectedAudio, qPrintable(discimage::difference(audio, expectedAudio)));
    // Only the R-W bits stay: the sidecar carries P and Q set on every byte of this track.
    const QByteArray raw = disc.sub.mid(120 * 96, 200 * 96);
    QByteArray masked = raw;
    for (char& c : masked)
        c = static_cast<char>(c & 0x3F);
    QVERIFY2(masked != raw, "the disc's subchannel carries no P or Q bits, so the masking goes untested");
    QCOMPARE(sub.size(), 200 * 96);
    QVERIFY2(sub == masked, qPrintable(discimage::difference(sub, masked)));
    // About every 3 %, never for the first sector, rising to the end, all for this track.
    QVERIFY2(progress.size() >= 25 && progress.size() <= 40,
        qPrintable(QString("expected 25 to 40 progress reports, got %1").arg(progress.size())));
    QCOMPARE(progressTracks, QVector<int>(progress.size(), 1).toList());
    QVERIFY2(
        progress.first() > 0.03f, qPrintable(QString("first report %1, expected above 0.03").arg(progress.first())));
    QVERIFY2(progress.last() > 0.96f, qPrintable(QString("last report %1, expected above 0.96").arg(progress.last())));
    for (int i = 1; i < progress.size(); ++i)
        QVERIFY2(progress.at(i) > progress.at(i - 1),
            qPrintable(QString("report %1 (%2) is not above report %3 (%4)")
                           .arg(i)
                           .arg(progress.at(i))
                           .arg(i - 1)
                           .arg(progress.at(i - 1))));
    // No reading stays open.
    QCOMPARE(reader->nextSector(), QByteArray());
}

void TestReader::subchannelPastTheTrack_data()
{
    // CD+G packs reach two sectors past their own, so a track's subchannel can be asked for with
    // the sectors that follow it: those of the next track, or zeros past the end of the disc.
    QTest::addColumn<int>("track");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("sectors");
    QTest::addColumn<int>("tailOnDisc");
    QTest::newRow("track followed by another") << 0 << 0 << 120 << 2;
    QTest::newRow("last track of the disc") << 1 << 120 << 90 << 0;
}

void TestReader::subchannelPastTheTrack()
{
    QFETCH(int, track);
    QFETCH(int, first);
    QFETCH(int, sectors);
    QFETCH(int, tailOnDisc);
    const discimage::Disc disc
        = discimage::write(tltest::freshDir("tail"), "disc", {{120, true, true}, {90, true, true}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    QByteArray audio;
    QByteArray sub;
    QString error;
    QVERIFY2(CdParanoia::m_pThisInstance->getTrackData(track, audio, &sub, &error, nullptr, 2), qPrintable(error));
    QCOMPARE(audio.size(), sectors * 2352);
    QByteArray expected = disc.sub.mid(first * 96, (sectors + tailOnDisc) * 96);
    for (char& c : expected)
        c = static_cast<char>(c & 0x3F);
    expected += QByteArray((2 - tailOnDisc) * 96, '\0');
    QVERIFY2(sub == expected, qPrintable(discimage::difference(sub, expected)));
}

void TestReader::abortEndsTheReadWithAnError()
{
    // The abort is asked for by the progress report of the reading thread itself, so it lands at
    // the same sector however fast the machine reads.
    const discimage::Disc disc = discimage::write(tltest::freshDir("abort"), "disc", {{600, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    CdParanoia* reader = CdParanoia::m_pThisInstance;
    int reports = 0;
    connect(reader, &CdParanoia::processingTrack, this, [reader, &reports](float f, int) {
        ++reports;
        if (f > 0.2f)
            reader->requestAbort();
    });
    QByteArray audio;
    QString error;
    const bool ok = reader->getTrackData(0, audio, nullptr, &error);
    disconnect(reader, nullptr, this, nullptr);
    // An aborted read is not a finished track: it fails and says why.
    QVERIFY2(!ok, qPrintable(QString("the aborted read reported success with %1 sectors").arg(audio.size() / 2352.0)));
    QVERIFY2(error.contains("cancelled"), qPrintable("error text: " + error));
    // It stopped soon after the report above 0.2 (within 3 % plus a block of the library).
    QVERIFY2(reports > 0 && reports < 20, qPrintable(QString("%1 progress reports").arg(reports)));
    // The next read starts afresh.
    QByteArray again;
    QVERIFY2(reader->getTrackData(0, again, nullptr, &error), qPrintable("the read after the aborted one: " + error));
    QCOMPARE(again.size(), 600 * 2352);
    QVERIFY2(again == disc.bin, qPrintable(discimage::difference(again, disc.bin)));
}

namespace {

// Joins a reading thread when a check fails before the test joins it: the reading is asked to
// stop and any held read let go, so the test ends instead of terminating the process.
struct JoinOnExit
{
    std::thread& thread;
    DiscReads& reads;
    ~JoinOnExit()
    {
        if (!thread.joinable())
            return;
        reads.release();
        CdParanoia::m_pThisInstance->requestAbort();
        thread.join();
    }
};

} // namespace

void TestReader::unreadableSectorEndsTheRead_data()
{
    // A sector that cannot be read ends the read with an error that names it, after a bounded
    // number of tries, with no abort: a damaged disc (every drive read reaching sector 600
    // fails), and a disc image whose CUE sheet gives the first track no INDEX 01, so that the
    // track starts at sector -150, before the disc.
    QTest::addColumn<bool>("noIndex");
    QTest::addColumn<int>("failFrom");
    QTest::addColumn<int>("lowest");
    QTest::addColumn<int>("highest");
    QTest::newRow("damaged sector") << false << 600 << 600 - 8 << 600; // the drive reads 8 at a time
    QTest::newRow("track before the disc") << true << -1 << -150 << -150;
}

void TestReader::unreadableSectorEndsTheRead()
{
    QFETCH(bool, noIndex);
    QFETCH(int, failFrom);
    QFETCH(int, lowest);
    QFETCH(int, highest);
    const QString dir = tltest::freshDir("badsector");
    const discimage::Disc disc = discimage::write(dir, "disc", {{3000, true, false}, {300, true, false}});
    if (noIndex) {
        QFile cue(disc.cuePath);
        QVERIFY2(cue.open(QIODevice::ReadOnly), qPrintable(cue.errorString()));
        QString text = QString::fromUtf8(cue.readAll());
        cue.close();
        const QString index = "    INDEX 01 00:00:00\n";
        QVERIFY2(text.contains(index), qPrintable(text));
        text.remove(index);
        QVERIFY2(cue.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(cue.errorString()));
        QCOMPARE(cue.write(text.toUtf8()), qint64(text.toUtf8().size()));
        cue.close();
    }
    CdDiscSource::setSource(disc.cuePath.toStdString());
    CdParanoia* reader = CdParanoia::m_pThisInstance;
    DiscReads reads;
    reads.failFrom(failFrom);
    QByteArray audio;
    QString error;
    std::atomic<bool> done {false};
    bool result = true;
    std::thread reading([&] {
        result = reader->getTrackData(0, audio, nullptr, &error);
        done = true;
    });
    JoinOnExit joiner {reading, reads};
    // The upper bound only keeps a read that never ends from hanging the test.
    QTRY_VERIFY2_WITH_TIMEOUT(done.load(), qPrintable("the read did not end: " + reads.describe()), 120000);
    reading.join();
    QVERIFY2(!result, qPrintable(QString("the read reported success with %1 sectors").arg(audio.size() / 2352)));
    // The drive was asked for the bad place a bounded number of times.
    int tries = 0;
    for (const DiscReads::Read& r : reads.reads())
        tries += r.first >= lowest && r.first <= highest ? 1 : 0;
    QVERIFY2(tries >= 1 && tries <= CdSubcodeCapture::kMaxFailedReads + 1,
        qPrintable(QString("%1 drive reads from sector %2 to %3, expected 1 to %4: %5")
                       .arg(tries)
                       .arg(lowest)
                       .arg(highest)
                       .arg(CdSubcodeCapture::kMaxFailedReads + 1)
                       .arg(reads.describe())));
    const QRegularExpressionMatch m = QRegularExpression("sector (-?\\d+)").match(error);
    QVERIFY2(m.hasMatch(), qPrintable("the error names no sector: " + error));
    const int sector = m.captured(1).toInt();
    QVERIFY2(sector >= lowest && sector <= highest,
        qPrintable(QString("the error names sector %1, expected %2 to %3: %4").arg(sector).arg(lowest).arg(highest).arg(error)));
    // The reader is not left broken: the second track reads whole.
    reads.failFrom(-1);
    QByteArray second;
    QVERIFY2(reader->getTrackData(1, second, nullptr, &error), qPrintable(error));
    QCOMPARE(second.size(), 300 * 2352);
}

void TestReader::overlappingReadsWaitForEachOther()
{
    // A CD-track import and a rip job reading at once: the second waits for the first. The first
    // is held in the middle of its track while the second starts, so the two are under way
    // together; no drive read of the second may come before the first has ended.
    const discimage::Disc disc
        = discimage::write(tltest::freshDir("overlap"), "disc", {{400, true, true}, {300, true, true}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    CdParanoia* reader = CdParanoia::m_pThisInstance;
    DiscReads reads;
    reads.holdFrom(200);
    QByteArray audio[2];
    QByteArray sub[2];
    bool ok[2] = {false, false};
    std::thread first([&] { ok[0] = reader->getTrackData(0, audio[0], &sub[0]); });
    JoinOnExit joinFirst {first, reads};
    QVERIFY2(reads.waitUntilHeld(120000), qPrintable(reads.describe()));
    std::thread second([&] { ok[1] = reader->getTrackData(1, audio[1], &sub[1]); });
    JoinOnExit joinSecond {second, reads};
    const std::thread::id firstId = first.get_id();
    const std::thread::id secondId = second.get_id();
    reads.release();
    first.join();
    second.join();
    QVERIFY2(ok[0] && ok[1], qPrintable(QString("first read %1, second read %2").arg(ok[0]).arg(ok[1])));
    QVERIFY2(
        audio[0] == disc.bin.left(400 * 2352), qPrintable(discimage::difference(audio[0], disc.bin.left(400 * 2352))));
    const QByteArray expectedSecond = disc.bin.mid(400 * 2352, 300 * 2352);
    QVERIFY2(audio[1] == expectedSecond, qPrintable(discimage::difference(audio[1], expectedSecond)));
    QCOMPARE(sub[0].size(), 400 * 96);
    QCOMPARE(sub[1].size(), 300 * 96);
    QCOMPARE(reads.mostAtOnce(), 1);
    const std::vector<DiscReads::Read> all = reads.reads();
    int lastOfFirst = -1;
    int firstOfSecond = -1;
    for (int i = 0; i < static_cast<int>(all.size()); ++i) {
        if (all[static_cast<size_t>(i)].thread == firstId)
            lastOfFirst = i;
        else if (all[static_cast<size_t>(i)].thread == secondId && firstOfSecond < 0)
            firstOfSecond = i;
    }
    QVERIFY2(lastOfFirst >= 0 && firstOfSecond >= 0, qPrintable(reads.describe()));
    QVERIFY2(lastOfFirst < firstOfSecond,
        qPrintable(QString("drive read %1 of the second reading came before read %2 of the first")
                       .arg(firstOfSecond)
                       .arg(lastOfFirst)));
}

void TestReader::captureTableBounds()
{
    uint8_t* table = init_subcodes(100, 109);
    QVERIFY2(table, "no capture table");
    QCOMPARE(get_subcode(99), static_cast<const uint8_t*>(nullptr));
    QCOMPARE(get_subcode(100), static_cast<const uint8_t*>(table));
    QCOMPARE(get_subcode(109), static_cast<const uint8_t*>(table + 9 * 96));
    QCOMPARE(get_subcode(110), static_cast<const uint8_t*>(nullptr));
    release_subcodes();
    QCOMPARE(get_subcode(100), static_cast<const uint8_t*>(nullptr));
}

void TestReader::sourcePresence()
{
    const QString dir = tltest::freshDir("presence");
    CdParanoia* reader = CdParanoia::m_pThisInstance;
    CdDiscSource::setSource((dir + "/missing.cue").toStdString());
    QCOMPARE(reader->isDiskInside(), -1);
    QCOMPARE(reader->getVolumePath(), QString());
    QCOMPARE(reader->getAudioTracks(), QStringList());
    QByteArray audio;
    QCOMPARE(reader->getTrackData(0, audio, nullptr), false);
    const discimage::Disc disc = discimage::write(dir, "disc", {{100, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    QCOMPARE(reader->isDiskInside(), 1);
    QCOMPARE(reader->getAvailableDevices(), QStringList {"DVD"});
    QCOMPARE(reader->getVolumePath(), QString());             // an audio disc is not mounted
    QCOMPARE(reader->getTrackData(1, audio, nullptr), false); // no second track
    // A folder stands for a mounted disc.
    CdDiscSource::setSource(dir.toStdString());
    QCOMPARE(reader->isDiskInside(), 1);
    QCOMPARE(reader->getVolumePath(), dir);
}

void TestReader::mountTableEntry()
{
    const std::string table = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                              "40 22 11:0 / /media/user/Audio\\040CD ro,nosuid - iso9660 /dev/sr0 ro\n";
    QCOMPARE(CdDiscSource::mountPointIn(table, 11, 0), std::string("/media/user/Audio CD"));
    QCOMPARE(CdDiscSource::mountPointIn(table, 11, 1), std::string());
}

void TestReader::selfTest_data()
{
    QTest::addColumn<QList<discimage::Track>>("tracks"); // empty: no drive and no image
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    QTest::newRow("three audio tracks") << QList<discimage::Track> {{75, true, false}, {60, true, false},
        {90, true, true}} << 0 << QString();
    QTest::newRow("two audio tracks") << QList<discimage::Track> {{75, true, false}, {60, true, false}} << 77
                                      << "Unable to identify audio CD disc.";
    QTest::newRow("no drive") << QList<discimage::Track>() << 77
                              << "Unable find or access a CD-ROM drive with an audio CD in it.";
}

// The self-test writes the third audio track as a WAV and its subchannel beside it, or says why
// it cannot and gives the skip code.
void TestReader::selfTest()
{
    QFETCH(QList<discimage::Track>, tracks);
    QFETCH(int, code);
    QFETCH(QString, said);
    const QString dir = tltest::freshDir("selftest");
    discimage::Disc disc;
    if (!tracks.isEmpty()) {
        disc = discimage::write(dir, "disc", tracks);
        CdDiscSource::setSource(disc.cuePath.toStdString());
    } else {
        CdDiscSource::setSource(dir.toStdString() + "/none.cue");
    }
    // What it prints goes to the process's standard output: catch it through a pipe.
    std::fflush(stdout);
    int fds[2];
    QVERIFY(::pipe(fds) == 0);
    const int saved = ::dup(1);
    ::dup2(fds[1], 1);
    const int result = test_paranoia(dir);
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(fds[1]);
    QByteArray printed;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        printed.append(buf, int(n));
    ::close(fds[0]);
    QCOMPARE(result, code);
    if (!said.isEmpty())
        QVERIFY2(printed.contains(said.toUtf8()), printed.constData());
    if (code != 0) {
        QVERIFY(!QFile::exists(dir + "/track1.wav"));
        return;
    }
    const int first = disc.firstSector.at(2), sectors = tracks.at(2).sectors;
    QFile wav(dir + "/track1.wav"), sub(dir + "/track1s.sub");
    QVERIFY(wav.open(QIODevice::ReadOnly) && sub.open(QIODevice::ReadOnly));
    const QByteArray w = wav.readAll();
    QCOMPARE(w.size(), 44 + sectors * 2352);
    QCOMPARE(w.left(4), QByteArray("RIFF"));
    QCOMPARE(qFromLittleEndian<quint32>(w.constData() + 40), quint32(sectors * 2352));
    QCOMPARE(qFromLittleEndian<quint16>(w.constData() + 22), quint16(2));
    QCOMPARE(qFromLittleEndian<quint32>(w.constData() + 24), quint32(44100));
    QVERIFY2(w.mid(44) == disc.bin.mid(first * 2352, sectors * 2352), "the WAV does not hold the third track");
    QByteArray expectedSub = disc.sub.mid(first * 96, sectors * 96);
    for (char& c : expectedSub)
        c = static_cast<char>(c & 0x3F);
    QCOMPARE(sub.readAll(), expectedSub);
}

TL_QTEST_CORE_MAIN(TestReader)
#include "tst_reader.moc"

namespace {

bool writeText(const QString& path, const QByteArray& text, qint64 growTo = -1)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    f.close();
    // A sparse end: the size is declared, no data is written.
    return growTo < 0 || QFile::resize(path, growTo);
}

} // namespace

void TestReader::oversizedImagesAreRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("1 GiB line in a sheet") << "huge line" << "is larger than 1 MiB";
    QTest::newRow("long line in a small sheet") << "long line" << "has a line longer than 4095 bytes";
    QTest::newRow("a million tracks") << "million tracks" << "is larger than 1 MiB";
    QTest::newRow("more tracks than a CD holds") << "120 tracks" << "lists more than 99 tracks";
    QTest::newRow("cdrdao sheet with 120 tracks") << "120 toc tracks" << "lists more than 99 tracks";
    QTest::newRow("sparse BIN of 8 GiB") << "huge bin" << "more than the 450150 a CD holds";
    QTest::newRow("NRG chunk table of 2 GiB") << "huge nrg" << "declares a chunk table of 2147483648 bytes";
}

// A disc image whose sheet, chunk table or declared size is beyond what a CD holds is refused
// before anything of it is taken into memory, with a message naming the file; the read of a
// track says the same.
void TestReader::oversizedImagesAreRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const QString dir = tltest::freshDir("oversized");
    QString image = dir + "/disc.cue";
    const QByteArray head = "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    QVERIFY(writeText(dir + "/disc.bin", QByteArray(2352 * 75, '\0')));
    if (kind == "huge line") {
        QVERIFY(writeText(image, head + "REM ", qint64(1) << 30));
    } else if (kind == "long line") {
        QVERIFY(writeText(image, head + "REM " + QByteArray(8000, 'x') + "\n"));
    } else if (kind == "million tracks" || kind == "120 tracks") {
        QByteArray sheet = "FILE \"disc.bin\" BINARY\n";
        const int tracks = kind == "120 tracks" ? 120 : 1000000;
        for (int t = 1; t <= tracks; ++t)
            sheet += "  TRACK " + QByteArray::number(t) + " AUDIO\n    INDEX 01 00:00:" + QByteArray::number(t % 75)
                + "\n";
        QVERIFY(writeText(image, sheet));
    } else if (kind == "120 toc tracks") {
        image = dir + "/disc.toc";
        QByteArray sheet = "CD_DA\n";
        for (int t = 1; t <= 120; ++t)
            sheet += "TRACK AUDIO\nFILE \"disc.bin\" 0 00:00:01\n";
        QVERIFY(writeText(image, sheet));
    } else if (kind == "huge bin") {
        QVERIFY(writeText(image, head));
        QVERIFY(QFile::resize(dir + "/disc.bin", qint64(8) << 30));
    } else if (kind == "huge nrg") {
        image = dir + "/disc.nrg";
        const qint64 size = qint64(2) << 30;
        QVERIFY(writeText(image, QByteArray(), size - 12));
        QFile f(image);
        QVERIFY(f.open(QIODevice::Append));
        QVERIFY(f.write(QByteArray("NER5") + QByteArray(8, '\0')) == 12); // the chunk table at offset 0
    }
    CdDiscSource::setSource(image.toStdString());
    CdIo_t* cdio = CdDiscSource::open();
    if (cdio)
        cdio_destroy(cdio);
    QVERIFY2(!cdio, "the image was opened");
    const QString problem = QString::fromStdString(CdDiscSource::openProblem());
    QVERIFY2(problem.contains(image) && problem.contains(message), qPrintable(problem));
    QByteArray audio;
    QString why;
    QVERIFY(!CdParanoia::m_pThisInstance->getTrackData(0, audio, nullptr, &why));
    QCOMPARE(why, problem);
}

namespace {

using discimage::bigEndian32;
using discimage::bigEndian64;
using discimage::nrgChunk;

// One entry of an older track list: data offset, length in bytes, mode, first sector, reserved.
QByteArray etnf(quint32 offset, quint32 length, quint32 mode, quint32 first)
{
    return bigEndian32(offset) + bigEndian32(length) + bigEndian32(mode) + bigEndian32(first) + bigEndian32(0);
}

// One entry of a newer track list: the same in 64 bits where they are.
QByteArray etn2(quint64 offset, quint64 length, quint32 mode, quint32 first)
{
    return bigEndian64(offset) + bigEndian64(length) + bigEndian32(mode) + bigEndian32(first) + bigEndian64(0);
}

// One entry of a cue list: kind, track, address form and control, reserved, sector.
QByteArray cuex(quint8 track, quint8 form, qint32 lsn)
{
    QByteArray out(4, '\0');
    out[0] = 0x01;
    out[1] = char(track);
    out[2] = char(form);
    return out + bigEndian32(quint32(lsn));
}

} // namespace

void TestReader::nrgChunkTables_data()
{
    // The image holds 75 audio sectors; the table follows them.
    const quint32 audio = 75 * 2352;
    const QByteArray track = nrgChunk("ETN2", etn2(0, audio, 7, 0));
    const QByteArray tail = nrgChunk("SINF", bigEndian32(1)) + nrgChunk("END!", QByteArray());
    QByteArray hundred;
    for (quint32 t = 0; t < 100; ++t)
        hundred += etn2(0, 2352, 7, 0);

    QTest::addColumn<QByteArray>("chunks");
    QTest::addColumn<bool>("olderFooter");
    QTest::addColumn<QString>("message"); // empty: the image opens with one audio track of 75 sectors
    QTest::newRow("one audio track") << track + nrgChunk("MTYP", bigEndian32(1)) + tail << false << "";
    QTest::newRow("one audio track, older form")
        << nrgChunk("ETNF", etnf(0, audio, 7, 0)) + tail << true << "";
    // Each of these stops libcdio 2.1 with a failed assertion, or has it read or write beyond
    // what it holds.
    QTest::newRow("track not in whole sectors") << nrgChunk("ETNF", etnf(0, 1000, 7, 0)) + tail << true
                                                << "a track whose size is not in whole sectors";
    QTest::newRow("offset and sector disagree") << nrgChunk("ETNF", etnf(2352, audio, 7, 0)) + tail << true
                                                << "a track whose size is not in whole sectors";
    QTest::newRow("two track lists") << track + track + tail << false << "a second track list";
    QTest::newRow("session chunk of 8 bytes") << track + nrgChunk("SINF", bigEndian64(1)) + tail << false
                                              << "a SINF chunk of 8 bytes";
    QTest::newRow("media type chunk of 2 bytes") << track + nrgChunk("MTYP", QByteArray(2, '\1')) + tail << false
                                                 << "a MTYP chunk of 2 bytes";
    QTest::newRow("CD-Text of 20 bytes") << track + nrgChunk("CDTX", QByteArray(20, 'x')) + tail << false
                                         << "CD-Text of 20 bytes";
    QTest::newRow("cue list not from the lead-in")
        << nrgChunk("CUEX", cuex(0, 0, 0) + cuex(1, 0, 0) + cuex(1, 0, 0) + cuex(0xAA, 0, 75)) + tail << false
        << "a cue list it cannot read";
    QTest::newRow("cue list of 12 bytes") << nrgChunk("CUEX", QByteArray(12, '\0')) + tail << false
                                          << "a cue list of 12 bytes";
    QTest::newRow("chunk longer than the table")
        << track + QByteArray("SINF") + bigEndian32(5000) + tail << false << "the chunk SINF runs past its end";
    QTest::newRow("disc-at-once chunk without its tracks") << track + nrgChunk("DAOX", QByteArray(22, '\0')) + tail
                                                           << false << "too short for its tracks";
    QTest::newRow("no track") << tail << false << "lists no track";
    QTest::newRow("100 tracks") << nrgChunk("ETN2", hundred) + tail << false << "lists more than 99 tracks";
}

// An NRG image's chunk table is walked as libcdio walks it before libcdio is let near it: one it
// cannot read without stopping the process or leaving its tables is refused with the reason,
// naming the file, and the process lives on.
void TestReader::nrgChunkTables()
{
    QFETCH(QByteArray, chunks);
    QFETCH(bool, olderFooter);
    QFETCH(QString, message);
    const QString image = discimage::writeNrgTable(tltest::freshDir("nrg"), "disc", 75, chunks, olderFooter);
    QVERIFY(!image.isEmpty());
    CdDiscSource::setSource(image.toStdString());
    CdIo_t* cdio = CdDiscSource::open();
    const QString problem = QString::fromStdString(CdDiscSource::openProblem());
    if (message.isEmpty()) {
        QVERIFY2(cdio, qPrintable(problem));
        const std::vector<CdDiscSource::AudioTrack> tracks = CdDiscSource::audioTracks(cdio);
        cdio_destroy(cdio);
        QCOMPARE(int(tracks.size()), 1);
        QCOMPARE(tracks.front().last - tracks.front().first + 1, 75);
        QByteArray audio;
        QString why;
        QVERIFY2(CdParanoia::m_pThisInstance->getTrackData(0, audio, nullptr, &why), qPrintable(why));
        QCOMPARE(audio.size(), 75 * 2352);
        QCOMPARE(audio.left(2352), discimage::sectorAudio(0, 0));
        return;
    }
    if (cdio)
        cdio_destroy(cdio);
    QVERIFY2(!cdio, "the image was opened");
    QVERIFY2(problem.contains(image + ' ') && problem.contains(message), qPrintable(problem));
    QByteArray audio;
    QString why;
    QVERIFY(!CdParanoia::m_pThisInstance->getTrackData(0, audio, nullptr, &why));
    QCOMPARE(why, problem);
}
