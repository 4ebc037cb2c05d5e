// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged playlist files: opening one says where it is damaged instead of showing part of it as
// the whole, and an import into one leaves it byte for byte, since writing back what could be
// read would lose the entries after the damage.

#include "playlist/externalplaylistmanager.h"
#include "playlist/playlistfilejob.h"
#include "playlist/playlistimport.h"
#include "playlist/splfile.h"
#include "playlistfixtures.h"
#include "residentpeak.h"
#include "testenv.h"

#include <sys/stat.h>


using pltest::writeFile;

namespace {

// A playlist of three entries, then the same bytes damaged after its first entry.
const QByteArray kWhole("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spl>\n    <head/>\n    <body>\n"
                        "        <media src=\"/m/a.mp3\"/>\n        <media src=\"/m/b.mp3\"/>\n"
                        "        <media src=\"/m/c.mp3\"/>\n    </body>\n</spl>");

QByteArray damaged(const QByteArray& at, const QByteArray& with)
{
    QByteArray bytes = kWhole;
    const int cut = bytes.indexOf(at);
    return bytes.left(cut) + with;
}

// Writes head, then `count` bytes of `fill`, then tail, in pieces: the test never holds the file.
void writeLong(const QString& path, const QByteArray& head, qint64 count, char fill, const QByteArray& tail)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable("cannot open " + path));
    QVERIFY(f.write(head) == head.size());
    const QByteArray piece(1 << 20, fill);
    for (qint64 left = count; left > 0; left -= piece.size()) {
        const int n = int(qMin<qint64>(left, piece.size()));
        QVERIFY2(f.write(piece.constData(), n) == n, qPrintable(f.errorString()));
    }
    QVERIFY(f.write(tail) == tail.size() && f.flush());
}

const char kTooLong[] = "it holds a single entry or run of text longer than 4 MB; no playlist is that large";
const char kTooDeep[] = "it nests elements more than 256 deep; no playlist is nested that deep";
const char kTooManyAttributes[] = "it holds an element with more than 64 attributes; no playlist element has that many";
const char kTooManyNamespaces[] = "it declares more than 64 namespaces at once; no playlist declares that many";

QByteArray repeated(const QByteArray& piece, int count)
{
    QByteArray bytes;
    bytes.reserve(piece.size() * count);
    for (int i = 0; i < count; ++i)
        bytes += piece;
    return bytes;
}

// One element nested `count` deep, each level holding the next.
QByteArray nested(int count, const QByteArray& name = "x")
{
    return repeated("<" + name + ">", count) + repeated("</" + name + ">", count);
}

// One empty element with `count` attributes.
QByteArray withAttributes(int count)
{
    QByteArray bytes("<x");
    for (int i = 0; i < count; ++i)
        bytes += " a" + QByteArray::number(i) + "=\"\"";
    return bytes + "/>";
}

// `count` elements nested in each other, each declaring a namespace of its own.
QByteArray namespacesInForce(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += "<x xmlns:p" + QByteArray::number(i) + "=\"urn:p\">";
    return bytes + repeated("</x>", count);
}

// Each XML playlist format: a document of one entry, with `shape` at the depth given (the
// elements open where it stands).
struct XmlFormat
{
    const char* name;
    QByteArray head;
    QByteArray tail;
    int depth;
};

const XmlFormat kXmlFormats[] = {
    {"spl", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spl><head/><body><media src=\"/m/a.mp3\"/>",
        "</body></spl>\n", 2},
    {"wpl", "<?wpl version=\"1.0\"?><smil><head/><body><seq><media src=\"/m/a.mp3\"/>", "</seq></body></smil>\n", 3},
    {"xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>Tracks</key><dict><key>1</key>"
        "<dict><key>Track ID</key><integer>1</integer><key>Location</key><string>file:///m/a.mp3</string></dict>"
        "</dict><key>Playlists</key><array><dict><key>Name</key><string>Mine</string><key>Playlist Items</key>"
        "<array><dict><key>Track ID</key><integer>1</integer></dict></array></dict></array>",
        "</dict></plist>\n", 2},
};

// The entries the format's reader takes from the file, and why it refused it (empty when not).
QStringList readXmlPlaylist(const QString& format, const QString& path, QString* problem)
{
    if (format == "spl")
        return SplFile::read(path, {}, problem, nullptr);
    if (format == "wpl")
        return ExternalPlaylistManager::readWPLPlaylist(path, problem);
    QStringList paths;
    for (const QUrl& url : ExternalPlaylistManager::readITunesTotalPlaylist(path, problem))
        paths << url.toLocalFile();
    return paths;
}

} // namespace

class TestPlayListDamage : public QObject
{
    Q_OBJECT

private:
    QString m_dir;

    static void cases()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("line"); // where the damage is reported (0: somewhere)
        QTest::newRow("cut inside an entry") << damaged("/m/b.mp3", "/m/b.m") << 6;
        QTest::newRow("cut after an entry") << damaged("        <media src=\"/m/b", QByteArray()) << 6;
        QTest::newRow("binary garbage") << damaged("        <media src=\"/m/b", QByteArray("\x01\x7f<<\x00zz", 7)) << 6;
        // The decoder reads ahead: where bytes that are not UTF-8 lie, the line is not known.
        QTest::newRow("not UTF-8") << QByteArray(kWhole).replace("/m/b.mp3", "/m/\xff\xfe.mp3") << 0;
        QTest::newRow("control character in a name") << QByteArray(kWhole).replace("/m/b.mp3", "/m/\x02.mp3") << 6;
    }

    // A playlist of the content, read as the window opens one; null when the read did not end.
    std::unique_ptr<PlayListFileJob> opened(const QByteArray& content) const
    {
        const QString path = m_dir + "/open.spl";
        writeFile(path, content);
        std::unique_ptr<PlayListFileJob> job = PlayListFileJob::load(path);
        job->start();
        return job->waitForEnd(60000) ? std::move(job) : nullptr;
    }

    static QString damageAt(int line)
    {
        return line > 0 ? QStringLiteral("damaged at line %1 (").arg(line) : QStringLiteral("damaged at line ");
    }

private slots:
    void initTestCase() { m_dir = tltest::freshDir("playlistdamage"); }

    void openingSaysWhere_data() { cases(); }
    void openingSaysWhere()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, line);
        const std::unique_ptr<PlayListFileJob> job = opened(content);
        QVERIFY(job);
        QCOMPARE(job->outcome(), PlayListFileJob::Outcome::Failed);
        QVERIFY2(job->errorText().startsWith("it is " + damageAt(line)), qPrintable(job->errorText()));
        QVERIFY(job->takeEntries().isEmpty());
    }

    // A new playlist is an empty file; it and a whole one open as they are.
    void soundFilesOpen_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty file") << QByteArray() << QStringList();
        QTest::newRow("whole") << kWhole << QStringList {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"};
    }
    void soundFilesOpen()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        const std::unique_ptr<PlayListFileJob> job = opened(content);
        QVERIFY(job);
        QCOMPARE(job->outcome(), PlayListFileJob::Outcome::Done);
        QCOMPARE(job->errorText(), QString());
        QStringList paths;
        for (const PlayListItem& item : job->takeEntries())
            paths << item.path;
        QCOMPARE(paths, expected);
    }

    void importLeavesDamagedTarget_data() { cases(); }
    void importLeavesDamagedTarget()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, line);
        const QString song = m_dir + "/song.mp3";
        writeFile(song, "x");
        const QString source = m_dir + "/source.spl";
        QVERIFY(SplFile::write(source, {song}));
        const QString target = m_dir + "/target.spl";
        writeFile(target, content);
        PlayListImportJob job({source}, target);
        job.start();
        QVERIFY(job.waitForEnd(60000));
        QCOMPARE(job.outcome(), PlayListImportJob::Outcome::Failed);
        QVERIFY2(job.errorText().contains(damageAt(line)), qPrintable(job.errorText()));
        QCOMPARE(pltest::readFile(target), content);
    }

    // A pipe is not opened, as a playlist nor as an import's source or target: the read would
    // wait for a writer for ever.
    void pipesAreNotWaitedFor()
    {
        const QString pipe = m_dir + "/pipe.spl";
        QFile::remove(pipe);
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const std::unique_ptr<PlayListFileJob> load = PlayListFileJob::load(pipe);
        load->start();
        QVERIFY(load->waitForEnd(60000));
        QCOMPARE(load->outcome(), PlayListFileJob::Outcome::Failed);
        QCOMPARE(load->errorText(), QStringLiteral("it is not a file"));

        const QString song = m_dir + "/song.mp3";
        writeFile(song, "x");
        const QString source = m_dir + "/source.spl";
        QVERIFY(SplFile::write(source, {song}));
        const QString target = m_dir + "/fromPipe.spl";
        QFile::remove(target);
        PlayListImportJob fromPipe({pipe, source}, target);
        fromPipe.start();
        QVERIFY(fromPipe.waitForEnd(60000));
        QCOMPARE(fromPipe.outcome(), PlayListImportJob::Outcome::Written);
        QCOMPARE(SplFile::read(target), QStringList {song});

        PlayListImportJob intoPipe({source}, pipe);
        intoPipe.start();
        QVERIFY(intoPipe.waitForEnd(60000));
        QCOMPARE(intoPipe.outcome(), PlayListImportJob::Outcome::Failed);
        QVERIFY(QFileInfo(pipe).exists() && !QFileInfo(pipe).isFile()); // still the pipe
    }

    // A playlist larger than any is refused with the reason, whether it is opened or imported
    // from, holding no more of it than the limits allow; the playlist imported into is left as
    // it was. The files are made here (a stored one would be gigabytes).
    void oversizedPlaylistsAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<char>("fill");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QString>("problem");
        const QByteArray spl("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spl><head/><body>\n");
        QTest::newRow("1 GiB line") << "line.spl" << spl + "<media src=\"/m/" << (qint64(1) << 30) << 'a'
                                    << QByteArray(".mp3\"/></body></spl>\n") << QString(kTooLong);
        QTest::newRow("blanks between entries")
            << "blanks.spl" << spl + "<media src=\"/m/a.mp3\"/>" << (qint64(96) << 20) << ' '
            << QByteArray("</body></spl>\n") << QString(kTooLong);
        QByteArray many = spl;
        for (int i = 0; i <= 1000000; ++i)
            many += "<media src=\"/m\"/>";
        QTest::newRow("too many entries") << "many.spl" << many << qint64(0) << ' '
                                          << QByteArray("</body></spl>\n")
                                          << "it holds more than 1000000 entries; no playlist is that large";
        QTest::newRow("own entities")
            << "entities.spl"
            << QByteArray("<?xml version=\"1.0\"?>\n<!DOCTYPE spl [<!ENTITY a \"aaaaaaaaaaaaaaaa\">]>\n"
                          "<spl><head/><body><media src=\"&a;&a;&a;&a;\"/>")
            << qint64(0) << ' ' << QByteArray("</body></spl>\n")
            << "it declares entities of its own, which no playlist uses";
        QTest::newRow("wpl line") << "line.wpl" << QByteArray("<?wpl version=\"1.0\"?><smil><body><seq><media src=\"")
                                  << (qint64(96) << 20) << 'a' << QByteArray("\"/></seq></body></smil>\n")
                                  << QString(kTooLong);
        QTest::newRow("iTunes location")
            << "line.xml"
            << QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Tracks</key><dict><key>1</key>"
                          "<dict><key>Track ID</key><integer>1</integer><key>Location</key><string>file:///m/")
            << (qint64(96) << 20) << 'a' << QByteArray("</string></dict></dict></dict></plist>\n")
            << QString(kTooLong);
        // Every open element costs the XML reader about a hundred bytes, and every attribute is
        // compared with all before it on its element.
        for (const XmlFormat& f : kXmlFormats) {
            const QString name = QString("nested.") + f.name;
            QTest::newRow(qPrintable("3 million nested elements, " + name))
                << name << f.head + nested(3000000) << qint64(0) << ' ' << f.tail << QString(kTooDeep);
        }
        QTest::newRow("40,000 attributes, spl")
            << "attributes.spl" << kXmlFormats[0].head + withAttributes(40000) << qint64(0) << ' '
            << kXmlFormats[0].tail << QString(kTooManyAttributes);
        QTest::newRow("40,000 attributes, wpl")
            << "attributes.wpl" << kXmlFormats[1].head + withAttributes(40000) << qint64(0) << ' '
            << kXmlFormats[1].tail << QString(kTooManyAttributes);
        QTest::newRow("iTunes text list") << "big.itl" << QByteArray("/m/a.mp3\t") << (qint64(96) << 20) << '\t'
                                          << QByteArray("\n") << "it is larger than 64 MB; no playlist is that large";
    }
    void oversizedPlaylistsAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, head);
        QFETCH(qint64, count);
        QFETCH(char, fill);
        QFETCH(QByteArray, tail);
        QFETCH(QString, problem);
        const QString path = m_dir + "/" + name;
        writeLong(path, head, count, fill, tail);
        if (QTest::currentTestFailed())
            return;
#if defined(__SANITIZE_ADDRESS__)
        // The address sanitizer pads every block and holds freed ones back (up to 256 MiB).
        constexpr qint64 kMaxRiseMiB = 64 + 256 + 64;
#else
        constexpr qint64 kMaxRiseMiB = 64;
#endif

        if (name.endsWith(".spl")) {
            std::unique_ptr<PlayListFileJob> load;
            const qint64 rise = tltest::peakRiseMiB([&]() {
                load = PlayListFileJob::load(path);
                load->start();
                load->waitForEnd(600000);
            });
            QCOMPARE(load->outcome(), PlayListFileJob::Outcome::Failed);
            QCOMPARE(load->errorText(), problem);
            QVERIFY2(rise >= 0 && rise < kMaxRiseMiB, qPrintable(QStringLiteral("rose by %1 MiB").arg(rise)));
        }

        const QString song = m_dir + "/song.mp3";
        writeFile(song, "x");
        const QString target = m_dir + "/kept.spl";
        QVERIFY(SplFile::write(target, {song}));
        const QByteArray before = pltest::readFile(target);
        std::unique_ptr<PlayListImportJob> import;
        const qint64 rise = tltest::peakRiseMiB([&]() {
            import = std::make_unique<PlayListImportJob>(QStringList {path}, target);
            import->start();
            import->waitForEnd(600000);
        });
        QFile::remove(path);
        QCOMPARE(import->outcome(), PlayListImportJob::Outcome::Failed);
        QCOMPARE(import->errorText(), problem);
        QCOMPARE(import->refusedSource(), path);
        QVERIFY2(rise >= 0 && rise < kMaxRiseMiB, qPrintable(QStringLiteral("rose by %1 MiB").arg(rise)));
        QCOMPARE(pltest::readFile(target), before);
    }

    // Each XML playlist format is read up to the limits of its shape and refused past them, by
    // the file's own reader: its entry is read at the limit, nothing past it, and the reason
    // names the limit.
    void xmlShapeLimits_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("problem");
        const QString none;
        for (const XmlFormat& f : kXmlFormats) {
            const auto row = [&f](const char* what, const QByteArray& shape, const QString& problem) {
                QTest::newRow(qPrintable(QString("%1, %2").arg(f.name, what)))
                    << QString(f.name) << f.head + shape + f.tail << problem;
            };
            row("256 deep", nested(256 - f.depth), none);
            row("257 deep", nested(257 - f.depth), kTooDeep);
            row("64 attributes", withAttributes(64), none);
            row("65 attributes", withAttributes(65), kTooManyAttributes);
            row("64 namespaces in force", namespacesInForce(64), none);
            row("65 namespaces in force", namespacesInForce(65), kTooManyNamespaces);
            // The limits hold for one element and what is open around it, not for the document.
            row("1000 elements of 64 attributes", repeated(withAttributes(64), 1000), none);
            row("1000 elements 200 deep", repeated(nested(200), 1000), none);
            row("1000 elements declaring a namespace", repeated("<x xmlns:p=\"urn:p\"/>", 1000), none);
            // Markup that hides other markup or that the reader cannot follow.
            row("a comment holding tags", "<!-- <x a=\"\"> -->" + withAttributes(10), none);
            row("text holding attributes", "<x>a=\"\" b=\"\" c=\"\"</x><![CDATA[<y a=\"\" b=\"\">]]>", none);
            row("an attribute value holding tags", "<x a=\"&lt;y&gt;\" b='/>'/>" + nested(250 - f.depth), none);
        }
        // The document type: an external one (as iTunes writes) is read, one that declares
        // markup of its own is not.
        const XmlFormat& spl = kXmlFormats[0];
        const QByteArray decl("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
        const QByteArray body = spl.head.mid(decl.size()) + spl.tail;
        QTest::newRow("external document type")
            << "spl" << decl + "<!DOCTYPE spl PUBLIC \"-//x//y\" \"http://x/[y].dtd\">\n" + body << none;
        QTest::newRow("attribute defaults")
            << "spl" << decl + "<!DOCTYPE spl [<!ATTLIST x a CDATA \"v\">]>\n" + body
            << "it declares markup of its own, which no playlist uses";
        QTest::newRow("a comment in the document type")
            << "spl" << decl + "<!DOCTYPE spl [<!-- -> ]> -->]>\n" + body << none;
        // Encodings: the limits are counted in the characters the reader reads.
        const QByteArray deep = spl.head + nested(255) + spl.tail;
        const QByteArray atLimit = spl.head + nested(254) + spl.tail;
        const auto asUtf16 = [](QByteArray doc) {
            doc.replace("encoding=\"UTF-8\"", "encoding=\"UTF-16\"");
            QByteArray bytes("\xff\xfe", 2); // little-endian, as the byte-order mark says
            for (const QChar c : QString::fromUtf8(doc))
                bytes += char(c.unicode() & 0xff), bytes += char(c.unicode() >> 8);
            return bytes;
        };
        QTest::newRow("UTF-16, 256 deep") << "spl" << asUtf16(atLimit) << none;
        QTest::newRow("UTF-16, 257 deep") << "spl" << asUtf16(deep) << QString(kTooDeep);
        QTest::newRow("Latin-1") << "spl" << QByteArray(atLimit).replace("UTF-8", "ISO-8859-1") << none;
        QTest::newRow("Shift_JIS") << "spl" << QByteArray(atLimit).replace("UTF-8", "Shift_JIS")
                                   << "it is written in the encoding Shift_JIS, which no playlist is written in";
        QTest::newRow("UTF-16 declared, 8 bits written")
            << "spl" << QByteArray(atLimit).replace("UTF-8", "UTF-16")
            << "it declares the encoding UTF-16 but is not written in it; a playlist is written in the encoding "
               "it declares";
    }
    void xmlShapeLimits()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        const QString path = m_dir + "/shape." + format;
        writeFile(path, content);
        QString said;
        const QStringList entries = readXmlPlaylist(format, path, &said);
        QCOMPARE(said, problem);
        QCOMPARE(entries, problem.isEmpty() ? QStringList {"/m/a.mp3"} : QStringList());
    }

    // An import into a new (empty or missing) playlist still writes it.
    void importIntoNewTarget()
    {
        const QString song = m_dir + "/song.mp3";
        writeFile(song, "x");
        const QString source = m_dir + "/source.spl";
        QVERIFY(SplFile::write(source, {song}));
        for (const bool exists : {true, false}) {
            const QString target = m_dir + (exists ? "/empty.spl" : "/missing.spl");
            QFile::remove(target);
            if (exists)
                writeFile(target, QByteArray());
            PlayListImportJob job({source}, target);
            job.start();
            QVERIFY(job.waitForEnd(60000));
            QCOMPARE(job.outcome(), PlayListImportJob::Outcome::Written);
            QCOMPARE(SplFile::read(target), QStringList {song});
        }
    }
};

TL_QTEST_CORE_MAIN(TestPlayListDamage)
#include "test_playlistdamage.moc"
