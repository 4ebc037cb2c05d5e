// SPDX-License-Identifier: GPL-3.0-or-later
// The karaoke-zip reader: the MP3 and CD+G pair comes out under the caller's names; unsafe or
// incomplete archives are refused with a text and leave no file behind.
#include "conversion/karaokezipreader.h"
#include "roadmedia.h"

#include "residentpeak.h"
#include "testenv.h"

#include <QDir>
#include <QtEndian>

#include <zlib.h>

namespace {

// One entry of an archive written byte by byte, so that its stated size and CRC can lie about
// its data.
struct RawEntry
{
    QString name;
    QByteArray data; // as stored: raw deflate data for method 8
    quint32 crc = 0;
    quint32 size = 0; // the stated uncompressed size
    quint16 method = 8;
    quint16 madeBy = 20;      // high byte: the system that made it (3: Unix)
    quint32 externalAttr = 0; // on Unix: the file's mode in the high 16 bits
};

QByteArray le16(quint16 v)
{
    QByteArray b(2, 0);
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}

// Raw deflate data of count bytes of content repeated (content itself when count is -1).
QByteArray deflateRaw(const QByteArray& content, qint64 count = -1)
{
    z_stream z {};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    if (count < 0)
        count = content.size();
    QByteArray out;
    QByteArray chunk(1 << 16, 0);
    qint64 left = count;
    int flush = Z_NO_FLUSH;
    do {
        const qint64 n = qMin<qint64>(left, content.size());
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.constData()));
        z.avail_in = uInt(n);
        left -= n;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(chunk.data());
            z.avail_out = uInt(chunk.size());
            deflate(&z, flush);
            out.append(chunk.constData(), chunk.size() - int(z.avail_out));
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

quint32 crcOf(const QByteArray& b)
{
    return quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(b.constData()), uInt(b.size())));
}

// A correct entry for content.
RawEntry entryOf(const QString& name, const QByteArray& content, quint16 method = 8)
{
    return {name, method == 8 ? deflateRaw(content) : content, crcOf(content), quint32(content.size()), method};
}

bool writeRawZip(const QString& path, const QList<RawEntry>& entries)
{
    QByteArray zip, directory;
    for (const RawEntry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        const quint32 offset = quint32(zip.size());
        const QByteArray common = le16(20) + le16(0) + le16(e.method) + le16(0) + le16(0x21) + le32(e.crc)
            + le32(quint32(e.data.size())) + le32(e.size) + le16(quint16(name.size())) + le16(0);
        zip += QByteArray("PK\3\4", 4) + common + name + e.data;
        directory += QByteArray("PK\1\2", 4) + le16(e.madeBy) + common + le16(0) + le16(0) + le16(0)
            + le32(e.externalAttr) + le32(offset) + name;
    }
    const quint32 dirOffset = quint32(zip.size());
    zip += directory;
    zip += QByteArray("PK\5\6", 4) + le16(0) + le16(0) + le16(quint16(entries.size()))
        + le16(quint16(entries.size())) + le32(quint32(directory.size())) + le32(dirOffset) + le16(0);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(zip) == zip.size() && f.flush();
}

// Song-like content that deflates with Huffman codes of its own: a flipped bit changes what
// comes out.
QByteArray songContent(int bytes)
{
    QByteArray b;
    quint32 x = 12345;
    static const char* const words[] = {"la ", "love ", "night ", "oh ", "baby ", "dance ", "heart ", "yeah "};
    while (b.size() < bytes) {
        x = x * 1103515245u + 12345u;
        b += words[(x >> 16) % 8];
    }
    b.truncate(bytes);
    return b;
}

} // namespace

class TestKaraokeZip : public QObject
{
    Q_OBJECT

private slots:
    void extractPair_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("pair") << QStringList {"Song.mp3", "Song.cdg"} << true << QString();
        QTest::newRow("pair in a folder, upper-case kinds") << QStringList {"d/a.MP3", "d/a.CDG"} << true << QString();
        QTest::newRow("a third file") << QStringList {"a.mp3", "a.cdg", "readme.txt"} << false << "does not hold";
        QTest::newRow("names differ in case") << QStringList {"A.mp3", "a.cdg"} << false << "does not hold";
        QTest::newRow("no CD+G") << QStringList {"a.mp3", "a.wav"} << false << "does not hold";
        QTest::newRow("parent folder") << QStringList {"../x.mp3", "../x.cdg"} << false << "unsafe";
        QTest::newRow("parent inside") << QStringList {"d/../../x.mp3", "d/../../x.cdg"} << false << "unsafe";
        QTest::newRow("absolute") << QStringList {"/tmp/x.mp3", "/tmp/x.cdg"} << false << "unsafe";
        QTest::newRow("backslash") << QStringList {"..\\x.mp3", "..\\x.cdg"} << false << "unsafe";
        QTest::newRow("drive letter") << QStringList {"C:x.mp3", "C:x.cdg"} << false << "unsafe";
    }

    void extractPair()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, ok);
        QFETCH(QString, errorPart);
        const QString dir = tltest::freshDir(QStringLiteral("zip/in"));
        const QString out = tltest::freshDir(QStringLiteral("zip/in/out"));
        QList<QPair<QString, QByteArray>> entries;
        for (const QString& n : names)
            entries.append({n, ("content of " + n).toUtf8()});
        const QString zipPath = dir + QStringLiteral("/k.zip");
        QVERIFY(roadmedia::makeZip(zipPath, entries));

        KaraokeZipReader reader(zipPath);
        const QString mp3 = out + QStringLiteral("/h_z.mp3"), cdg = out + QStringLiteral("/h_z.cdg");
        QCOMPARE(reader.extractPair(mp3, cdg), ok);
        if (ok) {
            QVERIFY(reader.errorText().isEmpty());
            QFile m(mp3), c(cdg);
            QVERIFY(m.open(QIODevice::ReadOnly) && c.open(QIODevice::ReadOnly));
            QCOMPARE(m.readAll(), ("content of " + names.at(0)).toUtf8());
            QCOMPARE(c.readAll(), ("content of " + names.at(1)).toUtf8());
            QCOMPARE(QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 2);
        } else {
            QVERIFY2(reader.errorText().contains(errorPart), qPrintable(reader.errorText()));
            QVERIFY(reader.errorText().contains(zipPath));
            // Nothing was written, neither beside the outputs nor where the entry names point.
            QCOMPARE(QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
            QCOMPARE(QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                QStringList({QStringLiteral("k.zip"), QStringLiteral("out")}));
            QVERIFY(!QFile::exists(QStringLiteral("/tmp/x.mp3")));
        }
    }

    // Entries come out under their own names inside the folder given; an archive with any
    // unsafe entry (a name reaching outside, a control character, a symbolic link) extracts
    // nothing at all, there or anywhere else.
    void extractFiles_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("link"); // the last entry is a symbolic link to /etc/passwd
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("pair") << QStringList {"Song.mp3", "Song.cdg"} << false << QString();
        QTest::newRow("pair in a folder, with the folder entry")
            << QStringList {"d/", "d/a.mp3", "d/a.cdg"} << false << QString();
        QTest::newRow("parent folder") << QStringList {"a.mp3", "../x.cdg"} << false << "unsafe";
        QTest::newRow("absolute") << QStringList {"a.mp3", "/tmp/x.cdg"} << false << "unsafe";
        // The message shows control characters as codes: it neither breaks nor drives a terminal.
        QTest::newRow("line feed") << QStringList {"a.mp3", "a\nb.cdg"} << false << "unsafe entry name: a\\x0Ab.cdg";
        QTest::newRow("escape sequence") << QStringList {"a.mp3", "\x1b[2Ja.cdg"} << false
                                         << "unsafe entry name: \\x1B[2Ja.cdg";
        QTest::newRow("symbolic link") << QStringList {"a.mp3", "a.cdg"} << true << "symbolic link";
        QTest::newRow("one name twice") << QStringList {"a.mp3", "a.mp3", "a.cdg"} << false
                                        << "two entries named a.mp3";
        QTest::newRow("one path twice") << QStringList {"d/a.mp3", "d//a.mp3", "d/a.cdg"} << false
                                        << "two entries named d//a.mp3";
    }

    void extractFiles()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, link);
        QFETCH(QString, errorPart);
        const QString dir = tltest::freshDir(QStringLiteral("zip/files"));
        const QString out = dir + QStringLiteral("/out");
        QList<RawEntry> entries;
        for (const QString& n : names)
            entries.append(entryOf(n, n.endsWith('/') ? QByteArray() : ("content of " + n).toUtf8(), 0));
        if (link) {
            entries.last() = entryOf(names.last(), "/etc/passwd", 0);
            entries.last().madeBy = (3 << 8) | 20;
            entries.last().externalAttr = quint32(0120777) << 16;
        }
        const QString zipPath = dir + QStringLiteral("/k.zip");
        QVERIFY(writeRawZip(zipPath, entries));

        KaraokeZipReader reader(zipPath);
        QCOMPARE(reader.getFileList(), names);
        const QStringList made = reader.extractFiles(names, out);
        if (errorPart.isEmpty()) {
            QVERIFY2(reader.errorText().isEmpty(), qPrintable(reader.errorText()));
            QCOMPARE(made.size(), names.size());
            for (int i = 0; i < names.size(); ++i) {
                QCOMPARE(QDir::cleanPath(made.at(i)), QDir::cleanPath(out + '/' + names.at(i)));
                if (!names.at(i).endsWith('/'))
                    QCOMPARE(roadmedia::fileBytes(made.at(i)), ("content of " + names.at(i)).toUtf8());
            }
            return;
        }
        QCOMPARE(made, QStringList());
        QVERIFY2(reader.errorText().contains(errorPart), qPrintable(reader.errorText()));
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/a.mp3")));
        QCOMPARE(QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System),
            QStringList {QStringLiteral("k.zip")});
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/x.cdg")));
    }

    // Entries whose data does not give exactly what the directory states, and entries too large
    // for any karaoke song: the pair is refused with the entry's name and nothing is left behind.
    void damagedEntry_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("intact") << "none" << QString();
        QTest::newRow("intact, stored") << "stored" << QString();
        QTest::newRow("byte flipped at a tenth") << "flip10" << "is damaged";
        QTest::newRow("byte flipped in the middle") << "flip50" << "is damaged";
        QTest::newRow("byte flipped near the end") << "flip90" << "is damaged";
        QTest::newRow("stored, byte flipped") << "storedFlip" << "CRC does not match";
        QTest::newRow("data ends short") << "short" << "is damaged";
        QTest::newRow("states more than it holds") << "statesMore" << "gives 200000 of its stated 200001 bytes";
        // The copy stops at the stated size, and what it got is not what was stored.
        QTest::newRow("states less than it holds") << "statesLess" << "CRC does not match";
        QTest::newRow("wrong CRC") << "crc" << "CRC does not match";
        QTest::newRow("states more than the limit") << "statesHuge" << "is too large";
        QTest::newRow("zip bomb") << "bomb" << "is too large";
    }

    void damagedEntry()
    {
        QFETCH(QString, damage);
        QFETCH(QString, errorPart);
        const QString dir = tltest::freshDir(QStringLiteral("zip/damaged"));
        const QString out = tltest::freshDir(QStringLiteral("zip/damaged/out"));
        const QByteArray music = songContent(200000);
        const QByteArray graphics = songContent(7200);
        RawEntry mp3 = entryOf(QStringLiteral("Song.mp3"), music, damage.startsWith("stored") ? 0 : 8);
        const auto flip = [&mp3](double at) {
            const int i = int(mp3.data.size() * at);
            mp3.data[i] = char(mp3.data.at(i) ^ 0x55);
        };
        if (damage == "flip10")
            flip(0.1);
        else if (damage == "flip50" || damage == "storedFlip")
            flip(0.5);
        else if (damage == "flip90")
            flip(0.9);
        else if (damage == "short")
            mp3.data = deflateRaw(music.left(music.size() / 2)); // a whole stream, of half the data
        else if (damage == "statesMore")
            mp3.size += 1;
        else if (damage == "statesLess")
            mp3.size -= 1;
        else if (damage == "crc")
            mp3.crc ^= 1;
        else if (damage == "statesHuge")
            mp3.size = quint32(KaraokeZipReader::kMaxEntryBytes + 1);
        else if (damage == "bomb") {
            // One more zero than the limit allows, deflated to a few hundred kilobytes.
            const qint64 n = KaraokeZipReader::kMaxEntryBytes + 1;
            mp3.data = deflateRaw(QByteArray(1 << 20, 0), n);
            mp3.size = quint32(n);
            mp3.crc = 0;
            QVERIFY2(mp3.data.size() < (1 << 20), qPrintable(QString::number(mp3.data.size())));
        }
        const QString zipPath = dir + QStringLiteral("/k.zip");
        QVERIFY(writeRawZip(zipPath, {mp3, entryOf(QStringLiteral("Song.cdg"), graphics)}));

        KaraokeZipReader reader(zipPath);
        const QString mp3Out = out + QStringLiteral("/h_z.mp3"), cdgOut = out + QStringLiteral("/h_z.cdg");
        const bool ok = reader.extractPair(mp3Out, cdgOut);
        if (errorPart.isEmpty()) {
            QVERIFY2(ok, qPrintable(reader.errorText()));
            QCOMPARE(roadmedia::fileBytes(mp3Out), music);
            QCOMPARE(roadmedia::fileBytes(cdgOut), graphics);
            return;
        }
        QVERIFY2(!ok, "a damaged archive was accepted");
        QVERIFY2(reader.errorText().contains(errorPart), qPrintable(reader.errorText()));
        QVERIFY2(reader.errorText().contains(QStringLiteral("Song.mp3")), qPrintable(reader.errorText()));
        QVERIFY2(reader.errorText().contains(zipPath), qPrintable(reader.errorText()));
        QCOMPARE(QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // A song is two entries; thousands of them (each found by a walk of the directory) would
    // keep the unpacking busy for hours. The archive is refused before anything is written.
    void tooManyEntries_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("at the limit") << KaraokeZipReader::kMaxEntries;
        QTest::newRow("one more") << KaraokeZipReader::kMaxEntries + 1;
    }
    void tooManyEntries()
    {
        QFETCH(int, count);
        const QString dir = tltest::freshDir(QStringLiteral("zip/many"));
        QList<RawEntry> entries {entryOf("a.mp3", "music", 0), entryOf("a.cdg", "graphics", 0)};
        for (int n = entries.size(); n < count; ++n)
            entries.append(entryOf(QStringLiteral("j/%1").arg(n), QByteArray(), 0));
        const QString zipPath = dir + QStringLiteral("/k.zip");
        QVERIFY(writeRawZip(zipPath, entries));
        KaraokeZipReader reader(zipPath);
        const QStringList names = reader.getFileList();
        if (count <= KaraokeZipReader::kMaxEntries) {
            QCOMPARE(names.size(), count);
            return;
        }
        QCOMPARE(names, QStringList());
        QVERIFY2(reader.errorText().contains(QStringLiteral("%1 holds %2 entries").arg(zipPath).arg(count)),
            qPrintable(reader.errorText()));
        QVERIFY(!reader.extractPair(dir + QStringLiteral("/a.mp3"), dir + QStringLiteral("/a.cdg")));
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList {QStringLiteral("k.zip")});
    }

    // An archive of almost the largest size read whose song states more than an entry may hold
    // is refused by its directory alone, naming the archive and the entry: its data is never
    // read, and the memory stays where it was. The archive is sparse (the song is a hole).
    void largeArchiveIsNotReadWhole()
    {
        const QString dir = tltest::freshDir(QStringLiteral("zip/large"));
        const QString zipPath = dir + QStringLiteral("/k.zip");
        const quint32 hole = quint32(KaraokeZipReader::kMaxArchiveBytes - (qint64(100) << 20));
        const RawEntry cdg = entryOf(QStringLiteral("Song.cdg"), "graphics", 0);
        {
            QFile f(zipPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray name("Song.mp3");
            const QByteArray common = le16(20) + le16(0) + le16(0) + le16(0) + le16(0x21) + le32(0) + le32(hole)
                + le32(hole) + le16(quint16(name.size())) + le16(0);
            const QByteArray local = QByteArray("PK\3\4", 4) + common + name;
            QVERIFY(f.write(local) == local.size() && f.seek(local.size() + qint64(hole)));
            const QByteArray cdgName = cdg.name.toUtf8();
            const QByteArray cdgCommon = le16(20) + le16(0) + le16(0) + le16(0) + le16(0x21) + le32(cdg.crc)
                + le32(quint32(cdg.data.size())) + le32(cdg.size) + le16(quint16(cdgName.size())) + le16(0);
            const quint32 cdgOffset = quint32(f.pos());
            const QByteArray tail = QByteArray("PK\3\4", 4) + cdgCommon + cdgName + cdg.data;
            const QByteArray directory = QByteArray("PK\1\2", 4) + le16(20) + common + le16(0) + le16(0) + le16(0)
                + le32(0) + le32(0) + name + QByteArray("PK\1\2", 4) + le16(20) + cdgCommon + le16(0) + le16(0)
                + le16(0) + le32(0) + le32(cdgOffset) + cdgName;
            const quint32 dirOffset = cdgOffset + quint32(tail.size());
            const QByteArray end = QByteArray("PK\5\6", 4) + le16(0) + le16(0) + le16(2) + le16(2)
                + le32(quint32(directory.size())) + le32(dirOffset) + le16(0);
            QVERIFY(f.write(tail + directory + end) == tail.size() + directory.size() + end.size());
        }
        const QString out = tltest::freshDir(QStringLiteral("zip/large-out"));
        bool ok = true;
        QString error;
        const qint64 rise = tltest::peakRiseMiB([&]() {
            KaraokeZipReader reader(zipPath);
            ok = reader.extractPair(out + QStringLiteral("/a.mp3"), out + QStringLiteral("/a.cdg"));
            error = reader.errorText();
        });
        QFile::remove(zipPath);
        QVERIFY(!ok);
        for (const QString& part : {zipPath, QStringLiteral("Song.mp3"), QStringLiteral("too large")})
            QVERIFY2(error.contains(part), qPrintable(error));
        QVERIFY2(rise >= 0 && rise < 64, qPrintable(QStringLiteral("rose by %1 MiB").arg(rise)));
        QCOMPARE(QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    void unreadableArchive()
    {
        const QString dir = tltest::freshDir(QStringLiteral("zip/bad"));
        const QString zipPath = dir + QStringLiteral("/not.zip");
        QFile f(zipPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is not a zip archive");
        f.close();
        KaraokeZipReader reader(zipPath);
        QVERIFY(!reader.extractPair(dir + QStringLiteral("/a.mp3"), dir + QStringLiteral("/a.cdg")));
        QVERIFY(reader.errorText().startsWith(QStringLiteral("Cannot read the karaoke archive")));
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList {QStringLiteral("not.zip")});
    }
};

TL_QTEST_CORE_MAIN(TestKaraokeZip)
#include "tst_karaokezip.moc"
