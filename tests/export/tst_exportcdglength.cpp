// SPDX-License-Identifier: GPL-3.0-or-later
// A karaoke song whose CD+G graphics end before its music is exported whole: the working pair
// holds the last picture to the music's end, so an export at a tempo lasts the music's length
// at that tempo, not the graphics'.
#include "exportlink.h"
#include "quietbuilder.h"
#include "roadmedia.h"
#include "testenv.h"
#include "waits.h"

#include "base/cglobals.h"
#include "conversion/decodemp3cdg.h"
#include "export/exportformatbuilderworker.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

double probeDuration(const QString& path)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path});
    if (!p.waitForFinished(tltest::kLongWaitMs) || p.exitCode() != 0)
        return -1;
    bool ok = false;
    const double d = p.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? d : -1;
}

constexpr double kGraphicsSeconds = 7.0;
constexpr double kMusicSeconds = 8.05;

} // namespace

class TestExportCdgLength : public QObject
{
    Q_OBJECT
    QString m_dir;
    QString m_wav;
    QString m_mpg;
    QObject m_root;

private slots:
    void initTestCase()
    {
        QVERIFY(BASS_Init(0, 44100, 0, nullptr, nullptr));
        CGlobals::getInstance().setApplicationName("Tunelance");
        m_dir = tltest::freshDir("cdgsong");
        QVERIFY(roadmedia::makeCdg(m_dir + "/Song.cdg", kGraphicsSeconds));
        QVERIFY(roadmedia::makeMp3(m_dir + "/Song.mp3", kMusicSeconds));
        m_wav = m_dir + "/h_a.wav";
        m_mpg = m_dir + "/h_v.mpg";
        DecodeMp3Cdg conv;
        QVERIFY2(conv.cdgtompeg1(m_dir + "/Song.cdg", m_mpg) && conv.mp3towav(m_dir + "/Song.mp3", m_wav),
            qPrintable(conv.m_errorText));
        CGlobals::getInstance().setSourceFilePath(m_dir + "/Song.mp3");
        CGlobals::getInstance().sourceHasCdg = true;
        ProgressDialog* dlg = new ProgressDialog;
        dlg->setParent(&m_root);
        dlg->setObjectName("exportFormatBuilderDlg");
        QObject* bar = new QObject(dlg);
        bar->setObjectName("m_progressBar1");
        ExportFormatBuilderWorker::setFfmpegProgram(QString());
    }

    void cleanupTestCase() { BASS_Free(); }

    void karaokeExportLastsTheMusic_data()
    {
        QTest::addColumn<int>("tempo");
        QTest::newRow("105%") << 105;
        QTest::newRow("80%") << 80;
    }

    void karaokeExportLastsTheMusic()
    {
        QFETCH(int, tempo);
        const QString out = tltest::freshDir(QString("cdgexport%1").arg(tempo));
        TestLink link;
        QVERIFY(link.open(m_wav, m_mpg, 0.0, tempo));
        // The song's end follows the video: it must reach the music's end.
        QVERIFY2(link.positions >= unsigned(kMusicSeconds * 30), qPrintable(QString::number(link.positions)));
        const QStringList messages = exportThroughController(&m_root, link, out + "/k", 1, 128);
        QCOMPARE(messages, QStringList {"Succesfully exported file to:\n " + out + "/k.mp3"});
        const double expected = kMusicSeconds * 100 / tempo;
        const double seconds = probeDuration(out + "/k.mp3");
        QVERIFY2(qAbs(seconds - expected) < 0.15, qPrintable(QString("%1 s, expected %2 s").arg(seconds).arg(expected)));
        // The graphics are rescaled from the source file to the same tempo.
        const qint64 packets = qint64(kGraphicsSeconds * 300);
        QVERIFY2(qAbs(QFileInfo(out + "/k.cdg").size() / 24 - packets * 100 / tempo) <= 2,
            qPrintable(QString::number(QFileInfo(out + "/k.cdg").size())));
    }
};

TL_QTEST_GUI_MAIN(TestExportCdgLength)
#include "tst_exportcdglength.moc"
