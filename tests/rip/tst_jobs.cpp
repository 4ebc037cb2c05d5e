// SPDX-License-Identifier: GPL-3.0-or-later
// The rip jobs on disc images: audio tracks to WAV files, CD+G tracks to MP3 and CD+G files,
// video-CD track files to copies; naming, overwrite, progress, failures, unreadable sectors and
// cancel.
#include "discimage.h"
#include "discreads.h"
#include "queuedspy.h"
#include "testenv.h"

#include "platform/cd/cddiscsource.h"
#include "platform/cd/cdvideocdreader.h"
#include "rip/cdgrip.h"
#include "rip/cdiskinfo.h"
#include "rip/cdparanoia.h"
#include "rip/ripaudiocd.h"
#include "rip/ripvcd.h"
#include "rip/ripworker.h"

#include <QProcess>
#include <QScopeGuard>
#include <QtEndian>
#include <QtTest>

#include <cdio/cdio.h>

namespace {

QList<QFileInfo> trackFiles(int n)
{
    QList<QFileInfo> files;
    for (int i = 0; i < n; ++i)
        files << QFileInfo(CDiskInfo::audioTrackFile("/disc", i));
    return files;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Seconds of audio that ffprobe finds in an MP3 file, -1 when it cannot read it.
double mp3Seconds(const QString& path)
{
    QProcess p;
    p.start("ffprobe",
        {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels:format=duration", "-of",
            "default=nw=1", path});
    if (!p.waitForFinished(120000))
        return -1;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (!out.contains("codec_name=mp3") || !out.contains("sample_rate=44100") || !out.contains("channels=2"))
        return -1;
    const int at = out.indexOf("duration=");
    return at < 0 ? -1 : out.mid(at + 9).section('\n', 0, 0).toDouble();
}

} // namespace

class TestJobs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { CdDiscSource::setSource(std::string()); }

    void audioTracksToWav();
    void audioNamesAndCopies_data();
    void audioNamesAndCopies();
    void audioFailedReadKeepsOldFile_data();
    void audioFailedReadKeepsOldFile();
    void cdgTracksToMp3AndGraphics();
    void cdgCopyNamingSharesNumber();
    void cdgFailureIsReported();
    void cutImageEndsTheReadWithAMessage_data();
    void cutImageEndsTheReadWithAMessage();
    void cutSubchannelIsReported();
    void cdgPairStaysWhenSecondMoveFails();
    void cancelKeepsTheUsersFiles_data();
    void cancelKeepsTheUsersFiles();
    void vcdCopies_data();
    void vcdCopies();
    void vcdMissingSourceIsAFailure();
    void vcdReadFromTheDisc();
    void vcdUnreadableSectorKeepsOldFile();
    void vcdCancelKeepsOldFile();
    void selectionParsing_data();
    void selectionParsing();

private:
    discimage::Disc m_disc;
    QString m_dest;
};

void TestJobs::init()
{
    m_disc = discimage::write(
        tltest::freshDir("disc"), "disc", {{150, true, false}, {120, true, true}, {180, true, false}});
    CdDiscSource::setSource(m_disc.cuePath.toStdString());
    m_dest = tltest::freshDir("out");
}

void TestJobs::audioTracksToWav()
{
    RipAudioCd ripper;
    QList<QPair<int, float>> progress;
    bool finished = false;
    bool allOk = false;
    connect(&ripper, &RipAudioCd::filePercentProcessed, this, [&](int i, float f) { progress << qMakePair(i, f); });
    connect(&ripper, &RipAudioCd::sigFinished, this, [&](bool ok) {
        finished = true;
        allOk = ok;
    });
    QList<QFileInfo> files = trackFiles(3);
    ripper.processSyncron("0;2", &files, "/disc", m_dest, {"Track 1", "Track 2", "Track 3"}, false);
    QVERIFY2(finished, "the run ended without its finished signal");
    QVERIFY2(allOk, "the run reported a failed track");
    QCOMPARE(QDir(m_dest).entryList(QDir::Files), (QStringList {"Track 1.wav", "Track 3.wav"}));
    const int sectors[] = {150, 180};
    const int firsts[] = {0, 270};
    const char* names[] = {"Track 1.wav", "Track 3.wav"};
    for (int k = 0; k < 2; ++k) {
        const QByteArray wav = readAll(m_dest + "/" + names[k]);
        const quint32 data = 2352u * sectors[k];
        QCOMPARE(wav.size(), int(44 + data));
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 4), data + 36);
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 40), data);
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 24), 44100u);
        const QByteArray expected = m_disc.bin.mid(firsts[k] * 2352, int(data));
        QVERIFY2(wav.mid(44) == expected,
            qPrintable(QString(names[k]) + ": " + discimage::difference(wav.mid(44), expected)));
    }
    QCOMPARE(ripper.m_strCurrentFile, m_dest + "/Track 3.wav");
    // First track 0 to 0.5, second 0.5 to 1, with their own indexes.
    QVERIFY2(!progress.isEmpty(), "no progress reported");
    for (const auto& p : progress) {
        const bool inRange
            = p.first == 0 ? p.second > 0.f && p.second <= 0.5f : p.first == 2 && p.second > 0.5f && p.second <= 1.f;
        QVERIFY2(inRange,
            qPrintable(QString("track index %1 at %2: expected index 0 in (0, 0.5] or 2 in (0.5, 1]")
                           .arg(p.first)
                           .arg(p.second)));
    }
    QVERIFY2(progress.last().second > 0.98f,
        qPrintable(QString("last report %1, expected above 0.98").arg(progress.last().second)));
}

void TestJobs::audioNamesAndCopies_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free name") << QStringList {"Song"} << false << QStringList {} << "Song.wav";
    QTest::newRow("taken once") << QStringList {"Song"} << false << QStringList {"Song.wav"} << "Copy1 of Song.wav";
    QTest::newRow("taken twice") << QStringList {"Song"} << false << QStringList {"Song.wav", "Copy1 of Song.wav"}
                                 << "Copy2 of Song.wav";
    QTest::newRow("overwrite") << QStringList {"Song"} << true << QStringList {"Song.wav"} << "Song.wav";
    QTest::newRow("slashes") << QStringList {"AC/DC\\Live"} << false << QStringList {} << "AC-DC-Live.wav";
    // Titles that would make a hidden file, or none at all, fall back to the track number.
    QTest::newRow("hidden") << QStringList {".."} << false << QStringList {} << "Track 1.wav";
    QTest::newRow("empty") << QStringList {""} << false << QStringList {} << "Track 1.wav";
    QTest::newRow("no name") << QStringList {} << false << QStringList {} << "Track 1.wav";
}

void TestJobs::audioNamesAndCopies()
{
    QFETCH(QStringList, names);
    QFETCH(bool, overwrite);
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    for (const QString& p : present) {
        QFile f(m_dest + "/" + p);
        QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.fileName() + ": " + f.errorString()));
        f.write("old");
    }
    RipAudioCd ripper;
    QList<QFileInfo> files = trackFiles(3);
    ripper.processSyncron("0", &files, "/disc", m_dest, names, overwrite);
    QCOMPARE(ripper.m_strCurrentFile, m_dest + "/" + expected);
    QCOMPARE(QFileInfo(m_dest + "/" + expected).size(), 44 + 150 * 2352);
    for (const QString& p : present) {
        if (p != expected)
            QCOMPARE(readAll(m_dest + "/" + p), QByteArray("old"));
    }
    QCOMPARE(QDir(m_dest).entryList(QDir::Files).size(), present.size() + (present.contains(expected) ? 0 : 1));
}

void TestJobs::audioFailedReadKeepsOldFile_data()
{
    QTest::addColumn<bool>("discGone");
    QTest::addColumn<QString>("because"); // part of the error text
    QTest::newRow("disc gone") << true << "Cannot open the disc";
    // Every drive read reaching sector 100 of the 150-sector track fails.
    QTest::newRow("sector unreadable") << false << "sector";
}

void TestJobs::audioFailedReadKeepsOldFile()
{
    // The read fails: the existing file stays as it was, nothing is left over, and the error
    // says why.
    QFETCH(bool, discGone);
    QFETCH(QString, because);
    QFile f(m_dest + "/Song.wav");
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.fileName() + ": " + f.errorString()));
    f.write("old");
    f.close();
    if (discGone)
        CdDiscSource::setSource((m_dest + "/gone.cue").toStdString());
    DiscReads reads;
    reads.failFrom(discGone ? -1 : 100);
    RipAudioCd ripper;
    QCOMPARE(ripper.ripTrack(QString(), 0, m_dest + "/Song.wav"), false);
    QVERIFY2(ripper.m_strError.contains(because), qPrintable("error text: " + ripper.m_strError));
    QCOMPARE(readAll(m_dest + "/Song.wav"), QByteArray("old"));
    QCOMPARE(QDir(m_dest).entryList(QDir::Files), QStringList {"Song.wav"});
}

void TestJobs::cdgTracksToMp3AndGraphics()
{
    auto* ripper = new CDGRip("toc", m_dest);
    QueuedSpy finished(ripper, &CDGRip::sigFinished);
    QueuedSpy errors(ripper, &CDGRip::sigError);
    QSignalSpy progress(ripper, &CDGRip::processingTrack); // read once the job's thread has ended
    QList<QFileInfo> files = trackFiles(3);
    QPointer<CDGRip> alive(ripper);
    ripper->process("1;2", &files, "/disc", {"One", "AC/DC\\Live", "Three"}, false);
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() + errors.size() > 0, 120000);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.isEmpty() ? QString() : errors.first().first().toString()));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toString(), m_dest);
    QTRY_VERIFY_WITH_TIMEOUT(!alive, 30000); // the ripper goes with its thread when the job ends
    // Track 2 carries graphics: the file holds every pack of every sector, the last two sectors'
    // included (their packs end in the first sectors of track 3).
    const QByteArray cdg2 = readAll(m_dest + "/AC-DC-Live.cdg");
    QCOMPARE(cdg2.size(), 120 * 96);
    QVERIFY2(cdg2 == m_disc.packs.at(1), qPrintable(discimage::difference(cdg2, m_disc.packs.at(1))));
    // Track 3 is the last of the disc: its full length too, though nothing follows it.
    QCOMPARE(QFileInfo(m_dest + "/Three.cdg").size(), qint64(180 * 96));
    const double seconds2 = mp3Seconds(m_dest + "/AC-DC-Live.mp3");
    QVERIFY2(qAbs(seconds2 - 120 / 75.0) < 0.1,
        qPrintable(QString("AC-DC-Live.mp3 lasts %1 s, expected 1.6 s").arg(seconds2)));
    const double seconds3 = mp3Seconds(m_dest + "/Three.mp3");
    QVERIFY2(
        qAbs(seconds3 - 180 / 75.0) < 0.1, qPrintable(QString("Three.mp3 lasts %1 s, expected 2.4 s").arg(seconds3)));
    QCOMPARE(QDir(m_dest).entryList(QDir::Files, QDir::Name),
        (QStringList {"AC-DC-Live.cdg", "AC-DC-Live.mp3", "Three.cdg", "Three.mp3"}));
    // Percentages over the whole run with one-based track numbers.
    QVERIFY2(!progress.isEmpty(), "no progress reported");
    int last = -1;
    for (const QList<QVariant>& p : qAsConst(progress)) {
        const int percent = p.at(0).toInt();
        const int track = p.at(1).toInt();
        const bool inRange = (track == 2 && percent <= 50) || (track == 3 && percent >= 50);
        QVERIFY2(inRange && percent >= last,
            qPrintable(QString("track %1 at %2 % after %3 %: expected track 2 up to 50 %, then track 3, rising")
                           .arg(track)
                           .arg(percent)
                           .arg(last)));
        last = percent;
    }
    QVERIFY2(last >= 97, qPrintable(QString("last report %1 %, expected at least 97 %").arg(last)));
}

void TestJobs::cdgCopyNamingSharesNumber()
{
    QFile f(m_dest + "/Song.cdg");
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.fileName() + ": " + f.errorString()));
    f.close();
    CDGRip ripper("toc", m_dest);
    QString mp3;
    QString cdg;
    ripper.getOutputFilePath(m_dest, "Song", mp3, cdg);
    QCOMPARE(mp3, m_dest + "/Copy1 of Song.mp3");
    QCOMPARE(cdg, m_dest + "/Copy1 of Song.cdg");
}

void TestJobs::cdgFailureIsReported()
{
    // Nothing can be written: the run ends with an error naming the track, not with success.
    auto* ripper = new CDGRip("toc", m_dest + "/missing/folder");
    const QPointer<CDGRip> alive(ripper);
    QueuedSpy finished(ripper, &CDGRip::sigFinished);
    QueuedSpy errors(ripper, &CDGRip::sigError);
    QList<QFileInfo> files = trackFiles(3);
    ripper->process("1", &files, "/disc", {"One", "Two", "Three"}, false);
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() + errors.size() > 0, 120000);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(errors.size(), 1);
    const QString error = errors.first().first().toString();
    QVERIFY2(error.contains("Two"), qPrintable(QString("the error \"%1\" does not name track \"Two\"").arg(error)));
    QTRY_VERIFY2_WITH_TIMEOUT(!alive, "the ripper outlived its job", 30000);
}

void TestJobs::cutImageEndsTheReadWithAMessage_data()
{
    QTest::addColumn<bool>("graphics");
    QTest::newRow("audio") << false;
    QTest::newRow("CD+G") << true;
}

void TestJobs::cutImageEndsTheReadWithAMessage()
{
    // The BIN ends 50 sectors into track 2 (sectors 150 to 269). The job ends with a message that
    // says so, at once: the missing sectors are never retried.
    QFETCH(bool, graphics);
    const QString bin = QFileInfo(m_disc.cuePath).path() + "/disc.bin";
    QVERIFY2(QFile::resize(bin, 200 * 2352), qPrintable(bin));
    QList<QFileInfo> files = trackFiles(3);
    QPointer<RipWorker> alive;
    QString error;
    bool succeeded = false;
    std::unique_ptr<QueuedSpy> finished;
    std::unique_ptr<QueuedSpy> errors;
    if (graphics) {
        auto* ripper = new CDGRip("toc", m_dest);
        alive = ripper;
        finished = std::make_unique<QueuedSpy>(ripper, &CDGRip::sigFinished);
        errors = std::make_unique<QueuedSpy>(ripper, &CDGRip::sigError);
        ripper->process("0;1", &files, "/disc", {"One", "Two", "Three"}, false);
    } else {
        auto* ripper = new RipAudioCd;
        alive = ripper;
        finished = std::make_unique<QueuedSpy>(ripper, &RipAudioCd::sigFinished);
        errors = std::make_unique<QueuedSpy>(ripper, &RipAudioCd::sigError);
        ripper->process("0;1", &files, "/disc", m_dest, {"One", "Two", "Three"}, false);
    }
    const auto cancelOnExit = qScopeGuard([&] {
        if (alive) {
            alive->cancelJob();
            alive->waitForEnd(10000);
        }
    });
    QTRY_VERIFY2_WITH_TIMEOUT(
        finished->size() + errors->size() > 0, "the job did not end within a minute on a cut image", 60000);
    // A CD+G job ends with its error alone; an audio job with its error and then its end.
    QTRY_COMPARE_WITH_TIMEOUT(finished->size(), graphics ? 0 : 1, 10000);
    if (!graphics)
        succeeded = finished->first().first().toBool();
    QCOMPARE(errors->size(), 1);
    error = errors->first().first().toString();
    QCOMPARE(succeeded, false);
    QVERIFY2(error.contains("The disc image ends inside track 2"), qPrintable("error: " + error));
    // The whole first track is kept; nothing of the second is left.
    const QStringList kept = graphics ? QStringList {"One.cdg", "One.mp3"} : QStringList {"One.wav"};
    QCOMPARE(QDir(m_dest).entryList(QDir::Files), kept);
}

void TestJobs::cutSubchannelIsReported()
{
    // The subchannel file ends 50 sectors into track 2 (sectors 150 to 269): its graphics are
    // incomplete. The rip says so, naming the track, and keeps nothing of it; track 1 is whole.
    const QString sidecar = QFileInfo(m_disc.cuePath).path() + "/disc.sub96";
    QVERIFY2(QFile::resize(sidecar, 200 * 96), qPrintable(sidecar));
    auto* ripper = new CDGRip("toc", m_dest);
    const QPointer<CDGRip> alive(ripper);
    QueuedSpy finished(ripper, &CDGRip::sigFinished);
    QueuedSpy errors(ripper, &CDGRip::sigError);
    QList<QFileInfo> files = trackFiles(3);
    ripper->process("0;1", &files, "/disc", {"One", "Two", "Three"}, false);
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() + errors.size() > 0, 120000);
    QTRY_VERIFY2_WITH_TIMEOUT(!alive, "the ripper outlived its job", 30000);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(errors.size(), 1);
    const QString error = errors.first().first().toString();
    QVERIFY2(error.contains("Could not rip: Two") && error.contains(sidecar)
            && error.contains("ends inside track 2: the track's CD+G graphics are incomplete"),
        qPrintable("error: " + error));
    QCOMPARE(QDir(m_dest).entryList(QDir::Files, QDir::Name), (QStringList {"One.cdg", "One.mp3"}));
}

void TestJobs::cdgPairStaysWhenSecondMoveFails()
{
    // An earlier rip's pair, overwritten; the .mp3's name is taken by a folder, so the second move
    // fails after the first. The earlier .cdg stays beside the earlier .mp3 name, and no new .cdg
    // pretends to go with it.
    const QByteArray earlier = "the earlier graphics";
    QFile cdg(m_dest + "/Two.cdg");
    QVERIFY(cdg.open(QIODevice::WriteOnly) && cdg.write(earlier) == earlier.size());
    cdg.close();
    QVERIFY(QDir().mkpath(m_dest + "/Two.mp3/inside"));
    auto* ripper = new CDGRip("toc", m_dest);
    const QPointer<CDGRip> alive(ripper);
    QueuedSpy finished(ripper, &CDGRip::sigFinished);
    QueuedSpy errors(ripper, &CDGRip::sigError);
    QList<QFileInfo> files = trackFiles(3);
    ripper->process("1", &files, "/disc", {"One", "Two", "Three"}, true);
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() + errors.size() > 0, 120000);
    QTRY_VERIFY2_WITH_TIMEOUT(!alive, "the ripper outlived its job", 30000);
    QCOMPARE(finished.size(), 0);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().first().toString().contains("Two.mp3"), qPrintable(errors.first().first().toString()));
    QCOMPARE(readAll(m_dest + "/Two.cdg"), earlier);
    QCOMPARE(QDir(m_dest).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
        (QStringList {"Two.cdg", "Two.mp3"}));
    QVERIFY(QFileInfo(m_dest + "/Two.mp3/inside").isDir());
}

void TestJobs::cancelKeepsTheUsersFiles_data()
{
    // The user's complete files of an earlier rip lie in the folder, under the names the first
    // track takes (with "Overwrite existing files" on) or beside them (off: "Copy1 of").
    QTest::addColumn<bool>("graphics");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<QStringList>("existing");
    QTest::newRow("audio, overwrite") << false << true << QStringList {"A.wav"};
    QTest::newRow("audio, keep") << false << false << QStringList {"A.wav"};
    QTest::newRow("CD+G, overwrite") << true << true << QStringList {"A.cdg", "A.mp3"};
    QTest::newRow("CD+G, keep") << true << false << QStringList {"A.cdg", "A.mp3"};
}

void TestJobs::cancelKeepsTheUsersFiles()
{
    QFETCH(bool, graphics);
    QFETCH(bool, overwrite);
    QFETCH(QStringList, existing);
    const discimage::Disc disc
        = discimage::write(tltest::freshDir("long"), "long", {{3000, true, graphics}, {3000, true, graphics}});
    CdDiscSource::setSource(disc.cuePath.toStdString());
    for (const QString& name : existing) {
        QFile f(m_dest + "/" + name);
        QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.fileName() + ": " + f.errorString()));
        QCOMPARE(f.write("complete " + name.toUtf8()), qint64(9 + name.size()));
    }
    // The first track's read is held in its middle by a drive that does not heed the abort
    // request, so the cancel comes while the run is under way and has to return without waiting
    // for the read. The reader fetches 1200 sectors at a time before it hands them on, so the
    // hold lies in the second such block.
    DiscReads reads;
    reads.holdIgnoringAbort(1500);
    RipWorker* job = nullptr;
    QList<QFileInfo> files = trackFiles(2);
    if (graphics) {
        auto* ripper = new CDGRip("toc", m_dest);
        job = ripper;
        ripper->process("0;1", &files, "/disc", {"A", "B"}, overwrite);
    } else {
        auto* ripper = new RipAudioCd;
        job = ripper;
        ripper->process("0;1", &files, "/disc", m_dest, {"A", "B"}, overwrite);
    }
    const QPointer<RipWorker> alive(job);
    QueuedSpy ended(job, &RipWorker::jobEnded);
    // Every signal that reports an end; none may come from a cancelled run.
    QList<QMetaObject::Connection> reports;
    int endReports = 0;
    const auto count = [&endReports] { ++endReports; };
    if (auto* c = qobject_cast<CDGRip*>(job)) {
        reports << connect(c, &CDGRip::sigFinished, this, count, Qt::QueuedConnection);
        reports << connect(c, &CDGRip::sigError, this, count, Qt::QueuedConnection);
    } else {
        reports << connect(qobject_cast<RipAudioCd*>(job), &RipAudioCd::sigFinished, this, count, Qt::QueuedConnection);
    }
    // A check that fails below still lets the run go.
    auto stopOnExit = qScopeGuard([&] {
        reads.release();
        if (alive)
            alive->cancelJob();
        QTRY_VERIFY_WITH_TIMEOUT(!alive, 60000);
    });
    QVERIFY2(reads.waitUntilHeld(120000), qPrintable("the run never reached sector 1500: " + reads.describe()));
    job->cancelJob();
    // Returned while the drive read is still held: the cancel waited for nothing.
    QVERIFY2(reads.isHeld(), qPrintable("the cancel returned only after the held read: " + reads.describe()));
    QVERIFY2(alive, "the job object went away under the cancel");
    reads.release();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
    QTRY_VERIFY2_WITH_TIMEOUT(!alive, "the job outlived its thread", 30000);
    QCOMPARE(endReports, 0);
    // The second track is never read.
    for (const DiscReads::Read& r : reads.reads())
        QVERIFY2(r.first < 3000,
            qPrintable(
                QString("a drive read at sector %1, in the second track; %2").arg(r.first).arg(reads.describe())));
    // The user's files are as they were and nothing else is left: no part file, no partial track
    // under a final name.
    QCOMPARE(QDir(m_dest).entryList(QDir::Files, QDir::Name), existing);
    for (const QString& name : existing)
        QCOMPARE(readAll(m_dest + "/" + name), "complete " + name.toUtf8());
}

void TestJobs::vcdCopies_data()
{
    QTest::addColumn<bool>("useLookup");
    QTest::addColumn<QString>("baseName");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("base name") << false << "Party" << QStringList {"Party1.dat", "Party2.dat"};
    QTest::newRow("no base name") << false << "" << QStringList {"Track1.dat", "Track2.dat"};
    QTest::newRow("own names") << true << "" << QStringList {"AVSEQ01.dat", "avseq02.dat"};
}

void TestJobs::vcdCopies()
{
    QFETCH(bool, useLookup);
    QFETCH(QString, baseName);
    QFETCH(QStringList, expected);
    const QString volume = tltest::freshDir("vcd");
    QVERIFY2(QDir(volume).mkdir("MPEGAV"), qPrintable("cannot make " + volume + "/MPEGAV"));
    QByteArray one(10000, 'a');
    QByteArray two(5000, 'b');
    for (auto [name, bytes] : {qMakePair(QString("AVSEQ01.DAT"), one), qMakePair(QString("avseq02.dat"), two)}) {
        QFile f(volume + "/MPEGAV/" + name);
        QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.fileName() + ": " + f.errorString()));
        f.write(bytes);
    }
    CDiskInfo info;
    CDiskInfo::esDiskType kind = 0;
    QVERIFY2(info.getDiskType(volume, kind), "the folder is not taken for a video CD");
    QCOMPARE(kind, 3);
    QList<QFileInfo> files;
    QVERIFY2(info.getMedilFiles(&files, 3), "no track files found");
    QCOMPARE(files.size(), 2);
    auto* copier = new RipVcd;
    const QPointer<RipVcd> copierAlive(copier);
    QueuedSpy finished(copier, &RipVcd::sigFinished);
    QSignalSpy progress(copier, &RipVcd::filePercentProcessed); // read once the job's thread has ended
    copier->process("0;1", &files, info.getFullMediaPath(), m_dest, false, useLookup, baseName);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(finished.first().first().toBool(), true);
    // The job's thread ends by itself and the copier goes with it; its signals are all in.
    QTRY_VERIFY2_WITH_TIMEOUT(!copierAlive, "the copier outlived its job", 30000);
    QStringList got = QDir(m_dest).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    QCOMPARE(got, expected);
    QCOMPARE(readAll(m_dest + "/" + expected.at(0)), one);
    QCOMPARE(readAll(m_dest + "/" + expected.at(1)), two);
    QVERIFY2(!progress.isEmpty(), "no progress reported");
    QCOMPARE(progress.last().at(1).toFloat(), 1.0f);
    for (const QList<QVariant>& p : qAsConst(progress)) {
        if (p.at(0).toInt() == 1)
            QVERIFY2(p.at(1).toFloat() > 0.5f,
                qPrintable(QString("second file at %1, expected above 0.5").arg(p.at(1).toFloat())));
    }
}

void TestJobs::vcdMissingSourceIsAFailure()
{
    QList<QFileInfo> files {QFileInfo("/nowhere/AVSEQ01.DAT")};
    auto* copier = new RipVcd;
    const QPointer<RipVcd> copierAlive(copier);
    QueuedSpy finished(copier, &RipVcd::sigFinished);
    copier->process("0", &files, "/nowhere", m_dest, false, true, QString());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(finished.first().first().toBool(), false);
    // The job's thread ends by itself and the copier goes with it; its signals are all in.
    QTRY_VERIFY2_WITH_TIMEOUT(!copierAlive, "the copier outlived its job", 30000);
    QCOMPARE(QDir(m_dest).entryList(QDir::Files), QStringList());
    // And an empty list is done at once.
    QList<QFileInfo> none;
    auto* empty = new RipVcd;
    const QPointer<RipVcd> emptyAlive(empty);
    QueuedSpy done(empty, &RipVcd::sigFinished);
    empty->process("0", &none, "/nowhere", m_dest, false, true, QString());
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 60000);
    QCOMPARE(done.first().first().toBool(), true);
    QTRY_VERIFY2_WITH_TIMEOUT(!emptyAlive, "the copier outlived its job", 30000);
}

void TestJobs::vcdReadFromTheDisc()
{
    // A video CD that is not mounted: its track files come from its own file system.
    QByteArray one(2324 * 80 + 100, '\0');
    for (int i = 0; i < one.size(); ++i)
        one[i] = static_cast<char>(i * 7);
    const QByteArray two(5000, 'z');
    QList<QByteArray> padded;
    const QString cue = discimage::writeVideoCd(
        tltest::freshDir("vcdimage"), "vcd", {"AVSEQ01.DAT", "AVSEQ02.DAT"}, {one, two}, &padded);
    CdDiscSource::setSource(cue.toStdString());
    CDiskInfo info;
    CDiskInfo::esDiskType kind = 0;
    QVERIFY2(info.getDiskType(QString(), kind), "the image is not taken for a video CD");
    QCOMPARE(kind, 3);
    QList<QFileInfo> files;
    QVERIFY2(info.getMedilFiles(&files, 3), "no track files found");
    QCOMPARE(files.size(), 2);
    QCOMPARE(files.at(1).fileName(), QString("AVSEQ02.DAT"));
    QList<QObject*> rows;
    info.UpdateVCDTrackList(&rows, true, QString());
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0)->property("duration").toString(), QString("00:00:01")); // 81 sectors
    qDeleteAll(rows);
    auto* copier = new RipVcd;
    const QPointer<RipVcd> copierAlive(copier);
    QueuedSpy finished(copier, &RipVcd::sigFinished);
    copier->process("0;1", &files, info.getFullMediaPath(), m_dest, false, true, QString());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(finished.first().first().toBool(), true);
    // The job's thread ends by itself and the copier goes with it; its signals are all in.
    QTRY_VERIFY2_WITH_TIMEOUT(!copierAlive, "the copier outlived its job", 30000);
    QCOMPARE(readAll(m_dest + "/AVSEQ01.dat"), padded.at(0));
    QCOMPARE(readAll(m_dest + "/AVSEQ02.dat"), padded.at(1));
}

void TestJobs::vcdUnreadableSectorKeepsOldFile()
{
    // The image ends two sectors short, inside the second track file: its copy fails, the
    // user's complete copy from an earlier rip stays (with "Overwrite existing files" on), and
    // the first file is copied whole.
    const QByteArray one(2324 * 10, 'o');
    const QByteArray two(2324 * 6, 't');
    QList<QByteArray> padded;
    const QString dir = tltest::freshDir("vcdshort");
    const QString cue = discimage::writeVideoCd(dir, "vcd", {"AVSEQ01.DAT", "AVSEQ02.DAT"}, {one, two}, &padded);
    QFile bin(dir + "/vcd.bin");
    QVERIFY2(bin.resize(bin.size() - 2 * 2352), qPrintable(bin.fileName() + ": " + bin.errorString()));
    CdDiscSource::setSource(cue.toStdString());
    {
        QFile f(m_dest + "/AVSEQ02.dat");
        QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.fileName() + ": " + f.errorString()));
        QCOMPARE(f.write("complete"), qint64(8));
    }
    CDiskInfo info;
    CDiskInfo::esDiskType kind = 0;
    QVERIFY2(info.getDiskType(QString(), kind), "the image is not taken for a video CD");
    QList<QFileInfo> files;
    QVERIFY2(info.getMedilFiles(&files, 3), "no track files found");
    QCOMPARE(files.size(), 2);
    auto* copier = new RipVcd;
    const QPointer<RipVcd> copierAlive(copier);
    QueuedSpy finished(copier, &RipVcd::sigFinished);
    copier->process("0;1", &files, info.getFullMediaPath(), m_dest, true, true, QString());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(finished.first().first().toBool(), false);
    QTRY_VERIFY2_WITH_TIMEOUT(!copierAlive, "the copier outlived its job", 30000);
    QCOMPARE(QDir(m_dest).entryList(QDir::Files, QDir::Name), (QStringList {"AVSEQ01.dat", "AVSEQ02.dat"}));
    QCOMPARE(readAll(m_dest + "/AVSEQ01.dat"), padded.at(0));
    QCOMPARE(readAll(m_dest + "/AVSEQ02.dat"), QByteArray("complete"));
}

void TestJobs::vcdCancelKeepsOldFile()
{
    // A video CD copied from the disc itself, cancelled while a read in the middle of the first
    // track file is held (by a drive that does not heed the abort): the cancel returns at once,
    // the user's complete copy stays (with "Overwrite existing files" on), the second file is
    // never read, and nothing else is left.
    const QByteArray one(2324 * 300, 'o');
    const QByteArray two(2324 * 10, 't');
    QList<QByteArray> padded;
    const QString cue = discimage::writeVideoCd(
        tltest::freshDir("vcdcancel"), "vcd", {"AVSEQ01.DAT", "AVSEQ02.DAT"}, {one, two}, &padded);
    CdDiscSource::setSource(cue.toStdString());
    {
        QFile f(m_dest + "/AVSEQ01.dat");
        QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(f.fileName() + ": " + f.errorString()));
        QCOMPARE(f.write("complete"), qint64(8));
    }
    CDiskInfo info;
    CDiskInfo::esDiskType kind = 0;
    QVERIFY2(info.getDiskType(QString(), kind), "the image is not taken for a video CD");
    QList<QFileInfo> files;
    QVERIFY2(info.getMedilFiles(&files, 3), "no track files found");
    QCOMPARE(files.size(), 2);
    CdIo_t* cdio = CdDiscSource::open();
    QVERIFY2(cdio, "the image does not open");
    const std::vector<CdVideoCdReader::File> onDisc = CdVideoCdReader::listFolder(cdio, "/MPEGAV");
    cdio_destroy(cdio);
    QCOMPARE(onDisc.size(), size_t(2));
    DiscReads reads;
    reads.holdIgnoringAbort(onDisc[0].lsn + 128); // the third block of 64 sectors
    auto* copier = new RipVcd;
    const QPointer<RipVcd> copierAlive(copier);
    QueuedSpy finished(copier, &RipVcd::sigFinished);
    QueuedSpy ended(copier, &RipWorker::jobEnded);
    auto stopOnExit = qScopeGuard([&] {
        reads.release();
        if (copierAlive)
            copierAlive->cancelJob();
        QTRY_VERIFY_WITH_TIMEOUT(!copierAlive, 60000);
    });
    copier->process("0;1", &files, info.getFullMediaPath(), m_dest, true, true, QString());
    QVERIFY2(reads.waitUntilHeld(120000), qPrintable("the copy never reached the held read: " + reads.describe()));
    copier->cancelJob();
    QVERIFY2(reads.isHeld(), qPrintable("the cancel returned only after the held read: " + reads.describe()));
    reads.release();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
    QTRY_VERIFY2_WITH_TIMEOUT(!copierAlive, "the copier outlived its job", 30000);
    QCOMPARE(finished.size(), 0);
    for (const DiscReads::Read& r : reads.reads())
        QVERIFY2(r.first < onDisc[1].lsn,
            qPrintable(QString("a read at sector %1, in the second file; %2").arg(r.first).arg(reads.describe())));
    QCOMPARE(QDir(m_dest).entryList(QDir::Files), QStringList {"AVSEQ01.dat"});
    QCOMPARE(readAll(m_dest + "/AVSEQ01.dat"), QByteArray("complete"));
}

void TestJobs::selectionParsing_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QVector<int>>("expected");
    QTest::newRow("two") << "0;2;" << QVector<int> {0, 2};
    QTest::newRow("stops at an empty field") << "1;;3" << QVector<int> {1};
    QTest::newRow("stops at garbage") << "1;x;3" << QVector<int> {1};
    QString many;
    QVector<int> first100;
    for (int i = 0; i < 120; ++i) {
        many += QString::number(i) + ";";
        if (i < 100)
            first100 << i;
    }
    QTest::newRow("at most 100") << many << first100;
}

void TestJobs::selectionParsing()
{
    QFETCH(QString, selection);
    QFETCH(QVector<int>, expected);
    QCOMPARE(RipWorker::parseSelection(selection), expected);
}

TL_QTEST_CORE_MAIN(TestJobs)
#include "tst_jobs.moc"
