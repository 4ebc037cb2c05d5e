// SPDX-License-Identifier: GPL-3.0-or-later
// The SPL playlist file and the readers of foreign playlists, from files the tests write.

#include "playlist/externalplaylistmanager.h"
#include "playlist/ui/playlistdialog.h"
#include "playlist/splfile.h"
#include "playlistfixtures.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QTextCodec>

using pltest::writeFile;

// Pins how playlists are written and parsed by comparing returned lists, names and raw bytes with
// values spelled out by hand. For a test with a matching _data slot, Qt Test runs that slot first
// and then the test once per row, handing over the columns by name through QFETCH. Tests that need
// files put them in one shared folder, which initTestCase must set before anything else runs. Rows
// of one test reuse a single file name, so each row overwrites the file before reading it. The
// extension test and the table-driven name test work on strings alone.
class TestPlayListFormats : public QObject
{
    Q_OBJECT

private:
    // Holds no trailing slash, so every use adds one. The folder is not emptied between tests: a
    // new test needs file names of its own, and must never create missing.spl or none.xml, which
    // other tests expect to be absent.
    QString m_dir;

private slots:
    void initTestCase() { m_dir = tltest::freshDir("formats"); }

    void splWriteExactBytes()
    {
        const QString path = m_dir + "/exact.spl";
        QVERIFY(SplFile::write(path, {"/home/u/Music/a & b <\"c\">.mp3", "/home/u/Music/c.cdg"}));
        // The whole file is compared, so the four-space indent, the escaping of &, <, > and
        // quotes, the order of entries and the absence of a final line end are all fixed here.
        QCOMPARE(pltest::readFile(path),
            QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<spl>\n"
                       "    <head/>\n"
                       "    <body>\n"
                       "        <media src=\"/home/u/Music/a &amp; b &lt;&quot;c&quot;&gt;.mp3\"/>\n"
                       "        <media src=\"/home/u/Music/c.cdg\"/>\n"
                       "    </body>\n"
                       "</spl>"));
        QVERIFY(SplFile::write(path, {}));
        const QByteArray empty = pltest::readFile(path);
        // An empty list is a valid write and collapses the body to <body/>. It replaces the longer
        // file written above, so leftover bytes would spoil this ending. Only the end is compared;
        // the XML declaration is not.
        QVERIFY2(empty.endsWith("<spl>\n    <head/>\n    <body/>\n</spl>"), empty.constData());
    }

    void splRoundTrip_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("empty") << QStringList();
        // Repeats are entries in their own right: a reader or writer that dropped duplicates would
        // return one path here.
        QTest::newRow("same path twice") << QStringList {"/m/a.mp3", "/m/a.mp3"};
        QTest::newRow("markup characters") << QStringList {"/m/R&B <live> \"1\" 'x'.mp3"};
        // Backslashes must come back as written, not turned into slashes, and the blank before the
        // dot must survive the attribute.
        QTest::newRow("non-ASCII and blanks") << QStringList {"/m/Ünïcødé 曲 .mp3", "C:\\music\\x.wma"};
    }
    void splRoundTrip()
    {
        QFETCH(QStringList, paths);
        const QString path = m_dir + "/roundtrip.spl";
        QVERIFY(SplFile::write(path, paths));
        QCOMPARE(SplFile::read(path), paths);
    }

    // An unwritable target reports failure and leaves the file that is there untouched.
    void splWriteFailureKeepsFile()
    {
        // The parent folders do not exist, and write is expected to fail rather than create them.
        QVERIFY(!SplFile::write(m_dir + "/no/such/folder/x.spl", {"/a.mp3"}));
        const QString path = m_dir + "/kept.spl";
        QVERIFY(SplFile::write(path, {"/a.mp3"}));
        // A folder stands where the file should go. That makes the write fail for any user,
        // whereas removed write permission would not stop root.
        QDir().mkpath(path + ".dir");
        QVERIFY(!SplFile::write(path + ".dir", {"/b.mp3"}));
        QCOMPARE(SplFile::read(path), QStringList {"/a.mp3"});
    }

    // Only media elements inside a body under an spl root count, at any depth and in document
    // order. In the expansion row each entity repeats the one before it ten times, so the 20
    // characters of a become 200 in b and 20 million in g.
    void splReadMalformed_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("media under spl and in head")
            << QByteArray("<spl><media src=\"/x.mp3\"/><head><media src=\"/h.mp3\"/></head>"
                          "<body><media src=\"/a.mp3\"/></body></spl>")
            << QStringList {"/a.mp3"};
        // An element without src adds nothing, not even an empty path, so later entries do not
        // shift.
        QTest::newRow("media without src")
            << QByteArray("<spl><body><media/><media other=\"1\"/><media src=\"/b.mp3\"/></body></spl>")
            << QStringList {"/b.mp3"};
        QTest::newRow("nested media and a second body")
            << QByteArray("<spl><body><g><media src=\"/a.mp3\"/></g></body><body><media src=\"/c.mp3\"/></body></spl>")
            << QStringList {"/a.mp3", "/c.mp3"};
        // Entries completed before the text breaks off are kept; the half-written third element is
        // dropped.
        QTest::newRow("truncated in body")
            << QByteArray("<?xml version=\"1.0\"?><spl><head/><body><media src=\"/a.mp3\"/><media src=\"/b.mp3\"/><med")
            << QStringList {"/a.mp3", "/b.mp3"};
        QTest::newRow("no spl root") << QByteArray("<body><media src=\"/a.mp3\"/></body>") << QStringList();
        QTest::newRow("spl without body") << QByteArray("<spl><head/></spl>") << QStringList();
        // The length is passed because the first byte is zero: built from the bare literal, the
        // array would be empty and this row would repeat the next one. The 14 bytes are 13 written
        // ones and the literal's closing zero.
        QTest::newRow("not XML") << QByteArray("\x00\xff\xfe garbage \x01", 14) << QStringList();
        QTest::newRow("empty file") << QByteArray() << QStringList();
        // A document that declares entities of its own is refused whole: one small entity named a
        // million times in an attribute would make gigabytes.
        QTest::newRow("entity expansion bomb") << QByteArray(
            "<?xml version=\"1.0\"?><!DOCTYPE spl [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaa\">"
            "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
            "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
            "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
            "<spl><body><media src=\"/a.mp3\"/><media src=\"&g;\"/></body></spl>")
                                               << QStringList();
        // The ordinary /a.mp3 ahead of the entity is not returned either. This differs from the
        // truncated row, where earlier entries survive: declaring an entity drops the complete
        // list.
        QTest::newRow("external entity is not fetched")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE spl [<!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
                          "<spl><body><media src=\"/a.mp3\"/><media src=\"&ext;\"/></body></spl>")
            << QStringList();
    }
    void splReadMalformed()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        const QString path = m_dir + "/malformed.spl";
        writeFile(path, content);
        QCOMPARE(SplFile::read(path), expected);
    }

    void splReadMissingFile()
    {
        const QString path = m_dir + "/missing.spl";
        // Must be registered before the call. Qt Test also fails the test if the message never
        // arrives, so this checks the wording, including the quotes around the path.
        QTest::ignoreMessage(QtDebugMsg, qPrintable("TL playlist: failed reading: \"" + path + "\""));
        QList<PlayListItem> items {PlayListItem("keep", "/keep.mp3")};
        PlayListDialog::parseSpl(path, items);
        // The list starts with one item, so a size of 1 shows that a failed read neither clears
        // the caller's list nor adds to it.
        QCOMPARE(items.size(), 1);
    }

    void splExtension_data()
    {
        // Only the file name decides: a dot in a folder name is no extension.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << "/pl/party"
                              << "/pl/party.spl";
        QTest::newRow("dot in folder") << "/pl/v1.2/party"
                                       << "/pl/v1.2/party.spl";
        // The dot already there is used, so the result is not "party..spl".
        QTest::newRow("trailing dot") << "/pl/party."
                                      << "/pl/party.spl";
        // A leading dot belongs to the name. QFileInfo::suffix() would call "party" the suffix
        // here, and the extension would then not be added.
        QTest::newRow("hidden name") << "/pl/.party"
                                     << "/pl/.party.spl";
        QTest::newRow("spl kept") << "/pl/party.spl"
                                  << "/pl/party.spl";
        QTest::newRow("upper case kept") << "/pl/party.SPL"
                                         << "/pl/party.SPL";
        // Any extension already present is kept, not just spl, so the result may name a file of
        // another type.
        QTest::newRow("other kept") << "/pl/party.v2"
                                    << "/pl/party.v2";
        // An empty path stays empty; adding the extension would turn "no file" into a file called
        // ".spl".
        QTest::newRow("empty") << ""
                               << "";
    }
    void splExtension()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(SplFile::withExtension(path), expected);
    }

    // None of these paths is meant to exist, so the name comes from the text after the last slash
    // or backslash. Without a separator, or with nothing after it, the result is empty: "song.mp3"
    // gives "", not itself.
    void nameFromPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing with slashes") << "/music/a b.mp3"
                                              << "a b.mp3";
        QTest::newRow("missing with backslashes") << "C:\\music\\song.wma"
                                                  << "song.wma";
        QTest::newRow("bare name") << "song.mp3"
                                   << "";
        QTest::newRow("trailing slash") << "/music/none/"
                                        << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void nameFromPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(PlayListDialog::nameFromPath(path), expected);
    }

    void nameFromExistingPath()
    {
        writeFile(m_dir + "/real song.mp3", "x");
        QCOMPARE(PlayListDialog::nameFromPath(m_dir + "/real song.mp3"), QString("real song.mp3"));
        // An existing folder gives its own name despite the trailing slash, while the missing
        // "/music/none/" in the table gives an empty one.
        QCOMPARE(PlayListDialog::nameFromPath(m_dir + "/"), QFileInfo(m_dir).fileName());
    }

    // Built-in lists are skipped by exact name, locations are decoded, a track without a
    // location has none (it never takes the next track's file).
    void iTunesLibrary()
    {
        const QString path = m_dir + "/Library.xml";
        writeFile(path,
            pltest::iTunesLibrary(
                {{"1", "file://localhost/Users/a/My%20Song.mp3"}, {"2", "file:///m/%C3%9C.mp3"}, {"3", QString()},
                    {"4", "file:///m/four.mp3"}, {"99999999999999999999999", "file:///m/big.mp3"}},
                {{"Library", {"1", "2"}}, {"Music", {"1"}}, {"music", {"2", "1"}},
                    {"Mine", {"3", "4", "99999999999999999999999", "77"}}}));
        const QList<QUrl> tracks = ExternalPlaylistManager::readITunesTotalPlaylist(path);
        QStringList paths;
        // path() leaves out the localhost part, and full decoding turns %20 into a blank and
        // %C3%9C into Ü. A track without a location shows up as an empty string.
        for (const QUrl& url : tracks)
            paths << url.path(QUrl::FullyDecoded);
        // "Library" and "Music" are skipped, but "music" differs in case and gives tracks 2 and 1.
        // "Mine" then gives an empty entry for track 3, the files of 4 and of the ID too large for
        // 64 bits, and another empty entry for 77, which no track has. That makes six.
        QCOMPARE(paths, (QStringList {"/m/Ü.mp3", "/Users/a/My Song.mp3", "", "/m/four.mp3", "/m/big.mp3", ""}));
        const QList<QUrl> first = ExternalPlaylistManager::readITunesStandalonePlaylist(path);
        // This reader returns the tracks of one playlist, two here, against six from the total
        // read of the same file.
        QCOMPARE(first.size(), 2);
        // Fixes the number of skipped names; adding or removing one means changing this count too.
        QCOMPARE(ExternalPlaylistManager::iTunesDefaultPlaylists().size(), 18);
    }

    void iTunesHostile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("tracks");
        // Keeps the first 420 bytes, so where the cut falls depends on the length of the fixture's
        // text. Changing the fixture moves it.
        QTest::newRow("truncated") << pltest::iTunesLibrary({{"1", "file:///a.mp3"}}, {{"Mine", {"1", "1"}}}).left(420)
                                   << 0;
        // Only the declaration is changed; the bytes stay UTF-8 and contradict it.
        QTest::newRow("declared UTF-16, written UTF-8") << QByteArray(
            pltest::iTunesLibrary(
                {{"1", "file:///a.mp3"}}, {{"Mine", {"1"}}})).replace("encoding=\"UTF-8\"", "encoding=\"UTF-16\"")
                                                        << 0;
        QTest::newRow("Name holds a dict")
            << QByteArray("<plist><dict><key>Playlists</key><array><dict>"
                          "<key>Name</key><dict><key>x</key></dict></dict></array></dict></plist>")
            << 0;
        // The playlist has no name and the document no track table, and the result is no entry at
        // all. In iTunesLibrary, an unknown ID in a named playlist gives an empty one instead.
        QTest::newRow("missing fields") << QByteArray(
            "<plist><dict><key>Playlists</key><array><dict><key>Playlist Items</key>"
            "<array><dict><key>Track ID</key><integer>1</integer></dict></array>"
            "</dict></array></dict></plist>")
                                        << 0;
        // Writes an existing file of zero bytes; the path that does not exist is checked in the
        // test itself, once per row.
        QTest::newRow("not a file") << QByteArray() << 0;
        // A document that declares entities of its own is refused whole: one small entity named a
        // million times in an attribute would make gigabytes.
        QTest::newRow("entity expansion bomb") << QByteArray(
            "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
            "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
            "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
            "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">]>"
            "<plist><dict><key>Tracks</key><dict><key>1</key><dict><key>Track ID</key><integer>1</integer>"
            "<key>Location</key><string>&e;</string></dict></dict><key>Playlists</key><array><dict>"
            "<key>Name</key><string>Mine</string><key>Playlist Items</key><array><dict>"
            "<key>Track ID</key><integer>1</integer></dict></array></dict></array></dict></plist>")
                                               << 0;
    }
    void iTunesHostile()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, tracks);
        const QString path = m_dir + "/hostile.xml";
        writeFile(path, content);
        QCOMPARE(ExternalPlaylistManager::readITunesTotalPlaylist(path).size(), tracks);
        QCOMPARE(ExternalPlaylistManager::readITunesTotalPlaylist(m_dir + "/none.xml").size(), 0);
    }

    void wpl_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");
        // Media in the head comes before any seq and is ignored, as is one without src. The
        // relative Windows path comes back exactly as written: this reader does not resolve it
        // against the list's folder.
        QTest::newRow("plain") << QByteArray("<?wpl version=\"1.0\"?><smil><head><media src=\"/h.mp3\"/></head>"
                                             "<body><seq><media src=\"a.mp3\"/><media/><media src=\"..\\b.wma\"/></seq>"
                                             "</body></smil>")
                               << QStringList {"a.mp3", "..\\b.wma"};
        // The first seq switches reading on and its end does not switch it off, so even /c.mp3,
        // outside the body, counts. The next row shows that without a seq nothing is read.
        QTest::newRow("media after seq still read") << QByteArray(
            "<smil><body><seq><media src=\"/a.mp3\"/></seq><media src=\"/b.mp3\"/></body>"
            "<media src=\"/c.mp3\"/></smil>") << QStringList {"/a.mp3", "/b.mp3", "/c.mp3"};
        QTest::newRow("media outside seq")
            << QByteArray("<smil><body><media src=\"/a.mp3\"/></body></smil>") << QStringList();
        // The text breaks off inside the second src, and the partial "/b" must not be returned as
        // a path.
        QTest::newRow("broken after first")
            << QByteArray("<smil><body><seq><media src=\"/a.mp3\"/><media src=\"/b") << QStringList {"/a.mp3"};
    }
    void wpl()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        const QString path = m_dir + "/list.wpl";
        writeFile(path, content);
        QCOMPARE(ExternalPlaylistManager::readWPLPlaylist(path), expected);
    }

    // Fields are split at tabs and at line ends; only existing files count; a lone carriage
    // return is part of a field.
    void iTunesTextList()
    {
        // The blank in both names shows that blanks do not separate fields. Both files must exist,
        // since fields naming no file are dropped.
        const QString a = m_dir + "/itl a.mp3";
        const QString b = m_dir + "/itl b.mp3";
        writeFile(a, "x");
        writeFile(b, "x");
        const QString path = m_dir + "/list.itl";
        // The header words and /no/such.mp3 name no file, and the empty field between two tabs is
        // passed over. The last line is one field, both paths joined by a lone carriage return, so
        // it names nothing and the result stays a, b.
        writeFile(path, ("Name\tLocation\r\nA\t" + a + "\r\nB\t/no/such.mp3\t\t" + b + "\n" + a + "\r" + b).toUtf8());
        QCOMPARE(PlayListDialog::readPlayListFromITL(path), (QStringList {a, b}));

        // UTF-16 with a byte-order mark.
        const QString u = m_dir + "/ünï.mp3";
        // The file has to exist, or a correctly decoded path would still be dropped and the check
        // could not tell right from wrong decoding.
        writeFile(u, "x");
        QTextCodec* codec = QTextCodec::codecForName("UTF-16LE");
        writeFile(path, QByteArray("\xff\xfe", 2) + codec->fromUnicode("N\t" + u + "\r\n"));
        QCOMPARE(PlayListDialog::readPlayListFromITL(path), QStringList {u});
        // A list larger than any real one is refused rather than read into memory.
        {
            // The inner block closes the file before it is read below.
            QFile big(path);
            QVERIFY2(big.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(big.errorString()));
            // The first line names an existing file, so an empty result can only come from the
            // refusal, not from a list with nothing to find.
            const QByteArray line = ("N\t" + a + "\r\n").toUtf8();
            QVERIFY2(big.write(line) == line.size(), qPrintable(big.errorString()));
            // Extends the file to 65 MiB, or 68,157,440 bytes, without composing that much data in
            // memory.
            QVERIFY2(big.resize(65 * 1024 * 1024), qPrintable(big.errorString()));
        }
        QTest::ignoreMessage(QtWarningMsg, qPrintable("iTunes text list too large, not read: \"" + path + "\""));
        QCOMPARE(PlayListDialog::readPlayListFromITL(path), QStringList());
        // Latin-1 bytes that are not valid in the locale's encoding name no file.
        writeFile(path, QByteArray("A\t") + m_dir.toUtf8() + "/\xfcn\xefmp3\r\n");
        QCOMPARE(PlayListDialog::readPlayListFromITL(path), QStringList());
    }

    void m3u()
    {
        const QString path = m_dir + "/list.m3u";
        // Mixes both kinds of line end, a plain path and a file URL in one list.
        writeFile(path, "#EXTM3U\r\n/m/a.mp3\r\n\n#comment\nfile:///m/b.mp3\n/m/last.mp3");
        const QList<QUrl> urls = ExternalPlaylistManager::readM3uStandalonePlaylist(path);
        // Comments and empty lines are skipped; the last line counts without a final line end.
        QCOMPARE(urls.size(), 3);
        // Plain paths are compared through path(), which gives the same text whether or not the
        // reader added a file scheme.
        QCOMPARE(urls.at(0).path(), QString("/m/a.mp3"));
        QCOMPARE(urls.at(1).toLocalFile(), QString("/m/b.mp3"));
        QCOMPARE(urls.at(2).path(), QString("/m/last.mp3"));
    }

    // Lines are taken whole wherever the reading's blocks end, blanks inside a name are kept,
    // and a long run of blanks or line ends costs time in proportion to its length: 400,000
    // line ends took minutes when each character was read on its own.
    void m3uLongRuns()
    {
        const QString path = m_dir + "/runs.m3u";
        // At 70,009 bytes this line is longer than a 64 KiB block, so it has to be joined from
        // several reads if blocks are that size.
        const QByteArray longName = "/m/" + QByteArray(70000, 'a') + " b.mp3";
        // The 65,535 line feeds put the next carriage return at byte 65,536 and its line feed just
        // after, so a 64 KiB block would end between the two. The later run of 400,000 carriage
        // returns gives no entries and does not become part of the line of blanks behind it.
        writeFile(path, QByteArray(65535, '\n') + "\r\n/m/My Song.mp3\n" + longName + "\n"
                + QByteArray(400000, '\r') + QByteArray(400000, ' ') + "\n/m/c.mp3\n");
        QElapsedTimer timer;
        // Started after the file is written and read off before the comparisons, so only the
        // parsing is timed.
        timer.start();
        const QList<QUrl> urls = ExternalPlaylistManager::readM3uStandalonePlaylist(path);
        const qint64 ms = timer.elapsed();
        QCOMPARE(urls.size(), 4);
        QCOMPARE(urls.at(0).path(), QString("/m/My Song.mp3"));
        QCOMPARE(urls.at(1).path(), QString::fromLatin1(longName));
        QCOMPARE(urls.at(2).path(), QString(400000, ' ')); // a line of blanks is a line
        QCOMPARE(urls.at(3).path(), QString("/m/c.mp3"));
        // Far beyond what a linear reading takes on any machine (milliseconds).
        QVERIFY2(ms < 20000, qPrintable(QString("took %1 ms").arg(ms)));
    }
};

// The tests are found through the class's meta-object, so a new private slot runs without being
// registered. As the class is defined in this source file, the moc include must follow it.
TL_QTEST_CORE_MAIN(TestPlayListFormats)
#include "test_playlistformats.moc"
