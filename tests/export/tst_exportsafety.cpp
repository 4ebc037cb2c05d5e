// SPDX-License-Identifier: GPL-3.0-or-later
// Exports that must not lose anything the user has nor report a failure as success: a disk that
// fills up during the render, kinds that cannot be made (refused before any work), and outputs
// whose side files or names would replace the song's own files or files the user did not name, and
// names that cannot take an export (a folder, a read-only folder) or that link elsewhere.
#include "exportlink.h"
#include "mediamaker.h"
#include "filesizelimit.h"
#include "testenv.h"
#include "../player/playerfixtures.h"

#include "base/cglobals.h"
#include "export/exportedfilecheck.h"
#include "export/exportformatbuilderworker.h"

#include <JlCompress.h>

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSignalSpy>

#include <csignal>
#include <memory>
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

    // The song in a folder of its own and a fresh output folder, both named after the running case.
    QString caseFolder(const QString& prefix)
    {
        const QString tag = QString(QTest::currentDataTag()).replace(' ', '_');
        return songFolder(prefix + "src_" + tag).isEmpty() ? QString() : tltest::freshDir(prefix + "_" + tag);
    }

    // Exports the 4 s song (or the 2 s song with pictures) to name in out, where the user's own
    // file of that name holds "mine\n". The run's end count goes to *ends.
    QStringList exportOverUsersFile(const QString& out, const QString& name, int type, bool video, int* ends)
    {
        TestLink link;
        if (!writeFile(out + "/" + name, "mine\n")
            || !(video ? link.open(m_videoWav, m_videoMpg, 2.0, 100) : link.open(m_audioWav, QString(), 4.0, 100)))
            return {"cannot set the case up"};
        const QStringList messages = exportSong(link, out + "/" + name, type);
        *ends = link.ends;
        return messages;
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
        int ends = 0;
        const QStringList messages = exportOverUsersFile(out, name, type, video, &ends);
        QCOMPARE(messages.size(), 1);
        // The failure, naming the file the user chose (not the hidden one ffmpeg wrote).
        QVERIFY2(messages.first().startsWith("Cannot export media file: " + out + "/" + name + ": ")
                && !messages.first().contains("/." + name + "."),
            qPrintable(messages.first()));
        QCOMPARE(ends, 1);
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList {name});
        QCOMPARE(readFile(out + "/" + name), QByteArray("mine\n"));
        QVERIFY2(tempFiles().isEmpty(), qPrintable(tempFiles().join(' ')));
    }

    void everyStageOfAFullDisk_data()
    {
        // Disks that fill up at each step of an export: its graphics file, ffmpeg's file, the
        // zip packed from both, or none (the export fits). Whatever the step, the export either
        // succeeds with a whole file or fails naming the file and leaves the user's as it was.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("video");
        QTest::addColumn<int>("diskKb");
        const struct
        {
            int type;
            const char* name;
            bool video;
            QList<int> diskKb;
        } rows[] = {{3, "k.zip", false, {16, 48, 144, 216}}, {1, "k.wav", false, {16, 96, 729}},
            {1, "k.cdg", false, {16, 48, 144}}, {2, "k.wma", false, {16, 48, 144}}, {5, "k.aif", false, {96, 729}},
            {8, "k.aac", false, {16, 96}}, {0, "k.dat", true, {16, 48}}, {16, "k.wmv", true, {48, 729}}};
        for (const auto& row : rows)
            for (int kb : row.diskKb)
                QTest::newRow(qPrintable(QString("%1 %2 %3k").arg(row.type).arg(row.name).arg(kb)))
                    << row.type << row.name << row.video << kb;
    }

    void everyStageOfAFullDisk()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(bool, video);
        QFETCH(int, diskKb);
        const QString out = caseFolder("stage");
        QVERIFY(!out.isEmpty());
        SmallDisk disk(out, diskKb * 1024);
        if (!disk.isMounted())
            QSKIP("needs root to mount a small file system");
        int ends = 0;
        const QStringList messages = exportOverUsersFile(out, name, type, video, &ends);
        QCOMPARE(messages.size(), 1);
        if (messages.first() == "Succesfully exported file to:\n " + out + "/" + name) {
            QVERIFY(readFile(out + "/" + name) != "mine\n");
            if (!name.endsWith(".cdg") && !name.endsWith(".zip")) {
                const ExportedFileCheck::Lengths found = ExportedFileCheck::measure(out + "/" + name);
                QVERIFY2(found.readable, qPrintable(found.error));
                QVERIFY2(found.audioSeconds > (video ? 1.9 : 3.9), qPrintable(QString::number(found.audioSeconds)));
                QVERIFY2(!video || found.videoSeconds > 1.9, qPrintable(QString::number(found.videoSeconds)));
            }
        } else {
            // Named by a file the export was to write (the one chosen or one beside it), never
            // by a hidden working name.
            QVERIFY2(messages.first().startsWith("Cannot export media file: ")
                    && messages.first().contains(out + "/k.") && !messages.first().contains(out + "/."),
                qPrintable(messages.first()));
            QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList {name});
            QCOMPARE(readFile(out + "/" + name), QByteArray("mine\n"));
        }
        QVERIFY2(tempFiles().isEmpty(), qPrintable(tempFiles().join(' ')));
    }

    void targetsThatCannotTakeTheExport_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("readOnly"); // else the name is a folder of the user's
        QTest::addColumn<QString>("reason");
        const QString isDir = QString::fromLocal8Bit(std::strerror(EISDIR));
        const QString readOnly = QString::fromLocal8Bit(std::strerror(EROFS));
        QTest::newRow("mp3 over a folder") << 4 << "k.mp3" << false << isDir;
        QTest::newRow("karaoke mp3 over a folder") << 1 << "k.mp3" << false << isDir;
        QTest::newRow("wav over a folder") << 6 << "k.wav" << false << isDir;
        QTest::newRow("zip over a folder") << 3 << "k.zip" << false << isDir;
        QTest::newRow("mp3 into a read-only folder") << 4 << "k.mp3" << true << readOnly;
        QTest::newRow("karaoke mp3 into a read-only folder") << 1 << "k.mp3" << true << readOnly;
        QTest::newRow("wav into a read-only folder") << 6 << "k.wav" << true << readOnly;
        QTest::newRow("zip into a read-only folder") << 3 << "k.zip" << true << readOnly;
    }

    void targetsThatCannotTakeTheExport()
    {
        // Refused before the render, naming the file the user chose and why; the folder stays as it was.
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(bool, readOnly);
        QFETCH(QString, reason);
        const QString out = caseFolder("cannot");
        QVERIFY(!out.isEmpty());
        std::unique_ptr<SmallDisk> disk;
        if (readOnly) {
            // Root writes into a folder whatever its mode: only a read-only file system refuses it.
            disk = std::make_unique<SmallDisk>(out, 65536);
            if (!disk->isMounted())
                QSKIP("needs root to mount a read-only file system");
            QVERIFY(writeFile(out + "/" + name, "mine\n"));
            QCOMPARE(QProcess::execute("mount", {"-o", "remount,ro", out}), 0);
        } else {
            QVERIFY(QDir(out).mkdir(name));
            QVERIFY(writeFile(out + "/" + name + "/inside", "the user's file in the folder"));
        }
        const QMap<QString, QByteArray> before = snapshot(out);
        TestLink link;
        QVERIFY(link.open(m_audioWav, QString(), 4.0, 100));
        const QStringList messages = exportSong(link, out + "/" + name, type);
        QCOMPARE(messages, QStringList {"Cannot export media file: Cannot write " + out + "/" + name + ": " + reason});
        QVERIFY2(
            m_progress.values.size() <= 1, qPrintable(QString("%1 progress values").arg(m_progress.values.size())));
        QVERIFY2(snapshot(out) == before, qPrintable(describe(snapshot(out))));
        QCOMPARE(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList {name});
        if (!readOnly)
            QCOMPARE(readFile(out + "/" + name + "/inside"), QByteArray("the user's file in the folder"));
        QVERIFY2(tempFiles().isEmpty(), qPrintable(tempFiles().join(' ')));
    }

    void aLinkedNameIsReplacedNotWhatItPointsTo_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("mp3") << 4 << "k.mp3";
        QTest::newRow("karaoke mp3") << 1 << "k.mp3";
        QTest::newRow("wav") << 6 << "k.wav";
        QTest::newRow("zip") << 3 << "k.zip";
    }

    void aLinkedNameIsReplacedNotWhatItPointsTo()
    {
        // The dialog asked about the name in this folder: the export takes that name, and the file
        // elsewhere that the link pointed to keeps every byte.
        QFETCH(int, type);
        QFETCH(QString, name);
        const QString out = caseFolder("link");
        QVERIFY(!out.isEmpty());
        const QString elsewhere = out + "_elsewhere";
        QVERIFY(writeFile(elsewhere, "the file elsewhere\n"));
        QVERIFY(QFile::link(elsewhere, out + "/" + name));
        TestLink link;
        QVERIFY(link.open(m_audioWav, QString(), 4.0, 100));
        QCOMPARE(exportSong(link, out + "/" + name, type),
            QStringList {"Succesfully exported file to:\n " + out + "/" + name});
        QCOMPARE(readFile(elsewhere), QByteArray("the file elsewhere\n"));
        QVERIFY(!QFileInfo(out + "/" + name).isSymLink());
        QVERIFY(QFileInfo(out + "/" + name).size() > 1000);
        QVERIFY2(tempFiles().isEmpty(), qPrintable(tempFiles().join(' ')));
    }

    void refusedBeforeTheRender_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("video");    // a song with pictures
        QTest::addColumn<bool>("graphics"); // the song's source has CD+G graphics beside it
        QTest::addColumn<QString>("reason");
        QTest::newRow("mp1") << 10 << "x.mp1" << false << true << "x.mp1: FFmpeg has no encoder for MPEG-1 Audio Layer I";
        QTest::newRow("cda") << 11 << "x.cda" << false << true << "x.cda: a .cda file is not a file of sound";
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
