// The CD reader over disc images: track table, whole-track reads with their subchannel, abort,
// the capture table's bounds, and the disc source's presence and mount-point answers.
#include "discimage.h"
#include "testenv.h"

#include "platform/cd/cddiscsource.h"
#include "platform/cd/cdsubcodecapture.h"
#include "rip/cdparanoia.h"

#include <QtTest>

#include <atomic>
#include <thread>

class TestReader : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { CdDiscSource::setSource(std::string()); }

    void trackTable_data();
    void trackTable();
    void wholeTrackWithSubchannel();
    void abortKeepsThePartRead();
    void abortEndsAReadThatKeepsFailing();
    void overlappingReadsWaitForEachOther();
    void captureTableBounds();
    void sourcePresence();
    void mountTableEntry();
};

void TestReader::trackTable_data()
{
    QTest::addColumn<QList<discimage::Track>>("tracks");
    QTest::addColumn<QStringList>("expected");
    // 4500 sectors are one minute, 75 one second.
    QTest::newRow("three audio tracks")
        << QList<discimage::Track>{{4500 + 75 * 7, true, false}, {150, true, false}, {80, true, false}}
        << QStringList{"Track1~1:07", "Track2~0:02", "Track3~0:01"};
    // A data track first: only audio tracks are listed, under their own numbers.
    QTest::newRow("data track first")
        << QList<discimage::Track>{{300, false, false}, {225, true, false}}
        << QStringList{"Track2~0:03"};
}

void TestReader::trackTable()
{
    QFETCH(QList<discimage::Track>, tracks);
    QFETCH(QStringList, expected);
    const discimage::Disc disc = discimage::write(tltest::freshDir("table"), "disc", tracks);
    CdDiscSource::setSource(disc.cuePath.toStdString());
    CdParanoia* reader = CdParanoia::m_pThisInstance;
    QVERIFY(reader);
    QCOMPARE(reader->getAudioTracks(), expected);
    QCOMPARE(reader->isAudioCDDA(), true);
}

void TestReader::wholeTrackWithSubchannel()
{
    const discimage::Disc disc =
        discimage::write(tltest::freshDir("whole"), "disc", {{120, true, false}, {200, true, true}, {90, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    CdParanoia* reader = CdParanoia::m_pThisInstance;
    QList<float> progress;
    connect(reader, &CdParanoia::processingTrack, this, [&](float f, int idx) {
        QCOMPARE(idx, 1);
        progress << f;
    });
    QByteArray audio;
    QByteArray sub;
    QVERIFY(reader->getTrackData(1, audio, &sub));
    disconnect(reader, nullptr, this, nullptr);
    // First and last sector included, audio exactly as on the disc.
    QCOMPARE(audio.size(), 200 * 2352);
    QVERIFY(audio == disc.bin.mid(120 * 2352, 200 * 2352));
    QCOMPARE(sub.size(), 200 * 96);
    // Only the R-W bits stay: the sidecar carries P and Q set on every byte of this track.
    const QByteArray raw = disc.sub.mid(120 * 96, 200 * 96);
    for (int i = 0; i < sub.size(); ++i) {
        QVERIFY(static_cast<uchar>(sub.at(i)) < 0x40);
        QCOMPARE(static_cast<uchar>(sub.at(i)), static_cast<uchar>(raw.at(i) & 0x3F));
    }
    // About every 3 %, never for the first sector, rising to the end.
    QVERIFY(progress.size() >= 25 && progress.size() <= 40);
    QVERIFY(progress.first() > 0.03f);
    QVERIFY(progress.last() > 0.96f);
    // No reading stays open.
    QVERIFY(reader->nextSector().isEmpty());
}

void TestReader::abortKeepsThePartRead()
{
    const discimage::Disc disc = discimage::write(tltest::freshDir("abort"), "disc", {{600, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    CdParanoia* reader = CdParanoia::m_pThisInstance;
    connect(reader, &CdParanoia::processingTrack, this, [reader](float f, int) {
        if (f > 0.2f)
            reader->requestAbort();
    });
    QByteArray audio;
    QVERIFY(reader->getTrackData(0, audio, nullptr));
    disconnect(reader, nullptr, this, nullptr);
    QVERIFY(audio.size() > 0);
    QVERIFY(audio.size() < 600 * 2352 / 2);
    QCOMPARE(audio.size() % 2352, 0);
    QVERIFY(audio == disc.bin.left(audio.size()));
    // The next read starts afresh.
    QByteArray again;
    QVERIFY(reader->getTrackData(0, again, nullptr));
    QCOMPARE(again.size(), 600 * 2352);
}

void TestReader::abortEndsAReadThatKeepsFailing()
{
    // The disc fails under the reader: once the read is under way every drive read fails, and a
    // read that neither verifies nor skips would try again for ever.
    const QString dir = tltest::freshDir("badsector");
    const discimage::Disc disc = discimage::write(dir, "disc", {{3000, true, false}, {300, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    CdParanoia* reader = CdParanoia::m_pThisInstance;
    std::atomic<bool> cut{false};
    connect(
        reader, &CdParanoia::processingTrack, this,
        [dir, &cut](float, int) {
            QFile(dir + "/disc.bin").resize(0);
            cut = true;
        },
        Qt::DirectConnection);
    QByteArray audio;
    std::atomic<bool> done{false};
    bool result = false;
    std::thread reading([&] {
        result = reader->getTrackData(0, audio, nullptr);
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(cut.load(), 30000);
    QTest::qWait(1000);
    const bool stuck = !done;
    reader->requestAbort();
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
    reading.join();
    disconnect(reader, nullptr, this, nullptr);
    QVERIFY(stuck);
    QVERIFY(result);
    QVERIFY(audio.size() < 3000 * 2352);
    QCOMPARE(audio.size() % 2352, 0);
    QVERIFY(audio.size() >= 50 * 2352);
    QVERIFY(audio.left(50 * 2352) == disc.bin.left(50 * 2352)); // read before the disc failed
}

void TestReader::overlappingReadsWaitForEachOther()
{
    // A CD-track import and a rip job reading at once: the second waits for the first.
    const discimage::Disc disc =
        discimage::write(tltest::freshDir("overlap"), "disc", {{400, true, true}, {300, true, true}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    CdParanoia* reader = CdParanoia::m_pThisInstance;
    QByteArray audio[2];
    QByteArray sub[2];
    bool ok[2] = {false, false};
    std::thread first([&] { ok[0] = reader->getTrackData(0, audio[0], &sub[0]); });
    std::thread second([&] { ok[1] = reader->getTrackData(1, audio[1], &sub[1]); });
    first.join();
    second.join();
    QVERIFY(ok[0] && ok[1]);
    QVERIFY(audio[0] == disc.bin.left(400 * 2352));
    QVERIFY(audio[1] == disc.bin.mid(400 * 2352, 300 * 2352));
    QCOMPARE(sub[1].size(), 300 * 96);
}

void TestReader::captureTableBounds()
{
    uint8_t* table = init_subcodes(100, 109);
    QVERIFY(table);
    QVERIFY(!get_subcode(99));
    QCOMPARE(get_subcode(100), static_cast<const uint8_t*>(table));
    QCOMPARE(get_subcode(109), static_cast<const uint8_t*>(table + 9 * 96));
    QVERIFY(!get_subcode(110));
    release_subcodes();
    QVERIFY(!get_subcode(100));
}

void TestReader::sourcePresence()
{
    const QString dir = tltest::freshDir("presence");
    CdParanoia* reader = CdParanoia::m_pThisInstance;
    CdDiscSource::setSource((dir + "/missing.cue").toStdString());
    QCOMPARE(reader->isDiskInside(), -1);
    QVERIFY(reader->getVolumePath().isEmpty());
    QVERIFY(reader->getAudioTracks().isEmpty());
    QByteArray audio;
    QVERIFY(!reader->getTrackData(0, audio, nullptr));
    const discimage::Disc disc = discimage::write(dir, "disc", {{100, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    QCOMPARE(reader->isDiskInside(), 1);
    QCOMPARE(reader->getAvailableDevices(), QStringList{"DVD"});
    QVERIFY(reader->getVolumePath().isEmpty()); // an audio disc is not mounted
    QVERIFY(!reader->getTrackData(1, audio, nullptr)); // no second track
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

TL_QTEST_CORE_MAIN(TestReader)
#include "tst_reader.moc"
