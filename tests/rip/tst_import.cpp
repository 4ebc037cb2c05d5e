// The CD-track import that media conversion calls: an audio-CD track becomes a WAV file in the
// rip folder; a CD+G track a WAV file and an MPEG-1 video of its graphics in the
// application-data folder.
#include "discimage.h"
#include "fakecddbserver.h"
#include "testenv.h"

#include "app/cglobals.h"
#include "platform/cd/cddiscsource.h"
#include "rip/cddba.h"
#include "rip/cdiskinfo.h"
#include "rip/ripcda.h"
#include "rip/ripcdaimport.h"

#include <QSettings>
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
    QVERIFY(m_server->startForLookups());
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
    QVERIFY(ripper.ripTrack(trackPath(1), true));
    QCOMPARE(ripper.m_audioFilePath, m_ripFolder + "/AC-DC.wav");
    QVERIFY(ripper.m_videoFilePath.isEmpty());
    QCOMPARE(QFileInfo(ripper.m_audioFilePath).size(), 44 + 150 * 2352);
    QCOMPARE(ripper.m_detailsText, QString(" Audio 176.4Kbps 16Bits 44100Hz Stereo"));
    QCOMPARE(details.size(), 1);
    QCOMPARE(details.first().first().toString(), ripper.m_detailsText);
    QVERIFY(!progress.isEmpty());
    for (const QList<QVariant>& p : progress)
        QVERIFY(p.first().toFloat() <= 0.5f);
    QVERIFY(progress.last().first().toFloat() > 0.48f);
}

void TestImport::graphicsTrack()
{
    m_server->setMatches({{"Karaoke", {"Sing Along", "Other"}}});
    const QString dataDir = CGlobals::getInstance().getAppDataPath();
    for (int run = 0; run < 2; ++run) {
        RipCda ripper;
        QSignalSpy progress(&ripper, &RipCda::sigPercentDone);
        QVERIFY(ripper.ripTrack(trackPath(0), true));
        QCOMPARE(ripper.m_audioFilePath, dataDir + "/Sing Along.wav");
        QCOMPARE(ripper.m_videoFilePath, dataDir + "/Sing Along.mpg");
        QCOMPARE(QFileInfo(ripper.m_audioFilePath).size(), 44 + 200 * 2352);
        QVERIFY(QFileInfo(ripper.m_videoFilePath).size() > 0);
        QVERIFY(ripper.m_detailsText.startsWith("  "));
        // Reading 0 to 0.5, then the graphics 0.5 to 1.
        QVERIFY(progress.size() > 2);
        bool reading = true;
        for (const QList<QVariant>& p : progress) {
            const float f = p.first().toFloat();
            if (f > 0.5f)
                reading = false;
            else
                QVERIFY(reading);
        }
        QVERIFY(!reading);
        // The work files are gone; only the pair stays.
        QVERIFY(!QFileInfo::exists(dataDir + "/mycd.cdg"));
        QVERIFY(!QFileInfo::exists(dataDir + "/mycd.toc"));
    }
    // The same track without the graphics option is an audio import.
    RipCda plain;
    QVERIFY(plain.ripTrack(trackPath(0), false));
    QCOMPARE(plain.m_audioFilePath, m_ripFolder + "/Sing Along.wav");
}

void TestImport::failures_data()
{
    QTest::addColumn<QString>("ripFolder");
    QTest::addColumn<int>("track");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing parent") << "/missing/parent/rip" << 1 << "Cannot create directory:/missing/parent/rip";
    QTest::newRow("no such track") << "" << 5 << "";
}

void TestImport::failures()
{
    QFETCH(QString, ripFolder);
    QFETCH(int, track);
    QFETCH(QString, error);
    if (!ripFolder.isEmpty())
        m_settings->setValue("app_rip_folder", ripFolder);
    RipCda ripper;
    QVERIFY(!ripper.ripTrack(trackPath(track), true));
    QCOMPARE(ripper.m_errorText, error);
    QVERIFY(ripper.m_audioFilePath.isEmpty());
    QVERIFY(QDir(m_ripFolder).entryList(QDir::Files).isEmpty());
}

void TestImport::withoutImporterNothingIsRead()
{
    RipCda::setImporter(nullptr);
    RipCda ripper;
    QVERIFY(!ripper.ripTrack(trackPath(1), true));
    RipCdaImport::install();
    QVERIFY(QDir(m_ripFolder).entryList(QDir::Files).isEmpty());
}

TL_QTEST_CORE_MAIN(TestImport)
#include "tst_import.moc"
