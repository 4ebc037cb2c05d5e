// SPDX-License-Identifier: GPL-3.0-or-later
// CDDB lookup against a CDDBP server on 127.0.0.1 and the CD+G check that rests on it: genre
// first, subchannel scan when CDDB cannot tell; track names from CDDB.
#include "discimage.h"
#include "discreads.h"
#include "fakecddbserver.h"
#include "testenv.h"

#include "platform/cd/cddiscsource.h"
#include "platform/cd/cdsubcodecapture.h"
#include "rip/cddba.h"
#include "rip/checkcdgdisk.h"
#include "rip/checkcdgproc.h"
#include "rip/checkdiskinside.h"
#include "rip/datatrackobject.h"

#include <QtTest>

#include <atomic>
#include <thread>

#include <cdio/cdio.h>
#include <memory>

class TestCddb : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lookupSendsDiscAndReadsTitles();
    void twoMatches();
    void detection_data();
    void detection();
    void asynchronousCheck();
    void scanOfAnUnreadableDiscEnds();
    void scanCanBeCancelled();
    void diagnostics_data();
    void diagnostics();
    void trackListNames_data();
    void trackListNames();
    void floodedAnswerFails_data();
    void floodedAnswerFails();
    void lookupOnItsThreadIsAbandoned();
    void cdgCheckOnSilentServerIsAbandoned();

private:
    // A plain three-track disc, or one whose first track carries CD+G packs.
    void useDisc(bool graphics, int firstSectors = 600);
    void serverDown();

    FakeCddbServer* m_server = nullptr;
    std::unique_ptr<RefusingPort> m_down; // the port of the server that is down, until the test ends
};

void TestCddb::init()
{
    m_server = new FakeCddbServer;
    QVERIFY2(m_server->startForLookups(), "the CDDB server did not start");
}

void TestCddb::cleanup()
{
    delete m_server;
    m_server = nullptr;
    m_down.reset();
    CdDiscSource::setSource(std::string());
}

void TestCddb::useDisc(bool graphics, int firstSectors)
{
    const discimage::Disc disc = discimage::write(
        tltest::freshDir("disc"), "disc", {{firstSectors, true, graphics}, {450, true, false}, {300, true, false}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
}

void TestCddb::serverDown()
{
    m_down = std::make_unique<RefusingPort>();
    QVERIFY2(m_down->port() != 0, "no port on 127.0.0.1 could be bound");
    cddb_opts.port = m_down->port();
}

void TestCddb::lookupSendsDiscAndReadsTitles()
{
    useDisc(false);
    // Titles come in UTF-8.
    const QString accented = QString::fromUtf8("Caf\xc3\xa9 \xc3\x91"
                                               "and\xc3\xba");
    m_server->setMatches({{"Pop", {"Intro", "Middle", accented}}});
    cddba lookup;
    QVERIFY2(lookup.getCddbInfo(), qPrintable("no answer; the server received: " + m_server->commands().join(" | ")));
    QCOMPARE(lookup.m_strGenre, QString("Pop"));
    QCOMPARE(lookup.m_titles, (QStringList {"Intro", "Middle", accented}));
    QCOMPARE(lookup.getTrackTitle(2), accented);
    QCOMPARE(lookup.getTrackTitle(3), QString());
    QCOMPARE(lookup.getTrackTitle(-1), QString());
    // The query names the disc id, the frame offsets (sector + 150) and the length in seconds.
    CdIo_t* cdio = CdDiscSource::open();
    QVERIFY2(cdio, "the disc image does not open");
    const uint32_t id = cddb_discid(cdio, 3);
    cdio_destroy(cdio);
    const QString query
        = QString("cddb query %1 3 150 750 1200 %2").arg(id, 8, 16, QLatin1Char('0')).arg((1350 + 150) / 75);
    QStringList sent;
    for (const QString& c : m_server->commands())
        sent << c.simplified();
    QVERIFY2(sent.contains(query), qPrintable(sent.join(" | ")));
}

void TestCddb::twoMatches()
{
    useDisc(false);
    m_server->setMatches({{"Pop", {"a1", "a2", "a3"}}, {"Karaoke", {"b1", "b2", "b3"}}});
    cddba lookup;
    QVERIFY2(lookup.getCddbInfo(), qPrintable("no answer; the server received: " + m_server->commands().join(" | ")));
    // A 3-track disc has three titles, the first match's; the genre is the last match's.
    QCOMPARE(lookup.nrAudioTracks(), 3);
    QCOMPARE(lookup.m_titles, (QStringList {"a1", "a2", "a3"}));
    QCOMPARE(lookup.getTrackTitle(3), QString());
    QCOMPARE(lookup.m_strGenre, QString("Karaoke"));
}

void TestCddb::detection_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<int>("matches");
    QTest::addColumn<QString>("genre");
    QTest::addColumn<bool>("graphics");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("firstSectors");
    // CDDB decides when it knows the disc; the disc is not read then.
    QTest::newRow("karaoke genre") << true << 1 << "KARAOKE" << false << 1 << 600;
    QTest::newRow("other genre") << true << 1 << "Pop" << true << 0 << 600;
    // Otherwise the first track's subchannel decides.
    QTest::newRow("no server, graphics") << false << 0 << "" << true << 1 << 600;
    QTest::newRow("no server, plain audio") << false << 0 << "" << false << 0 << 600;
    QTest::newRow("unknown disc, graphics") << true << 0 << "" << true << 1 << 600;
    QTest::newRow("unknown disc, plain audio") << true << 0 << "" << false << 0 << 600;
    // The scan ends at the end of a first track shorter than its 400 sectors.
    QTest::newRow("short first track") << false << 0 << "" << false << 0 << 100;
}

void TestCddb::detection()
{
    QFETCH(bool, server);
    QFETCH(int, matches);
    QFETCH(QString, genre);
    QFETCH(bool, graphics);
    QFETCH(int, code);
    QFETCH(int, firstSectors);
    useDisc(graphics, firstSectors);
    if (matches > 0)
        m_server->setMatches({{genre, {"x", "y", "z"}}});
    if (!server)
        serverDown();
    CheckCdgDisk checker;
    QCOMPARE(checker.getDiskCode(), code);
    CheckCDGProc proc;
    QCOMPARE(proc.startProcSyncron(), code == 1);
}

void TestCddb::asynchronousCheck()
{
    useDisc(true);
    serverDown();
    CheckCDGProc proc;
    QSignalSpy finished(&proc, &CheckCDGProc::sigFinished);
    proc.startProc("DVD");
    const QPointer<QThread> thread = proc.checkThread();
    QVERIFY(thread);
    QVERIFY2(thread->wait(60000), "the check did not end");
    // The checker is deleted as soon as it has answered. An event loop that runs that deletion
    // before anything else (as QTest's waits do) still gets the answer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(finished.size(), 0); // queued to this thread
    QVERIFY2(finished.wait(60000), "the check's answer was lost");
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(finished.size(), 1);
}

void TestCddb::scanOfAnUnreadableDiscEnds()
{
    // CDDB cannot tell and no sector of the disc can be read: the scan gives up after a bounded
    // number of tries, says which sector, and the disc is not taken for a CD+G disc.
    useDisc(true);
    serverDown();
    DiscReads reads;
    reads.failFrom(0);
    CheckCdgDisk checker;
    std::atomic<bool> done {false};
    int code = -1;
    std::thread scan([&] {
        code = checker.getDiskCode();
        done = true;
    });
    QTRY_VERIFY2_WITH_TIMEOUT(done.load(), qPrintable("the scan did not end: " + reads.describe()), 120000);
    scan.join();
    QCOMPARE(code, 0);
    QVERIFY2(reads.failedReads() >= 1 && reads.failedReads() <= CdSubcodeCapture::kMaxFailedReads,
        qPrintable(QString("expected 1 to %1 failed reads: %2").arg(CdSubcodeCapture::kMaxFailedReads).arg(reads.describe())));
    QVERIFY2(checker.scanError().contains("sector 0"), qPrintable("scan error: " + checker.scanError()));
}

void TestCddb::scanCanBeCancelled()
{
    // A CD+G disc that CDDB does not know: only the scan can tell, and it is cancelled while its
    // first drive read is held. It ends at once with "not CD+G", never having seen a pack.
    useDisc(true);
    serverDown();
    DiscReads reads;
    reads.holdFrom(0);
    CheckCdgDisk checker;
    std::atomic<bool> done {false};
    int code = -1;
    std::thread scan([&] {
        code = checker.getDiskCode();
        done = true;
    });
    const auto joinOnExit = qScopeGuard([&] {
        reads.release();
        scan.join();
    });
    QVERIFY2(reads.waitUntilHeld(120000), qPrintable("the scan never read the disc: " + reads.describe()));
    QVERIFY2(!done.load(), "the scan ended under a held read");
    checker.cancelJob();
    // The held read ends only if the cancel asked the reader to abort.
    reads.lookAtAbort();
    QTRY_VERIFY2_WITH_TIMEOUT(done.load(), qPrintable("the cancel did not end the scan: " + reads.describe()), 60000);
    QCOMPARE(code, 0);
    // Without the cancel the same disc is a CD+G disc.
    reads.holdFrom(-1);
    CheckCdgDisk again;
    QCOMPARE(again.getDiskCode(), 1);
}

void TestCddb::diagnostics_data()
{
    QTest::addColumn<bool>("disc");
    QTest::newRow("disc image") << true;
    QTest::newRow("no disc") << false;
}

void TestCddb::diagnostics()
{
    QFETCH(bool, disc);
    const QString dir = tltest::freshDir("diag");
    QString cue = dir + "/missing.cue";
    if (disc)
        cue = discimage::write(dir, "disc", {{300, true, false}, {200, true, false}}).cuePath;
    CdDiscSource::setSource(cue.toStdString());
    m_server->setMatches({{"Pop", {"a", "b"}}});
    cddba lookup;
    // For a CUE sheet libcdio reads the BIN file it names.
    QCOMPARE(lookup.getSourceDevice(), disc ? dir + "/disc.bin" : QString());
    QCOMPARE(lookup.getDiskType(), disc);
    // The lookup went to the server exactly when there was a disc to look up.
    bool queried = false;
    for (const QString& c : m_server->commands())
        queried = queried || c.startsWith("cddb query");
    QCOMPARE(queried, disc);
}

void TestCddb::trackListNames_data()
{
    // disc: "plain" (three audio tracks), "cdtext" (CD-Text names the first and the third),
    // "data first" (a data track, then the same three audio tracks); server: "titles" (one
    // match naming every disc track), "no match", "down"; source: "none", "cddb", "cdtext".
    QTest::addColumn<QString>("disc");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("baseName");
    QTest::addColumn<QStringList>("names");
    const QStringList none {"", "", ""};
    QTest::newRow("titles") << "plain"
                            << "titles"
                            << "cddb"
                            << "" << QStringList {"Intro", "Middle", "Finale"};
    QTest::newRow("base name") << "plain"
                               << "titles"
                               << "none"
                               << "Song" << QStringList {"Song 1", "Song 2", "Song 3"};
    QTest::newRow("empty base name") << "plain"
                                     << "down"
                                     << "none"
                                     << "" << QStringList {"Track 1", "Track 2", "Track 3"};
    QTest::newRow("lookup without answer") << "plain"
                                           << "down"
                                           << "cddb"
                                           << "" << none;
    QTest::newRow("lookup without match") << "plain"
                                          << "no match"
                                          << "cddb"
                                          << "" << none;
    // CD-Text names the tracks whenever CDDB has no title for them, and first when chosen.
    QTest::newRow("CD-Text, server down") << "cdtext"
                                          << "down"
                                          << "cddb"
                                          << "" << QStringList {"Uno", "", "Tres"};
    QTest::newRow("CD-Text, no match") << "cdtext"
                                       << "no match"
                                       << "cddb"
                                       << "" << QStringList {"Uno", "", "Tres"};
    QTest::newRow("CD-Text chosen, no match") << "cdtext"
                                              << "no match"
                                              << "cdtext"
                                              << "" << QStringList {"Uno", "", "Tres"};
    QTest::newRow("CD-Text chosen, titles") << "cdtext"
                                            << "titles"
                                            << "cdtext"
                                            << "" << QStringList {"Uno", "Middle", "Tres"};
    QTest::newRow("CDDB chosen, titles") << "cdtext"
                                         << "titles"
                                         << "cddb"
                                         << "" << QStringList {"Intro", "Middle", "Finale"};
    // CDDB names disc tracks, the rows are the audio tracks.
    QTest::newRow("data track first") << "data first"
                                      << "titles"
                                      << "cddb"
                                      << "" << QStringList {"Intro", "Middle", "Finale"};
}

void TestCddb::trackListNames()
{
    QFETCH(QString, disc);
    QFETCH(QString, server);
    QFETCH(QString, source);
    QFETCH(QString, baseName);
    QFETCH(QStringList, names);
    QList<discimage::Track> tracks {{600, true, false}, {450, true, false}, {300, true, false}};
    if (disc == "cdtext")
        tracks = {{600, true, false, "Uno"}, {450, true, false}, {300, true, false, "Tres"}};
    else if (disc == "data first")
        tracks.prepend(discimage::Track(150, false, false));
    const discimage::Disc image = discimage::write(tltest::freshDir("disc"), "disc", tracks);
    CdDiscSource::setSource(image.cuePath.toStdString());
    if (server == "titles") {
        QStringList titles {"Intro", "Middle", "Finale"};
        if (disc == "data first")
            titles.prepend("DataTrack");
        m_server->setMatches({{"Pop", titles}});
    } else if (server == "no match") {
        m_server->setMatches({});
    } else {
        serverDown();
    }
    CheckDiskInside lister;
    QList<QObject*> rows;
    const QString volume;
    lister.UpdateTrackList(&rows, source == "cddb", source == "cdtext", baseName, &volume);
    QCOMPARE(rows.size(), 3);
    const QStringList colors {"mintcream", "white", "mintcream"};
    const QStringList durations {"0:08", "0:06", "0:04"};
    for (int i = 0; i < 3; ++i) {
        auto* row = qobject_cast<DataTrackObject*>(rows.at(i));
        QCOMPARE(row->name(), names.at(i));
        QCOMPARE(row->rcolor(), colors.at(i));
        QCOMPARE(row->duration(), durations.at(i));
        QCOMPARE(row->selected(), false);
    }
    qDeleteAll(rows);
}

void TestCddb::floodedAnswerFails_data()
{
    QTest::addColumn<int>("flood");
    QTest::newRow("a million matches") << int(FloodingCddbServer::MillionEntries);
    QTest::newRow("a line of a gibibyte") << int(FloodingCddbServer::GibibyteLine);
}

// An answer far larger than any disc's entry fails the lookup once it passes the limit, with a
// message that says so; the lookup stops reading there, so the program never holds it. The limit
// is lowered here: libcddb takes what it is given a byte at a time, and what passed up to the
// limit only costs time.
void TestCddb::floodedAnswerFails()
{
    QFETCH(int, flood);
    useDisc(false);
    FloodingCddbServer server {FloodingCddbServer::Flood(flood)};
    QVERIFY2(server.port() != 0, "the flooding server did not start");
    cddb_opts.port = server.port();
    cddb_opts.maxReply = 64 * 1024;
    cddba lookup;
    QVERIFY(!lookup.getCddbInfo());
    QVERIFY(lookup.queryFailed());
    QCOMPARE(lookup.failure(), QString("The CDDB server's answer is larger than 64 KiB: no track names."));
    QCOMPARE(lookup.nrAudioTracks(), 0);
    QCOMPARE(lookup.m_strGenre, QString());
    // What left the server is the limit (less the greeting and the replies before the flood, which
    // count towards it) and what the sockets between hold, far from all of it (28 MiB of
    // matches, 1 GiB of line).
    const qint64 sent = server.floodSent();
    QVERIFY2(sent >= qint64(cddb_opts.maxReply) - 1024 && sent < 24 * 1024 * 1024,
        qPrintable(QString("the server sent %1 bytes of its flood").arg(sent)));
}

// The rip window's lookup on a thread of its own: a server that never answers holds only that
// thread, and abort() ends the lookup at once, whatever the time-out.
void TestCddb::lookupOnItsThreadIsAbandoned()
{
    useDisc(false);
    SilentPort silent;
    QVERIFY2(silent.port() != 0, "no port on 127.0.0.1 could be listened on");
    cddb_opts.port = silent.port();
    cddb_opts.timeout = 3600;
    CddbLookupThread lookup;
    QSignalSpy finished(&lookup, &QThread::finished);
    lookup.start();
    // The server holds the lookup for an hour: only the abort ends it within the wait.
    lookup.abort();
    QVERIFY2(finished.wait(60000), "the abandoned lookup goes on");
    QCOMPARE(lookup.answered(), false);
    QCOMPARE(lookup.lookup().nrAudioTracks(), 0);
    QCOMPARE(lookup.lookup().failure(), QString("The CDDB lookup was abandoned."));
}

// The CD+G check asks the server too: one that never answers holds the check only until it is
// stopped, or its owner goes, whatever the time-out; its thread ends then and says nothing more.
void TestCddb::cdgCheckOnSilentServerIsAbandoned()
{
    useDisc(true);
    SilentPort silent;
    QVERIFY2(silent.port() != 0, "no port on 127.0.0.1 could be listened on");
    cddb_opts.port = silent.port();
    cddb_opts.timeout = 3600;

    // Stopped while it waits on the server.
    auto* checker = new CheckCdgDisk;
    QSignalSpy code(checker, &CheckCdgDisk::sigFinished);
    checker->check();
    QThread* thread = checker->workerThread();
    QVERIFY(thread);
    QSignalSpy ended(thread, &QThread::finished);
    QVERIFY2(silent.waitForConnection(60000), "the check never asked the server");
    checker->stopThread();
    QVERIFY2(ended.wait(60000), "the stopped check still waits on the server");
    QCOMPARE(code.size(), 1);
    QCOMPARE(code.first().first().toInt(), 0);

    // Its owner destroyed while it waits: the lookup is left at once, its answer never comes.
    auto* proc = new CheckCDGProc;
    bool answered = false;
    QObject::connect(proc, &CheckCDGProc::sigFinished, [&answered] { answered = true; });
    proc->startProc("DVD");
    QVERIFY2(silent.waitForConnection(60000), "the second check never asked the server");
    delete proc;
    QVERIFY2(silent.waitUntilAllClosed(60000), "a check goes on waiting on the server after its owner went");
    QCoreApplication::processEvents();
    QCOMPARE(answered, false);
}

TL_QTEST_CORE_MAIN(TestCddb)
#include "tst_cddb.moc"
