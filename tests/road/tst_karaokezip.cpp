// SPDX-License-Identifier: GPL-3.0-or-later
// The karaoke-zip reader: the MP3 and CD+G pair comes out under the caller's names; unsafe or
// incomplete archives are refused with a text and leave no file behind.
#include "conversion/karaokezipreader.h"
#include "roadmedia.h"

#include "testenv.h"

#include <QDir>

// Builds small archives on disk, runs KaraokeZipReader on them and checks its return value, its
// error text and what the folders hold afterwards. extractPair runs once per row of
// extractPair_data, which gives the entry names, the expected result and a piece of the error
// text. unreadableArchive covers input that is no zip at all. The exact folder listings rely on
// the work folders starting out empty.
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
        // The stems differ in case, so they make no pair, although the kinds themselves may be
        // upper-case.
        QTest::newRow("names differ in case") << QStringList {"A.mp3", "a.cdg"} << false << "does not hold";
        QTest::newRow("no CD+G") << QStringList {"a.mp3", "a.wav"} << false << "does not hold";
        QTest::newRow("parent folder") << QStringList {"../x.mp3", "../x.cdg"} << false << "unsafe";
        // The first .. cancels d and the second climbs out, so the name amounts to ../x.mp3.
        QTest::newRow("parent inside") << QStringList {"d/../../x.mp3", "d/../../x.cdg"} << false << "unsafe";
        QTest::newRow("absolute") << QStringList {"/tmp/x.mp3", "/tmp/x.cdg"} << false << "unsafe";
        QTest::newRow("backslash") << QStringList {"..\\x.mp3", "..\\x.cdg"} << false << "unsafe";
        // There is no slash here, yet on Windows this means x.mp3 in the current folder of drive
        // C.
        QTest::newRow("drive letter") << QStringList {"C:x.mp3", "C:x.cdg"} << false << "unsafe";
    }

    void extractPair()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, ok);
        QFETCH(QString, errorPart);
        const QString dir = tltest::freshDir(QStringLiteral("zip/in"));
        // The output folder lies inside dir, so ../x.mp3 unpacked relative to it would land in
        // dir, where the listing below shows it.
        const QString out = tltest::freshDir(QStringLiteral("zip/in/out"));
        QList<QPair<QString, QByteArray>> entries;
        // Each entry's bytes carry its own name, so swapped outputs would fail the comparisons
        // below.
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
            // The rows that succeed must list the MP3 first and the CD+G second.
            QCOMPARE(m.readAll(), ("content of " + names.at(0)).toUtf8());
            QCOMPARE(c.readAll(), ("content of " + names.at(1)).toUtf8());
            QCOMPARE(QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 2);
        } else {
            QVERIFY2(reader.errorText().contains(errorPart), qPrintable(reader.errorText()));
            QVERIFY(reader.errorText().contains(zipPath));
            // Nothing was written, neither beside the outputs nor where the entry names point.
            QCOMPARE(QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
            // entryList sorts by name unless told otherwise, hence k.zip before out.
            QCOMPARE(QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                QStringList({QStringLiteral("k.zip"), QStringLiteral("out")}));
            // The "absolute" row points here, outside both listed folders; a file already there
            // fails every refused row.
            QVERIFY(!QFile::exists(QStringLiteral("/tmp/x.mp3")));
        }
    }

    void unreadableArchive()
    {
        const QString dir = tltest::freshDir(QStringLiteral("zip/bad"));
        const QString zipPath = dir + QStringLiteral("/not.zip");
        QFile f(zipPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is not a zip archive");
        // Closing flushes the text to disk before the reader opens the file.
        f.close();
        KaraokeZipReader reader(zipPath);
        QVERIFY(!reader.extractPair(dir + QStringLiteral("/a.mp3"), dir + QStringLiteral("/a.cdg")));
        QVERIFY(reader.errorText().startsWith(QStringLiteral("Cannot read the karaoke archive")));
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList {QStringLiteral("not.zip")});
    }
};

TL_QTEST_CORE_MAIN(TestKaraokeZip)
#include "tst_karaokezip.moc"
