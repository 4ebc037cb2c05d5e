// SPDX-License-Identifier: GPL-3.0-or-later
// Conversions on a disk that fills up: the file-size limit of the process stands in for a full
// disk (every write past it fails, as on a full file system, without root or a mount). Each
// kind of song must fail with a message that names the working file and the system's reason,
// leave nothing in the temporary folder, and leave the user's files as they were.
#include "base/cglobals.h"
#include "conversion/nativeformatbuilderworker.h"
#include "platform/bass/bass.h"
#include "roadmedia.h"
#include "filesizelimit.h"
#include "testenv.h"

#include <QDir>
#include <QProcess>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

namespace {

QString temp()
{
    return CGlobals::getInstance().getTempAppPath();
}

} // namespace

class TestFullDisk : public QObject
{
    Q_OBJECT

    QString m_media;
    QString m(const QString& name) const { return m_media + QLatin1Char('/') + name; }

private slots:
    void initTestCase()
    {
        // A write past the limit fails with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        m_media = tltest::freshDir(QStringLiteral("media"));
        using namespace roadmedia;
        QVERIFY(makeMp3(m("song.mp3"), 3));
        QVERIFY(makeCdg(m("song.cdg"), 3));
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=330:duration=3", "-ac", "2", m("tone.wav")}));
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=3", "-f", "lavfi", "-i",
            "sine=duration=3", "-c:v", "mpeg4", "-c:a", "aac", "-shortest", m("clip.mp4")}));
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=352x240:rate=30000/1001:duration=3", "-f", "lavfi", "-i",
            "sine=duration=3", "-target", "ntsc-vcd", m("vcd.mpg")}));
        QVERIFY(
            makeZip(m("pair.zip"), {{"Pair.mp3", fileBytes(m("song.mp3"))}, {"Pair.cdg", fileBytes(m("song.cdg"))}}));
        QVERIFY(makeMidi(m("tune.mid")));
        QVERIFY(BASS_Init(0, 44100, 0, nullptr, nullptr));
    }

    void cleanupTestCase() { TL_Shutdown(); }

    void failsWithTheReasonAndLeavesNothing_data()
    {
        QTest::addColumn<QString>("song");
        QTest::addColumn<int>("limit"); // bytes any file may reach
        // 3 s of 44.1 kHz stereo is 529 KB of WAV: every limit below cuts the working pair short.
        QTest::newRow("mp3+cdg, audio cut") << "song.mp3" << 200000;
        QTest::newRow("mp3+cdg, video cut") << "song.cdg" << 6000;
        QTest::newRow("mp4") << "clip.mp4" << 100000;
        QTest::newRow("mp4, first bytes") << "clip.mp4" << 1000;
        QTest::newRow("wav") << "tone.wav" << 300000;
        QTest::newRow("vcd mpg") << "vcd.mpg" << 100000;
        QTest::newRow("zip") << "pair.zip" << 120000;
        QTest::newRow("midi") << "tune.mid" << 100000;
    }

    void failsWithTheReasonAndLeavesNothing()
    {
        QFETCH(QString, song);
        QFETCH(int, limit);
        QDir(temp()).removeRecursively();
        const QString tempFolder = temp();
        QVERIFY(!tempFolder.isEmpty());
        QMap<QString, QByteArray> before;
        for (const QString& f : QDir(m_media).entryList(QDir::Files))
            before[f] = roadmedia::fileBytes(m(f));

        NativeFormatBuilderWorker worker(m(song));
        QSignalSpy ready(&worker, &NativeFormatBuilderWorker::sigTempFilesReady);
        QSignalSpy error(&worker, &NativeFormatBuilderWorker::sigErrorOpeningFile);
        {
            tltest::FileSizeLimit full {rlim_t(limit)};
            QVERIFY(full.isSet());
            worker.onStartThread();
        }
        QCOMPARE(ready.count(), 0);
        QCOMPARE(error.count(), 1);
        const QString text = error.first().at(1).toString();
        // The message names the working file that could not be written and why.
        QVERIFY2(text.contains(tempFolder + "/") && text.contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
            qPrintable(text));
        const QStringList left = QDir(tempFolder).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(roadmedia::fileBytes(m(it.key())) == it.value(), qPrintable(it.key() + " changed"));
        QCOMPARE(QDir(m_media).entryList(QDir::Files), before.keys());
    }

    void aSmallTemporaryDisk_data()
    {
        // A real small file system over the temporary folder (root only): one working file may
        // fill it and another be the one that fails, which a per-file size limit never shows.
        QTest::addColumn<QString>("song");
        QTest::addColumn<int>("diskKb");
        for (const char* song : {"song.mp3", "clip.mp4", "tone.wav", "vcd.mpg", "pair.zip", "tune.mid"})
            for (int kb : {16, 144, 512})
                QTest::newRow(qPrintable(QString("%1 %2k").arg(song).arg(kb))) << QString(song) << kb;
    }

    void aSmallTemporaryDisk()
    {
        QFETCH(QString, song);
        QFETCH(int, diskKb);
        QDir(temp()).removeRecursively();
        const QString tempFolder = temp();
        QVERIFY(!tempFolder.isEmpty());
        const bool mounted = ::geteuid() == 0
            && QProcess::execute("mount", {"-t", "tmpfs", "-o", QString("size=%1k").arg(diskKb), "tmpfs", tempFolder})
                == 0;
        if (!mounted)
            QSKIP("needs root to mount a small file system");
        const auto unmount = qScopeGuard([&tempFolder] { QProcess::execute("umount", {tempFolder}); });
        NativeFormatBuilderWorker worker(m(song));
        QSignalSpy ready(&worker, &NativeFormatBuilderWorker::sigTempFilesReady);
        QSignalSpy error(&worker, &NativeFormatBuilderWorker::sigErrorOpeningFile);
        worker.onStartThread();
        QCOMPARE(ready.count(), 0);
        QCOMPARE(error.count(), 1);
        // Refused for want of room, or stopped by the full disk: named either way.
        const QString text = error.first().at(1).toString();
        QVERIFY2(text.contains(tempFolder)
                && (text.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))) || text.contains("free space")),
            qPrintable(text));
        const QStringList left = QDir(tempFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
    }

    void convertsOnceTheDiskHasRoom()
    {
        // The same songs convert without the limit: the failures above came from the full disk.
        for (const QString song : {"song.mp3", "clip.mp4", "tune.mid"}) {
            NativeFormatBuilderWorker worker(m(song));
            QSignalSpy ready(&worker, &NativeFormatBuilderWorker::sigTempFilesReady);
            QSignalSpy error(&worker, &NativeFormatBuilderWorker::sigErrorOpeningFile);
            worker.onStartThread();
            QVERIFY2(
                error.isEmpty(), qPrintable(song + ": " + (error.isEmpty() ? "" : error.first().at(1).toString())));
            QCOMPARE(ready.count(), 1);
        }
    }
};

TL_QTEST_CORE_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
