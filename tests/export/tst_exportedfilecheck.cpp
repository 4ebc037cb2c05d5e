// SPDX-License-Identifier: GPL-3.0-or-later
// ffmpeg's file judged by its packets: a file cut short while its header still tells the whole
// length, an MP4 without its index and an empty file are found; whole files pass.
#include "testenv.h"
#include "waits.h"

#include "export/exportedfilecheck.h"

#include <QFile>
#include <QProcess>

class TestExportedFileCheck : public QObject
{
    Q_OBJECT
    QString m_dir;

    bool ffmpeg(const QStringList& args)
    {
        QProcess p;
        p.start("ffmpeg", QStringList {"-v", "error", "-nostdin"} + args);
        return p.waitForFinished(tltest::kLongWaitMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // path cut to fraction of its bytes, as a full disk leaves it.
    static bool cut(const QString& path, const QString& to, double fraction)
    {
        QFile in(path);
        QFile out(to);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return false;
        const QByteArray head = in.read(qint64(double(in.size()) * fraction));
        return out.write(head) == head.size();
    }

private slots:
    void initTestCase()
    {
        m_dir = tltest::freshDir("checked");
        QVERIFY(
            ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=4", "-ac", "2", "-b:a", "128k", "-y", m_dir + "/whole.mp3"}));
        QVERIFY(ffmpeg({"-f", "lavfi", "-i", "testsrc=d=2:r=25:s=160x120", "-f", "lavfi", "-i", "sine=f=440:d=2", "-y",
            m_dir + "/whole.mp4"}));
        QVERIFY(cut(m_dir + "/whole.mp3", m_dir + "/half.mp3", 0.5));
        QVERIFY(cut(m_dir + "/whole.mp4", m_dir + "/noindex.mp4", 0.9));
        QVERIFY(cut(m_dir + "/whole.mp3", m_dir + "/empty.mp3", 0.0));
    }

    void problem_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("audio"); // the render's lengths, -1 for none
        QTest::addColumn<double>("video");
        QTest::addColumn<QString>("problem"); // what the text says, empty for none
        QTest::newRow("whole mp3") << "whole.mp3" << 4.0 << -1.0 << "";
        QTest::newRow("whole mp4") << "whole.mp4" << 2.0 << 2.0 << "";
        // The MP3's header still gives 4 s; its packets hold 2.
        QTest::newRow("mp3 cut short") << "half.mp3" << 4.0 << -1.0 << "of audio where the export has 4.00 s";
        QTest::newRow("mp4 without its index") << "noindex.mp4" << 2.0 << 2.0 << "cannot be read back";
        QTest::newRow("empty") << "empty.mp3" << 4.0 << -1.0 << "ffmpeg wrote nothing";
        QTest::newRow("pictures short of the render")
            << "whole.mp4" << 2.0 << 2.5 << "of video where the export has 2.50 s";
        QTest::newRow("audio short of the render")
            << "whole.mp3" << 4.2 << -1.0 << "of audio where the export has 4.20 s";
        QTest::newRow("no pictures at all") << "whole.mp3" << 4.0 << 4.0 << "ffmpeg wrote no video";
    }

    void problem()
    {
        QFETCH(QString, file);
        QFETCH(double, audio);
        QFETCH(double, video);
        QFETCH(QString, problem);
        const QString text = ExportedFileCheck::problem(m_dir + "/" + file, "/music/k.x", audio, video, 0.04);
        if (problem.isEmpty())
            QVERIFY2(text.isEmpty(), qPrintable(text));
        else
            QVERIFY2(text.startsWith("/music/k.x: ") && text.contains(problem), qPrintable(text));
    }
};

TL_QTEST_CORE_MAIN(TestExportedFileCheck)
#include "tst_exportedfilecheck.moc"
