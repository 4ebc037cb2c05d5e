// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged playlist files: opening one says where it is damaged instead of showing part of it as
// the whole, and an import into one leaves it byte for byte, since writing back what could be
// read would lose the entries after the damage.

#include "playlist/playlistfilejob.h"
#include "playlist/playlistimport.h"
#include "playlist/splfile.h"
#include "playlistfixtures.h"
#include "testenv.h"

#include <sys/stat.h>

#include <functional>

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

// How far the resident memory rose above where it was while work ran (the kernel's peak,
// reset first), in MiB.
qint64 peakRiseMiB(const std::function<void()>& work)
{
    const auto field = [](const char* name) {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return qint64(-1);
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(name))
                return line.mid(int(qstrlen(name))).trimmed().split(' ').first().toLongLong() >> 10;
        }
        return qint64(-1);
    };
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (!reset.open(QIODevice::WriteOnly) || reset.write("5") != 1)
        return -1;
    reset.close();
    const qint64 before = field("VmRSS:");
    work();
    const qint64 peak = field("VmHWM:");
    // The kernel's counters are kept per thread and summed now and then, so a peak a little
    // below the figure read before is no rise at all.
    return before < 0 || peak < 0 ? -1 : qMax(qint64(0), peak - before);
}

const char kTooLong[] = "it holds a single entry or run of text longer than 4 MB; no playlist is that large";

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
            const qint64 rise = peakRiseMiB([&]() {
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
        const qint64 rise = peakRiseMiB([&]() {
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
