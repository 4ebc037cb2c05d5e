// SPDX-License-Identifier: GPL-3.0-or-later
// CD+G time rescaling: packet arithmetic at the export's time factors, the file-level rules
// (which CD+G file belongs to a song, exporting over the song's own graphics, zip sources).
#include "testenv.h"

#include "export/exportformatbuilderworker.h"

#include <JlCompress.h>

#include <QFile>

namespace {

constexpr int kPacket = 24;

// n packets; packet k is non-empty (first byte 9, second the low byte of k) when nonEmpty(k).
QByteArray packets(int n, const std::function<bool(int)>& nonEmpty, int tail = 0)
{
    QByteArray data(n * kPacket + tail, '\0');
    for (int k = 0; k < n; ++k)
        if (nonEmpty(k)) {
            data[k * kPacket] = 9;
            data[k * kPacket + 1] = char(k & 0xFF);
            data[k * kPacket + 2] = char((k >> 8) & 0xFF);
        }
    for (int i = 0; i < tail; ++i)
        data[n * kPacket + i] = char(0x40 + i);
    return data;
}

QList<QByteArray> nonEmptyPackets(const QByteArray& data)
{
    QList<QByteArray> out;
    const QByteArray empty(kPacket, '\0');
    for (int k = 0; k + kPacket <= data.size(); k += kPacket)
        if (data.mid(k, kPacket) != empty)
            out << data.mid(k, kPacket);
    return out;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestExportCdg : public QObject
{
    Q_OBJECT

private slots:
    void packetCounts_data()
    {
        QTest::addColumn<int>("packets");
        QTest::addColumn<int>("every"); // every n-th packet non-empty (0: none, 1: all)
        QTest::addColumn<float>("factor");
        QTest::addColumn<int>("expected");
        // Tempo 80 % (factor 1.25): one empty packet after every fourth source packet.
        QTest::newRow("80% 100") << 100 << 10 << 1.25f << 124;
        QTest::newRow("80% 3000") << 3000 << 10 << 1.25f << 3749;
        // Tempo 125 % (factor 0.8): every fifth position drops one packet.
        QTest::newRow("125% 3000") << 3000 << 10 << 0.8f << 2401;
        QTest::newRow("50% doubles") << 40 << 1 << 2.0f << 79;
        QTest::newRow("200% halves") << 40 << 0 << 0.5f << 21;
        QTest::newRow("shorten no empty") << 40 << 1 << 0.5f << 21;
        QTest::newRow("lengthen beyond twice") << 10 << 1 << 3.0f << 29;
    }

    void packetCounts()
    {
        QFETCH(int, packets);
        QFETCH(int, every);
        QFETCH(float, factor);
        QFETCH(int, expected);
        const QByteArray source = ::packets(packets, [every](int k) { return every > 0 && k % every == 0; });
        const QByteArray scaled = ExportFormatBuilderWorker::scaleCdgData(source, factor);
        QCOMPARE(scaled.size(), expected * kPacket);
        if (every > 1)
            // Dropping prefers empty packets, inserting adds only empty ones: the pictures survive in order.
            QCOMPARE(nonEmptyPackets(scaled), nonEmptyPackets(source));
    }

    void dropPositions()
    {
        // All empty at factor 0.5: the packets at 2, 4, 6 ... are dropped; marked copies show which.
        QByteArray marked = packets(20, [](int) { return false; });
        // No empty packet at all: the dropping point drops its own packet.
        QByteArray full = packets(20, [](int) { return true; });
        const QByteArray shortFull = ExportFormatBuilderWorker::scaleCdgData(full, 0.5f);
        QCOMPARE(shortFull.size(), 11 * kPacket);
        QList<int> kept;
        for (int i = 0; i < shortFull.size(); i += kPacket)
            kept << (uchar(shortFull[i + 1]) | (uchar(shortFull[i + 2]) << 8));
        QCOMPARE(kept, (QList<int> {0, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19}));
        QCOMPARE(ExportFormatBuilderWorker::scaleCdgData(marked, 0.5f).size(), 11 * kPacket);

        // Empty packets only behind the first dropping points: the search never looks ahead.
        const QByteArray late = packets(8, [](int k) { return k < 6; });
        const QByteArray s = ExportFormatBuilderWorker::scaleCdgData(late, 0.5f);
        QList<int> keptLate;
        for (int i = 0; i < s.size(); i += kPacket)
            keptLate << (s[i] ? (uchar(s[i + 1])) : -1);
        QCOMPARE(keptLate, (QList<int> {0, 1, 3, 5, -1}));

        // Lengthening by 2: an empty packet after every packet from the second on.
        const QByteArray l = ExportFormatBuilderWorker::scaleCdgData(packets(4, [](int) { return true; }), 2.0f);
        QList<int> layout;
        for (int i = 0; i < l.size(); i += kPacket)
            layout << (l[i] ? int(uchar(l[i + 1])) : -1);
        QCOMPARE(layout, (QList<int> {0, 1, -1, 2, -1, 3, -1}));
    }

    void copyAndShortFiles()
    {
        // Factor 1 copies byte for byte, partial tail included; other factors keep whole packets.
        const QByteArray withTail = packets(
            7, [](int k) { return k % 2; }, 5);
        QCOMPARE(ExportFormatBuilderWorker::scaleCdgData(withTail, 1.0f), withTail);
        QCOMPARE(ExportFormatBuilderWorker::scaleCdgData(withTail, 2.0f).size() % kPacket, 0);
        QVERIFY(ExportFormatBuilderWorker::scaleCdgData(QByteArray(10, '\1'), 0.5f).isEmpty());
        QVERIFY(ExportFormatBuilderWorker::scaleCdgData(QByteArray(10, '\1'), 2.0f).isEmpty());
    }

    // The size of a rescaled file is known before it is made: never less than it comes out,
    // and when lengthening (where the size grows) at most a packet or two more.
    void scaledSizeBound_data()
    {
        QTest::addColumn<float>("factor");
        for (float f : {0.5f, 0.8f, 1.0f, 1.05f, 1.25f, 2.0f, 2.5f, 10.0f})
            QTest::newRow(qPrintable(QString::number(double(f)))) << f;
    }

    void scaledSizeBound()
    {
        QFETCH(float, factor);
        for (int n : {1, 7, 1000, 4321}) {
            const QByteArray source = packets(n, [](int k) { return k % 4 == 0; });
            const qint64 made = ExportFormatBuilderWorker::scaleCdgData(source, factor).size();
            const qint64 bound = ExportFormatBuilderWorker::scaledCdgBytesAtMost(source.size(), factor);
            QVERIFY2(made <= bound && (factor < 1.0f || bound - made <= 2 * kPacket),
                qPrintable(QStringLiteral("%1 packets: made %2 bytes, bound %3").arg(n).arg(made).arg(bound)));
        }
    }

    // Graphics that would come out larger than can be made are refused with the reason before
    // they are read; nothing is written.
    void tooLargeWhenSlowed_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<float>("factor");
        QTest::newRow("214.7 MB at tempo 10 %") << qint64(214700000) / kPacket * kPacket << 10.0f;
        QTest::newRow("120 MB at tempo 11 %") << qint64(120) * 1024 * 1024 << 9.0f;
    }

    void tooLargeWhenSlowed()
    {
        QFETCH(qint64, bytes);
        QFETCH(float, factor);
        const QString dir = tltest::freshDir("cdghuge");
        {
            QFile f(dir + "/Song.cdg"); // sparse: it is never read
            QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(bytes));
        }
        QVERIFY(ExportFormatBuilderWorker::scaledCdgBytesAtMost(bytes, factor)
            > ExportFormatBuilderWorker::kMaxScaledCdgBytes);
        QString why;
        QVERIFY(!ExportFormatBuilderWorker::scale_to_cdg(dir + "/Song.mp3", dir + "/out.cdg", factor, &why));
        QVERIFY2(why.contains(QStringLiteral("at this tempo would need")) && why.contains(dir + "/Song.cdg"),
            qPrintable(why));
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList {"Song.cdg"});
    }

    void cdgFileOfSource()
    {
        const QString dir = tltest::freshDir("cdgsource");
        QVERIFY(writeFile(dir + "/Song.CDG", packets(3, [](int) { return true; })));
        // A case-sensitive file system still finds "Song.CDG" beside "Song.mp3".
        QCOMPARE(ExportFormatBuilderWorker::cdgFileForSource(dir + "/Song.mp3"), dir + "/Song.CDG");
        QCOMPARE(ExportFormatBuilderWorker::cdgFileForSource(dir + "/Song.cdg"), dir + "/Song.cdg");
        QVERIFY(ExportFormatBuilderWorker::cdgFileForSource(dir + "/Song.mpg").isEmpty());
        QVERIFY(ExportFormatBuilderWorker::cdgFileForSource(dir + "/Song.zip").isEmpty());

        // No CD+G file: nothing is written and the caller learns it.
        QVERIFY(!ExportFormatBuilderWorker::scale_to_cdg(dir + "/Other.mp3", dir + "/out.cdg", 1.25f));
        QVERIFY(!QFile::exists(dir + "/out.cdg"));
    }

    void exportOverTheSongsOwnGraphics()
    {
        // Rescaling into the very file it reads must not lose the graphics half-way.
        const QString dir = tltest::freshDir("overwrite");
        const QByteArray original = packets(400, [](int k) { return k % 3 == 0; });
        for (float f : {0.8f, 1.25f, 1.0f}) {
            QVERIFY(writeFile(dir + "/Song.cdg", original));
            QVERIFY(ExportFormatBuilderWorker::scale_to_cdg(dir + "/Song.mp3", dir + "/Song.cdg", f));
            QCOMPARE(readFile(dir + "/Song.cdg"), ExportFormatBuilderWorker::scaleCdgData(original, f));
        }
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList {"Song.cdg"});
    }

    void zipSourceHasItsGraphics()
    {
        // A song opened from a karaoke zip: its CD+G entry is rescaled.
        const QString dir = tltest::freshDir("zipsource");
        const QByteArray cdg = packets(100, [](int k) { return k % 10 == 0; });
        QVERIFY(writeFile(dir + "/Song.cdg", cdg));
        QVERIFY(writeFile(dir + "/Song.mp3", QByteArray(1000, '\x55')));
        QVERIFY(JlCompress::compressFiles(dir + "/Song.zip", {dir + "/Song.mp3", dir + "/Song.cdg"}));
        QFile::remove(dir + "/Song.cdg");
        QVERIFY(ExportFormatBuilderWorker::scale_to_cdg(dir + "/Song.zip", dir + "/out.cdg", 1.25f));
        QCOMPARE(readFile(dir + "/out.cdg").size(), 124 * kPacket);
        // A zip without a CD+G entry gives no file.
        QVERIFY(JlCompress::compressFiles(dir + "/Bare.zip", {dir + "/Song.mp3"}));
        QVERIFY(!ExportFormatBuilderWorker::scale_to_cdg(dir + "/Bare.zip", dir + "/bare.cdg", 1.25f));
        QVERIFY(!QFile::exists(dir + "/bare.cdg"));
    }
};

TL_QTEST_CORE_MAIN(TestExportCdg)
#include "tst_exportcdg.moc"
