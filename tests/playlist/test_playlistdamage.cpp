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
