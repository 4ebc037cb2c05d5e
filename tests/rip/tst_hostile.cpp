// SPDX-License-Identifier: GPL-3.0-or-later
// The rip against what lies to it: a CDDB server on 127.0.0.1 (a small python3 script) that never
// ends its reply, trickles it, closes in the middle, says nothing or sends names that are paths
// and control characters; and disc images cut short, or whose sheet points at what is not there.
#include "discimage.h"
#include "fakecddbserver.h"
#include "queuedspy.h"
#include "testenv.h"
#include "waits.h"

#include "platform/cd/cddiscsource.h"
#include "rip/cdgrip.h"
#include "rip/cddba.h"
#include "rip/cdiskinfo.h"
#include "rip/checkdiskinside.h"
#include "rip/datatrackobject.h"
#include "rip/ripaudiocd.h"
#include "rip/ripvcd.h"

#include <QDirIterator>
#include <QProcess>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// The lying server of the given kind, started for one test and killed when it goes.
class LyingServer
{
public:
    explicit LyingServer(const QString& mode)
    {
        m_process.start(QStringLiteral("python3"), {QStringLiteral(TL_LYING_CDDB), mode});
        if (!m_process.waitForStarted(tltest::kLongWaitMs))
            return;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(tltest::kLongWaitMs)) { }
        m_port = m_process.readLine().trimmed().toUShort();
    }
    ~LyingServer()
    {
        m_process.kill();
        m_process.waitForFinished(tltest::kLongWaitMs);
    }
    quint16 port() const { return m_port; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

// The outcome of one lookup run on a thread of its own, as the rip window's workers run it.
struct Lookup
{
    std::atomic<bool> done {false};
    bool answered = false;
    bool failed = false;
    QStringList titles;
};

std::shared_ptr<Lookup> startLookup()
{
    auto result = std::make_shared<Lookup>();
    // Detached: a lookup that never ends must not keep the test from reporting it.
    std::thread([result] {
        cddba lookup;
        result->answered = lookup.getCddbInfo();
        result->failed = lookup.queryFailed();
        for (int i = 0; i < lookup.nrAudioTracks(); ++i)
            result->titles << lookup.getTrackTitle(i);
        result->done = true;
    }).detach();
    return result;
}

// The track files of the disc's n audio tracks, as the rip window hands them to a job.
QList<QFileInfo> trackFiles(int n)
{
    QList<QFileInfo> files;
    files.reserve(n);
    while (files.size() < n)
        files.append(QFileInfo(CDiskInfo::audioTrackFile(QStringLiteral("/disc"), files.size())));
    return files;
}

// The names the rip window's track list gives the disc's tracks, from the CDDB server that
// cddb_opts points at.
QStringList listedTrackNames()
{
    QList<QObject*> rows;
    CheckDiskInside lister;
    lister.UpdateTrackList(&rows, true, false, QStringLiteral("Track"), nullptr);
    QStringList names;
    for (QObject* row : rows)
        names << static_cast<DataTrackObject*>(row)->name();
    qDeleteAll(rows);
    return names;
}

// Rips the selected tracks of the six-track disc into dest under the given names, as the rip
// window's audio job does; whether the job reported success.
bool ripAudio(const QString& selection, const QString& dest, const QStringList& names)
{
    RipAudioCd ripper;
    bool ok = false;
    QObject::connect(&ripper, &RipAudioCd::sigFinished, [&](bool allOk) { ok = allOk; });
    QList<QFileInfo> files = trackFiles(6);
    ripper.processSyncron(selection, &files, "/disc", dest, names, false);
    return ok;
}

// Every entry below root, as paths relative to it.
QStringList everything(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(root.size() + 1);
    out.sort();
    return out;
}

} // namespace

class TestHostile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lyingServerEndsTheLookup_data();
    void lyingServerEndsTheLookup();
    void titlesNeverLeaveTheFolder();
    void titlesLoseDirectionMarks_data();
    void titlesLoseDirectionMarks();
    void brokenImageEndsTheRip_data();
    void brokenImageEndsTheRip();
    void cutVideoCdEndsTheCopy();

private:
    QString m_base;
    QString m_cue;
};

void TestHostile::init()
{
    m_base = tltest::freshDir("hostile");
    const discimage::Disc disc = discimage::write(tltest::freshDir("hostile-disc"), "disc",
        {{20, true, false}, {20, true, false}, {20, true, false}, {20, true, false}, {20, true, false},
            {20, true, false}});
    m_cue = disc.cuePath;
    CdDiscSource::setSource(disc.cuePath.toStdString());
    cddb_opts.server = QStringLiteral("127.0.0.1");
    cddb_opts.noCache = true;
    cddb_opts.http = false;
    cddb_opts.timeout = 60;
}

void TestHostile::cleanup()
{
    CdDiscSource::setSource(std::string());
}

void TestHostile::lyingServerEndsTheLookup_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("timeout"); // libcddb's time-out of each read, seconds
    QTest::addColumn<bool>("noTitles");

    // Each line of an endless reply comes well inside the time-out of a read: only a bound on the
    // whole lookup ends it.
    QTest::newRow("read reply never ends") << "endless-read" << 60 << true;
    QTest::newRow("match list never ends") << "endless-query" << 60 << true;
    QTest::newRow("a byte now and then") << "trickle" << 1 << true;
    QTest::newRow("closes mid-reply") << "closes-mid-reply" << 60 << false;
    QTest::newRow("closes after the query") << "closes-after-query" << 60 << true;
    QTest::newRow("never answers") << "silent" << 1 << true;
    QTest::newRow("garbage greeting") << "bad-greeting" << 60 << true;
    QTest::newRow("wrong status code") << "wrong-status" << 60 << true;
    QTest::newRow("malformed lines") << "malformed" << 60 << false;
}

// A server that lies ends the lookup, which fails or answers; it is never held for ever, and
// what came before a cut is not taken for titles.
void TestHostile::lyingServerEndsTheLookup()
{
    QFETCH(QString, mode);
    QFETCH(int, timeout);
    QFETCH(bool, noTitles);
    LyingServer server(mode);
    QVERIFY2(server.port() != 0, "the lying CDDB server did not start (python3)");
    cddb_opts.port = server.port();
    cddb_opts.timeout = timeout;
    const std::shared_ptr<Lookup> lookup = startLookup();
    QTRY_VERIFY2_WITH_TIMEOUT(lookup->done.load(), "the lookup is still held by the server", tltest::kLongWaitMs);
    if (noTitles)
        QVERIFY2(lookup->titles.join(QString()).isEmpty(), qPrintable(lookup->titles.join(" | ").left(300)));
    for (const QString& t : lookup->titles)
        QVERIFY2(t.size() < 4096, qPrintable(QString("a title of %1 characters").arg(t.size())));
}

// Titles become file names: a rip with the names the track list took from a server that sends
// paths, control characters and overlong names writes only inside the chosen folder, each file
// under a usable name.
void TestHostile::titlesNeverLeaveTheFolder()
{
    LyingServer server(QStringLiteral("hostile-titles"));
    QVERIFY2(server.port() != 0, "the lying CDDB server did not start (python3)");
    cddb_opts.port = server.port();
    const QStringList names = listedTrackNames();
    QCOMPARE(names.size(), 6);
    QVERIFY2(names.first().contains("escaped"), qPrintable(names.join(" | ")));

    const QString dest = m_base + "/out/chosen";
    QVERIFY(QDir().mkpath(dest));
    const QStringList outsideBefore = everything(m_base + "/out");
    QVERIFY(ripAudio("0;1;2;3;4;5", dest, names));
    const QStringList written = everything(dest);
    QCOMPARE(written.size(), 6);
    for (const QString& name : written) {
        QVERIFY2(!name.contains('/') && !name.startsWith('.'), qPrintable(name));
        QVERIFY2(name.toUtf8().size() < 250, qPrintable(name));
        for (const QChar c : name)
            QVERIFY2(c.category() != QChar::Other_Control, qPrintable(name.toUtf8().toPercentEncoding()));
    }
    QStringList outsideAfter;
    for (const QString& p : everything(m_base + "/out")) {
        if (!p.startsWith("chosen/"))
            outsideAfter << p;
    }
    QCOMPARE(outsideAfter, outsideBefore);
    QVERIFY(!QFile::exists(m_base + "/escaped") && !QFile::exists("/tmp/absolute.wav"));
}

void TestHostile::titlesLoseDirectionMarks_data()
{
    QTest::addColumn<QString>("title"); // of track 1, as the CDDB server sends it (UTF-8)
    QTest::addColumn<QString>("file");  // the name of the ripped file
    // A right-to-left override turns what follows around on the screen: "Song<RLO>vaw.exe" is
    // shown as "Songexe.wav". Every character that changes the direction of what follows goes.
    QTest::newRow("right-to-left override") << QString::fromUtf8("Song\u202Evaw.exe") << "Songvaw.exe.wav";
    QTest::newRow("embeddings and overrides")
        << QString::fromUtf8("a\u202Ab\u202Bc\u202Cd\u202De") << "abcde.wav";
    QTest::newRow("isolates") << QString::fromUtf8("\u2066a\u2067b\u2068c\u2069") << "abc.wav";
    QTest::newRow("direction marks") << QString::fromUtf8("x\u200Ey\u200Fz\u061C") << "xyz.wav";
    QTest::newRow("C0 and C1 controls") << QString::fromUtf8("one\u0001two\u0085three\u009Bfour")
                                        << "onetwothreefour.wav";
    // Letters of every script stay, right-to-left ones too.
    QTest::newRow("accents") << QString::fromUtf8("Caf\u00E9 \u00DCber") << QString::fromUtf8("Caf\u00E9 \u00DCber.wav");
    QTest::newRow("Hebrew letters") << QString::fromUtf8("\u05E9\u05D9\u05E8 2") << QString::fromUtf8("\u05E9\u05D9\u05E8 2.wav");
    QTest::newRow("nothing but marks") << QString::fromUtf8("\u202E\u200F") << "Track 1.wav";
}

// A title from CDDB becomes the ripped file's name without the characters that would make the
// name show as something it is not.
void TestHostile::titlesLoseDirectionMarks()
{
    QFETCH(QString, title);
    QFETCH(QString, file);
    FakeCddbServer server;
    server.setMatches({{QStringLiteral("Pop"), {title, "2", "3", "4", "5", "6"}}});
    QVERIFY2(server.startForLookups(), "the CDDB server did not start");
    const QStringList names = listedTrackNames();
    QVERIFY2(names.size() == 6 && names.first() == title, qPrintable(names.join(" | ").toUtf8().toPercentEncoding()));

    const QString dest = m_base + "/ripped";
    QVERIFY(QDir().mkpath(dest));
    QVERIFY(ripAudio("0;", dest, names));
    const QStringList written = everything(dest);
    QVERIFY2(written == QStringList {file}, qPrintable(written.join(" | ").toUtf8().toPercentEncoding()));
}

void TestHostile::brokenImageEndsTheRip_data()
{
    // The disc: six audio tracks of 20 sectors, one BIN of 120 sectors.
    QTest::addColumn<qint64>("binBytes"); // the BIN cut to this size, -1 leaves it whole
    QTest::addColumn<QString>("cue");     // the sheet written instead, empty keeps it
    constexpr qint64 sector = 2352;
    // A cut in the last track cannot be seen: a CUE sheet gives that track the rest of the BIN.
    QTest::newRow("cut mid-sector in track 3") << 50 * sector + 1000 << QString();
    QTest::newRow("cut at a sector boundary in track 5") << 90 * sector << QString();
    QTest::newRow("cut in the middle of track 5") << 90 * sector + 7 << QString();
    QTest::newRow("cut inside the last sector of track 5") << 100 * sector - 1 << QString();
    const QString head = "FILE \"disc.bin\" BINARY\n";
    QTest::newRow("track without INDEX 01")
        << qint64(-1)
        << head + "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n  TRACK 03 AUDIO\n    INDEX 01 00:01:00\n";
    // libcdio falls back to the BIN named after the sheet: that one is empty.
    QTest::newRow("missing BIN") << qint64(0)
                                 << "FILE \"gone.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    QTest::newRow("no tracks") << qint64(-1) << head;
    QTest::newRow("huge declared track")
        << qint64(-1) << head + "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 79:00:00\n";
}

// A damaged image ends the rip: a track that cannot be read whole fails with a message, and the
// folder holds only complete files.
void TestHostile::brokenImageEndsTheRip()
{
    QFETCH(qint64, binBytes);
    QFETCH(QString, cue);
    const QString bin = QFileInfo(m_cue).path() + "/disc.bin";
    if (binBytes >= 0)
        QVERIFY(QFile::resize(bin, binBytes));
    if (!cue.isEmpty()) {
        QFile sheet(m_cue);
        QVERIFY(sheet.open(QIODevice::WriteOnly | QIODevice::Truncate) && sheet.write(cue.toUtf8()) > 0);
    }
    const QString dest = tltest::freshDir("broken-out");
    auto* ripper = new RipAudioCd;
    const QPointer<RipAudioCd> alive(ripper);
    QueuedSpy finished(ripper, &RipAudioCd::sigFinished);
    QueuedSpy errors(ripper, &RipAudioCd::sigError);
    QList<QFileInfo> files = trackFiles(6);
    ripper->process("0;1;2;3;4;5", &files, "/disc", dest, {"A", "B", "C", "D", "E", "F"}, false);
    QTRY_VERIFY2_WITH_TIMEOUT(finished.size() == 1, "the rip did not end", tltest::kLongWaitMs);
    QTRY_VERIFY2_WITH_TIMEOUT(!alive, "the job outlived its end", tltest::kLongWaitMs);
    const bool ok = finished.first().first().toBool();
    QVERIFY2(!ok, "a damaged image was ripped as if whole");
    QVERIFY2(!errors.isEmpty(), "the failure has no message");
    for (const QFileInfo& f : QDir(dest).entryInfoList(QDir::Files | QDir::Hidden)) {
        QVERIFY2(f.suffix() == "wav", qPrintable("left behind: " + f.fileName()));
        QCOMPARE(f.size(), 44 + 20 * 2352);
    }
}

// A video CD image cut in the middle of a sector of its second track file: that copy fails, the
// first is whole, and no part of the second is left.
void TestHostile::cutVideoCdEndsTheCopy()
{
    const QString dir = tltest::freshDir("vcdcut");
    QList<QByteArray> padded;
    const QString cue = discimage::writeVideoCd(dir, "vcd", {"AVSEQ01.DAT", "AVSEQ02.DAT"},
        {QByteArray(2324 * 8, 'p'), QByteArray(2324 * 5, 'q')}, &padded);
    // Three sectors and a part of one short: the cut lies inside the second file's track.
    const QString bin = dir + "/vcd.bin";
    QVERIFY(QFile::resize(bin, QFileInfo(bin).size() - 3 * 2352 - 1000));
    CdDiscSource::setSource(cue.toStdString());
    CDiskInfo info;
    CDiskInfo::esDiskType kind = 0;
    QVERIFY(info.getDiskType(QString(), kind));
    QCOMPARE(kind, 3);
    QList<QFileInfo> files;
    QVERIFY(info.getMedilFiles(&files, 3));
    QCOMPARE(files.size(), 2);
    const QString dest = tltest::freshDir("vcdcut-out");
    auto* copier = new RipVcd;
    const QPointer<RipVcd> alive(copier);
    QueuedSpy finished(copier, &RipVcd::sigFinished);
    copier->process("0;1", &files, info.getFullMediaPath(), dest, false, true, QString());
    QTRY_VERIFY2_WITH_TIMEOUT(finished.size() == 1, "the copy did not end", tltest::kLongWaitMs);
    QTRY_VERIFY2_WITH_TIMEOUT(!alive, "the copier outlived its job", tltest::kLongWaitMs);
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(QDir(dest).entryList(QDir::Files | QDir::Hidden), QStringList {"AVSEQ01.dat"});
    QFile first(dest + "/AVSEQ01.dat");
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), padded.at(0));
}

TL_QTEST_CORE_MAIN(TestHostile)
#include "tst_hostile.moc"
