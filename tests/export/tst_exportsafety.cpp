// SPDX-License-Identifier: GPL-3.0-or-later
// Exports that must not lose anything the user has nor report a failure as success: a disk that
// fills up during the render, kinds that cannot be made (refused before any work), and outputs
// whose side files or names would replace the song's own files or files the user did not name.
#include "exportlink.h"
#include "mediamaker.h"
#include "filesizelimit.h"
#include "testenv.h"
#include "../player/playerfixtures.h"

#include "base/cglobals.h"
#include "export/exportformatbuilderworker.h"

#include <JlCompress.h>

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSignalSpy>

#include <csignal>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.flush();
}

// Every file of folder with its bytes.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        files[name] = readFile(folder + "/" + name);
    return files;
}

QString describe(const QMap<QString, QByteArray>& files)
{
    QStringList parts;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        parts << QString("%1 (%2 bytes)").arg(it.key()).arg(it.value().size());
    return parts.join(", ");
}

// A file system of its own, bytes large, mounted on folder while it lives (root only).
class SmallDisk
{
public:
    SmallDisk(const QString& folder, int bytes)
        : m_folder(folder)
    {
        m_mounted = ::geteuid() == 0
            && QProcess::execute("mount", {"-t", "tmpfs", "-o", QString("size=%1").arg(bytes), "tmpfs", folder}) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            QProcess::execute("umount", {m_folder});
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool isMounted() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted = false;
};

// Records every value the export controller gives the progress bar.
class ValueRecorder : public QObject
{
public:
    QList<double> values;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::DynamicPropertyChange
            && static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "value")
            values << watched->property("value").toDouble();
        return false;
    }
};

} // namespace

class TestExportSafety : public QObject
{
    Q_OBJECT
    QString m_dir;
    QString m_audioWav; // 4 s tone: the working audio of a karaoke song without pictures
    QString m_videoWav; // 2 s tone beside the 2 s stamped video
    QString m_videoMpg;
    QObject m_root;
    QObject* m_progressBar = nullptr;
    ValueRecorder m_progress;

    QStringList exportSong(TestLink& link, const QString& out, int type)
    {
        return exportThroughController(&m_root, link, out, type, 128);
    }

    QStringList tempFiles() const
    {
        return QDir(CGlobals::getInstance().getTempAppPath()).entryList(QDir::Files | QDir::Hidden);
    }

    // The song was opened from <folder>/Song.mp3 with its graphics Song.cdg beside it.
    QString songFolder(const QString& name)
    {
        const QString folder = tltest::freshDir(name);
        if (!writeFile(folder + "/Song.mp3", "the user's own song") || !tltest::writeCdg(folder + "/Song.cdg", 4))
            return QString();
        CGlobals::getInstance().setSourceFilePath(folder + "/Song.mp3");
        CGlobals::getInstance().sourceHasCdg = true;
        return folder;
    }

private slots:
    void initTestCase()
    {
        // A write past the size limit fails with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        QVERIFY(BASS_Init(0, 44100, 0, nullptr, nullptr));
        CGlobals::getInstance().setApplicationName("Tunelance");
        m_dir = tltest::freshDir("media");
        m_audioWav = m_dir + "/a_ta.wav";
        m_videoWav = m_dir + "/v_ta.wav";
        m_videoMpg = m_dir + "/v_tv.mpg";
        QVERIFY(playerfix::makeToneWav(m_audioWav, 44100, 4.0, 440, 660));
        QVERIFY(playerfix::makeToneWav(m_videoWav, 44100, 2.0, 440, 660));
        QVERIFY(playerfix::makeStampedVideo(m_videoMpg, 50));
        auto* dialog = new ProgressDialog;
        dialog->setParent(&m_root);
        dialog->setObjectName("exportFormatBuilderDlg");
        m_progressBar = new QObject(dialog);
        m_progressBar->setObjectName("m_progressBar1");
        m_progressBar->installEventFilter(&m_progress);
        ExportFormatBuilderWorker::setFfmpegProgram(QString());
    }

    void init() { m_progress.values.clear(); }

    void fullDiskDuringTheRender_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("video");
        // The 4 s render is 705 KB of WAV (2 s of video 352 KB): a 200 KB disk fills up during it.
        QTest::newRow("mp3") << 4 << "old.mp3" << false;
        QTest::newRow("karaoke mp3") << 1 << "Song.mp3" << false;
        QTest::newRow("wav") << 6 << "old.wav" << false;
        QTest::newRow("zip") << 3 << "Song.zip" << false;
        QTest::newRow("mp4") << 14 << "old.mp4" << true;
    }

    void fullDiskDuringTheRender()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(bool, video);
        const QString source = songFolder("fullsrc_" + QString(QTest::currentDataTag()).replace(' ', '_'));
        QVERIFY(!source.isEmpty());
        const QString out = tltest::freshDir("full_" + QString(QTest::currentDataTag()).replace(' ', '_'));
        QVERIFY(writeFile(out + "/" + name, "the user's older export"));
        const QMap<QString, QByteArray> before = snapshot(out);
        const QMap<QString, QByteArray> sourceBefore = snapshot(source);
        TestLink link;
        QVERIFY(video ? link.open(m_videoWav, m_videoMpg, 2.0, 100) : link.open(m_audioWav, QString(), 4.0, 100));
        QStringList messages;
        {
            tltest::FileSizeLimit full(200000);
            QVERIFY(full.isSet());
            messages = exportSong(link, out + "/" + name, type);
        }
        QCOMPARE(messages.size(), 1);
        // Not "Succesfully exported": the failure, the file it could not write and why.
        QVERIFY2(messages.first().startsWith(
                     "Cannot export media file: Cannot write to file " + CGlobals::getInstance().getTempAppPath() + "/")
                && messages.first().endsWith(QString::fromLocal8Bit(std::strerror(EFBIG))),
            qPrintable(messages.first()));
        QCOMPARE(link.ends, 1);
        const QMap<QString, QByteArray> after = snapshot(out);
        QVERIFY2(after == before, qPrintable(describe(after)));
        QVERIFY(snapshot(source) == sourceBefore);
        QVERIFY2(tempFiles().isEmpty(), qPrintable(tempFiles().join(' ')));
    }

    void outputFolderFillsUp_data()
    {
        // ffmpeg ends with status 0 when it cannot write its file to the end; its file is short
        // (an MP4 lacks its index). The disk is smaller than the output, larger than the .cdg.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("video");
        QTest::addColumn<int>("diskBytes");
        QTest::newRow("mp3") << 4 << "k.mp3" << false << 40960;
        QTest::newRow("karaoke mp3") << 1 << "k.mp3" << false << 40960;
        QTest::newRow("m4a") << 7 << "k.m4a" << false << 40960;
        QTest::newRow("mp4") << 14 << "k.mp4" << true << 16384;
        QTest::newRow("mpg") << 13 << "k.mpg" << true << 16384;
    }

    void outputFolderFillsUp()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(bool, video);
        QFETCH(int, diskBytes);
        const QString tag = QString(QTest::currentDataTag()).replace(' ', '_');
        const QString source = songFolder("fillsrc_" + tag);
        QVERIFY(!source.isEmpty());
        const QString out = tltest::freshDir("fill_" + tag);
        SmallDisk disk(out, diskBytes);
        if (!disk.isMounted())
            QSKIP("needs root to mount a small file system");
        QVERIFY(writeFile(out + "/" + name, "mine\n"));
        TestLink link;
        QVERIFY(video ? link.open(m_videoWav, m_videoMpg, 2.0, 100) : link.open(m_audioWav, QString(), 4.0, 100));
        const QStringList messages = exportSong(link, out + "/" + name, type);
        QCOMPARE(messages.size(), 1);
        // The failure, naming the file the user chose (not the hidden one ffmpeg wrote).
        QVERIFY2(messages.first().startsWith("Cannot export media file: " + out + "/" + name + ": ")
                && !messages.first().contains("/." + name + "."),
            qPrintable(messages.first()));
        QCOMPARE(link.ends, 1);
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList {name});
        QCOMPARE(readFile(out + "/" + name), QByteArray("mine\n"));
        QVERIFY2(tempFiles().isEmpty(), qPrintable(tempFiles().join(' ')));
    }

    void refusedBeforeTheRender_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("video");    // a song with pictures
        QTest::addColumn<bool>("graphics"); // the song's source has CD+G graphics beside it
        QTest::addColumn<QString>("reason");
        QTest::newRow("mp1") << 10 << "x.mp1" << false << true << "x.mp1: ffmpeg cannot write .mp1 files";
        QTest::newRow("cda") << 11 << "x.cda" << false << true << "x.cda: ffmpeg cannot write .cda files";
        QTest::newRow("video of a song without pictures")
            << 14 << "x.mp4" << false << true << "x.mp4: the song has no pictures for a video file";
        QTest::newRow("karaoke kind as video")
            << 1 << "x.mpg" << true << true << "x.mpg: a karaoke (CD+G) export cannot be saved as a video file";
        QTest::newRow("zip of an audio kind") << 4 << "x.zip" << false << true << "Cannot create zip file";
        QTest::newRow("audio kind named .cdg")
            << 4 << "x.cdg" << false << true << "x.cdg: only a karaoke export writes a .cdg file";
        QTest::newRow("karaoke without graphics")
            << 1 << "x.mp3" << false << false << "x.mp3: the song has no CD+G graphics file";
        QTest::newRow("unknown kind") << 4 << "x.ogg" << false << true << "x.ogg: unknown export file type";
    }

    void refusedBeforeTheRender()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(bool, video);
        QFETCH(bool, graphics);
        QFETCH(QString, reason);
        const QString source = songFolder("refsrc_" + QString(QTest::currentDataTag()).replace(' ', '_'));
        QVERIFY(!source.isEmpty());
        if (!graphics)
            QVERIFY(QFile::remove(source + "/Song.cdg"));
        const QString out = tltest::freshDir("refused_" + QString(QTest::currentDataTag()).replace(' ', '_'));
        QVERIFY(writeFile(out + "/" + name, "precious"));
        TestLink link;
        QVERIFY(video ? link.open(m_videoWav, m_videoMpg, 2.0, 100) : link.open(m_audioWav, QString(), 4.0, 100));
        const QStringList messages = exportSong(link, out + "/" + name, type);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().startsWith("Cannot export media file: ") && messages.first().contains(reason),
            qPrintable(messages.first()));
        // Refused before the render: the render reports progress about a hundred times, the
        // controller itself may only reset the bar.
        QVERIFY2(
            m_progress.values.size() <= 1, qPrintable(QString("%1 progress values").arg(m_progress.values.size())));
        QCOMPARE(readFile(out + "/" + name), QByteArray("precious"));
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList {name});
        QVERIFY2(tempFiles().isEmpty(), qPrintable(tempFiles().join(' ')));
    }

    void theUsersFilesAreNeverReplaced_data()
    {
        // An export whose output or side file (the .cdg beside a karaoke .mp3, the .mp3 beside a
        // .cdg, both beside a zip) would replace the song's own files or a file the user did not
        // name is refused before it starts.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");    // in the song's folder when it starts with "song:"
        QTest::addColumn<QStringList>("own"); // the user's files in the output folder
        QTest::addColumn<QString>("reason");
        QTest::newRow("zip beside the source song")
            << 3 << "song:Song.zip" << QStringList {} << "is a file of the song being exported";
        QTest::newRow("karaoke mp3 over the source song")
            << 1 << "song:Song.mp3" << QStringList {} << "is a file of the song being exported";
        QTest::newRow("mp3 over the source song")
            << 4 << "song:Song.mp3" << QStringList {} << "is a file of the song being exported";
        QTest::newRow("cdg over the song's graphics")
            << 1 << "song:Song.cdg" << QStringList {} << "is a file of the song being exported";
        QTest::newRow("zip beside the user's k.mp3") << 3 << "k.zip" << QStringList {"k.mp3"} << "k.mp3 already exists";
        QTest::newRow("zip beside the user's k.cdg") << 3 << "k.zip" << QStringList {"k.cdg"} << "k.cdg already exists";
        QTest::newRow("karaoke mp3 beside the user's k.cdg")
            << 1 << "k.mp3" << QStringList {"k.cdg"} << "k.cdg already exists";
        QTest::newRow("cdg beside the user's k.mp3") << 1 << "k.cdg" << QStringList {"k.mp3"} << "k.mp3 already exists";
        QTest::newRow("karaoke wav beside the user's k.cdg")
            << 1 << "k.wav" << QStringList {"k.cdg"} << "k.cdg already exists";
    }

    void theUsersFilesAreNeverReplaced()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QStringList, own);
        QFETCH(QString, reason);
        const QString tag = QString(QTest::currentDataTag()).replace(' ', '_').remove('\'');
        const QString source = songFolder("src_" + tag);
        QVERIFY(!source.isEmpty());
        const QString out = name.startsWith("song:") ? source : tltest::freshDir("own_" + tag);
        const QString file = name.startsWith("song:") ? name.mid(5) : name;
        for (const QString& f : own)
            QVERIFY(writeFile(out + "/" + f, "the user's " + f.toUtf8()));
        const QMap<QString, QByteArray> before = snapshot(out);
        const QMap<QString, QByteArray> sourceBefore = snapshot(source);
        TestLink link;
        QVERIFY(link.open(m_audioWav, QString(), 4.0, 125));
        const QStringList messages = exportSong(link, out + "/" + file, type);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().startsWith("Cannot export media file: ") && messages.first().contains(reason),
            qPrintable(messages.first()));
        QVERIFY2(
            m_progress.values.size() <= 1, qPrintable(QString("%1 progress values").arg(m_progress.values.size())));
        QVERIFY2(snapshot(out) == before, qPrintable(describe(snapshot(out))));
        QVERIFY(snapshot(source) == sourceBefore);
        QVERIFY2(tempFiles().isEmpty(), qPrintable(tempFiles().join(' ')));
    }

    void zipIsPackedFromTheFinishedFiles()
    {
        // The archive's entries are the very files left beside it, under the names they take.
        const QString source = songFolder("zipsrc");
        QVERIFY(!source.isEmpty());
        const QString out = tltest::freshDir("zipok");
        TestLink link;
        QVERIFY(link.open(m_audioWav, QString(), 4.0, 125));
        QCOMPARE(
            exportSong(link, out + "/k.zip", 3), QStringList {"Succesfully exported file to:\n " + out + "/k.zip"});
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), (QStringList {"k.cdg", "k.mp3", "k.zip"}));
        QCOMPARE(JlCompress::getFileList(out + "/k.zip"), (QStringList {"k.mp3", "k.cdg"}));
        const QString unpacked = tltest::freshDir("zipok_unpacked");
        QCOMPARE(JlCompress::extractDir(out + "/k.zip", unpacked).size(), 2);
        QCOMPARE(readFile(unpacked + "/k.mp3"), readFile(out + "/k.mp3"));
        QCOMPARE(readFile(unpacked + "/k.cdg"), readFile(out + "/k.cdg"));
        QCOMPARE(QFileInfo(out + "/k.cdg").size(), qint64(961) * 24);
        QVERIFY2(tempFiles().isEmpty(), qPrintable(tempFiles().join(' ')));
    }
};

TL_QTEST_GUI_MAIN(TestExportSafety)
#include "tst_exportsafety.moc"
