// SPDX-License-Identifier: GPL-3.0-or-later
// The CD-track import that media conversion calls: an audio-CD track becomes a WAV file in the
// rip folder; a CD+G track a WAV file and an MPEG-1 video of its graphics in the
// application-data folder.
#include "discimage.h"
#include "discreads.h"
#include "fakecddbserver.h"
#include "testenv.h"

#include "base/cglobals.h"
#include "platform/cd/cddiscsource.h"
#include "rip/cddba.h"
#include "rip/cdiskinfo.h"
#include "conversion/base/ripcda.h"
#include "rip/ripcdaimport.h"

#include <QSettings>
#include <QThread>
#include <QtTest>

class TestImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void audioTrack();
    void graphicsTrack();
    void failures_data();
    void failures();
    void withoutImporterNothingIsRead();
    void interruptedImportLeavesNothing_data();
    void interruptedImportLeavesNothing();
    void cutImageFailsWithAMessage();

private:
    QString trackPath(int idx) const;

    FakeCddbServer* m_server = nullptr;
    QSettings* m_settings = nullptr;
    discimage::Disc m_disc;
    QString m_ripFolder;
};

void TestImport::initTestCase()
{
    // The native settings store of the process (below the test's private home).
    m_settings = CGlobals::getInstance().settings;
    RipCdaImport::install();
}

void TestImport::init()
{
    m_server = new FakeCddbServer;
    QVERIFY2(m_server->startForLookups(), "the CDDB server did not start");
    m_ripFolder = tltest::freshDir("rip");
    m_settings->setValue("app_rip_folder", m_ripFolder);
    m_disc = discimage::write(tltest::freshDir("disc"), "disc", {{200, true, true}, {150, true, false}});
    CdDiscSource::setSource(m_disc.cuePath.toStdString());
}

void TestImport::cleanup()
{
    delete m_server;
    CdDiscSource::setSource(std::string());
}

QString TestImport::trackPath(int idx) const
{
    return CDiskInfo::audioTrackFile(m_disc.cuePath, idx);
}

void TestImport::audioTrack()
{
    m_server->setMatches({{"Pop", {"Opening", "AC/DC"}}});
    RipCda ripper;
    QSignalSpy progress(&ripper, &RipCda::sigPercentDone);
    QSignalSpy details(&ripper, &RipCda::sigDetailsReady);
    QVERIFY2(ripper.ripTrack(trackPath(1), true), qPrintable("the import failed: " + ripper.m_strError));
    QCOMPARE(ripper.m_strAudioFile, m_ripFolder + "/AC-DC.wav");
    QCOMPARE(ripper.m_strVideoFile, QString());
    QCOMPARE(QFileInfo(ripper.m_strAudioFile).size(), 44 + 150 * 2352);
    // The rate of CD audio (44100 frames of two 16-bit samples a second), which the export reads
    // back as the source's rate.
    QCOMPARE(ripper.m_strDetails, QString(" Audio 1411.2Kbps 16Bits 44100Hz Stereo"));
    QCOMPARE(details.size(), 1);
    QCOMPARE(details.first().first().toString(), ripper.m_strDetails);
    QVERIFY2(!progress.isEmpty(), "no progress reported");
    for (const QList<QVariant>& p : qAsConst(progress))
        QVERIFY2(p.first().toFloat() <= 0.5f,
            qPrintable(QString("report %1, expected at most 0.5").arg(p.first().toFloat())));
    QVERIFY2(progress.last().first().toFloat() > 0.48f,
        qPrintable(QString("last report %1, expected above 0.48").arg(progress.last().first().toFloat())));
}

void TestImport::graphicsTrack()
{
    m_server->setMatches({{"Karaoke", {"Sing Along", "Other"}}});
    const QString dataDir = CGlobals::getInstance().getAppDataPath();
    for (int run = 0; run < 2; ++run) {
        RipCda ripper;
        QSignalSpy progress(&ripper, &RipCda::sigPercentDone);
        QVERIFY2(ripper.ripTrack(trackPath(0), true), qPrintable("the import failed: " + ripper.m_strError));
        QCOMPARE(ripper.m_strAudioFile, dataDir + "/Sing Along.wav");
        QCOMPARE(ripper.m_strVideoFile, dataDir + "/Sing Along.mpg");
        QCOMPARE(QFileInfo(ripper.m_strAudioFile).size(), 44 + 200 * 2352);
        QVERIFY2(QFileInfo(ripper.m_strVideoFile).size() > 0, qPrintable(ripper.m_strVideoFile + " is empty"));
        QVERIFY2(ripper.m_strDetails.startsWith("  "), qPrintable("details: \"" + ripper.m_strDetails + "\""));
        // Reading 0 to 0.5, then the graphics 0.5 to 1.
        QStringList reports;
        for (const QList<QVariant>& p : qAsConst(progress))
            reports << QString::number(p.first().toFloat());
        QVERIFY2(progress.size() > 2, qPrintable("reports: " + reports.join(", ")));
        bool reading = true;
        for (const QList<QVariant>& p : qAsConst(progress)) {
            const float f = p.first().toFloat();
            if (f > 0.5f)
                reading = false;
            else
                QVERIFY2(reading, qPrintable("a reading report after the graphics began: " + reports.join(", ")));
        }
        QVERIFY2(!reading, qPrintable("no graphics report: " + reports.join(", ")));
        // The work files are gone; only the pair stays.
        QCOMPARE(QFileInfo::exists(dataDir + "/mycd.cdg"), false);
        QCOMPARE(QFileInfo::exists(dataDir + "/mycd.toc"), false);
    }
    // The same track without the graphics option is an audio import.
    RipCda plain;
    QVERIFY2(plain.ripTrack(trackPath(0), false), qPrintable("the import failed: " + plain.m_strError));
    QCOMPARE(plain.m_strAudioFile, m_ripFolder + "/Sing Along.wav");
}

// Each failure says what failed (%1 stands for the track path); none leaves a file behind.
void TestImport::failures_data()
{
    QTest::addColumn<QString>("ripFolder"); // empty: the test's own; "-": none set
    QTest::addColumn<int>("track");
    QTest::addColumn<bool>("discGone");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing parent") << "/missing/parent/rip" << 1 << false
                                    << "Cannot create directory:/missing/parent/rip";
    QTest::newRow("no such track") << "" << 5 << false
                                   << "The CD track %1 cannot be imported: the disc in the drive has no such track.";
    QTest::newRow("no disc") << "" << 1 << true
                             << "The CD track %1 cannot be imported: there is no audio CD in the drive.";
    QTest::newRow("no rip folder set")
        << "-" << 1 << false
        << "The CD track %1 cannot be imported: no folder for ripped tracks is set (Options, default file locations).";
}

void TestImport::failures()
{
    QFETCH(QString, ripFolder);
    QFETCH(int, track);
    QFETCH(bool, discGone);
    QFETCH(QString, error);
    if (ripFolder == "-")
        m_settings->remove("app_rip_folder");
    else if (!ripFolder.isEmpty())
        m_settings->setValue("app_rip_folder", ripFolder);
    const QString path = trackPath(track);
    if (discGone)
        CdDiscSource::setSource((m_disc.cuePath + ".gone").toStdString());
    RipCda ripper;
    ripper.m_strError = QStringLiteral("a text of an earlier import");
    QCOMPARE(ripper.ripTrack(path, true), false);
    QCOMPARE(ripper.m_strError, error.contains("%1") ? error.arg(path) : error);
    QCOMPARE(ripper.m_strAudioFile, QString());
    QCOMPARE(QDir(m_ripFolder).entryList(QDir::Files), QStringList());
}

void TestImport::withoutImporterNothingIsRead()
{
    RipCda::setImporter(nullptr);
    RipCda ripper;
    const bool imported = ripper.ripTrack(trackPath(1), true);
    RipCdaImport::install();
    QCOMPARE(imported, false);
    QVERIFY2(ripper.m_strError.contains("without CD ripping"), qPrintable("error text: " + ripper.m_strError));
    QCOMPARE(QDir(m_ripFolder).entryList(QDir::Files), QStringList());
}

void TestImport::interruptedImportLeavesNothing_data()
{
    // A conversion that imports a CD track is cancelled the way every conversion is (its thread
    // is asked to stop), or through the import's own cancelRip.
    QTest::addColumn<bool>("byCancelRip");
    QTest::newRow("thread interruption") << false;
    QTest::newRow("cancelRip") << true;
}

void TestImport::interruptedImportLeavesNothing()
{
    // The read is held in the middle of the track when the cancel comes.
    QFETCH(bool, byCancelRip);
    m_server->setMatches({{"Pop", {"Opening", "Second"}}});
    DiscReads reads;
    reads.holdFrom(260); // track 2 spans sectors 200 to 349
    RipCda ripper;
    bool imported = true;
    QThread* conversion = QThread::create([&] { imported = ripper.ripTrack(trackPath(1), false); });
    conversion->start();
    const auto stopOnExit = qScopeGuard([&] {
        reads.release();
        conversion->requestInterruption();
        conversion->wait();
        delete conversion;
    });
    QVERIFY2(reads.waitUntilHeld(120000), qPrintable("the import never reached sector 260: " + reads.describe()));
    if (byCancelRip)
        ripper.cancelRip();
    else
        conversion->requestInterruption();
    reads.release();
    QVERIFY2(conversion->wait(120000), qPrintable("the import did not stop: " + reads.describe()));
    QCOMPARE(imported, false);
    QVERIFY2(ripper.m_strError.contains("cancelled"), qPrintable("error text: " + ripper.m_strError));
    QCOMPARE(ripper.m_strAudioFile, QString());
    QCOMPARE(QDir(m_ripFolder).entryList(QDir::Files), QStringList());
}

void TestImport::cutImageFailsWithAMessage()
{
    // The BIN ends inside track 2 (sectors 200 to 349) of three. The import runs on a thread of
    // its own, as in the program, so that a read that never ends fails the test instead of
    // hanging it.
    m_server->setMatches({{"Pop", {"Opening", "Second", "Third"}}});
    m_disc = discimage::write(tltest::freshDir("cut"), "disc", {{200, true, false}, {150, true, false}, {100, true, false}});
    CdDiscSource::setSource(m_disc.cuePath.toStdString());
    const QString bin = QFileInfo(m_disc.cuePath).path() + "/disc.bin";
    QVERIFY2(QFile::resize(bin, 260 * 2352), qPrintable(bin));
    RipCda ripper;
    bool imported = true;
    QThread* conversion = QThread::create([&] { imported = ripper.ripTrack(trackPath(1), false); });
    conversion->start();
    const bool ended = conversion->wait(60000);
    if (!ended) {
        // Leave it running: it cannot be stopped, and the test fails.
        QFAIL("the import of a track of a cut image did not end within a minute");
    }
    delete conversion;
    QCOMPARE(imported, false);
    QVERIFY2(ripper.m_strError.contains("The disc image ends inside track 2"),
        qPrintable("error text: " + ripper.m_strError));
    QCOMPARE(QDir(m_ripFolder).entryList(QDir::Files), QStringList());
}

TL_QTEST_CORE_MAIN(TestImport)
#include "tst_import.moc"
