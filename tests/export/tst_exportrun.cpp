// SPDX-License-Identifier: GPL-3.0-or-later
// Whole export runs: a working pair rendered at a tempo and turned into karaoke, zip, WAV, video
// and .dat files by the real ffmpeg; stand-in ffmpeg programs for the command lines, a cancel
// that kills ffmpeg, and failures that must leave an existing output as it was.
#include "testenv.h"
#include "quietbuilder.h"
#include "exportlink.h"
#include "mediamaker.h"
#include "waits.h"
#include "../player/playerfixtures.h"

#include "base/cglobals.h"
#include "program/applicationstartup.h"
#include "export/ui/exportformatbuilder.h"
#include "export/exportformatbuilderworker.h"
#include "export/exportplayerlink.h"
#include "player/cmediasource.h"

#include <JlCompress.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>

#include <atomic>

#include <csignal>
#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

// Gives the length in seconds that ffprobe reads from the container, or -1 when ffprobe does not
// finish in time, exits with an error or prints something that is no number. Callers compare with
// a tolerance around a positive length, so -1 fails their check without a case of its own.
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

// Lists the kind of each stream and then the name of the container on one line, such as "audio
// wav": simplified() turns the line ends into single spaces. A failed probe is not reported apart,
// it gives an empty text that matches no expected format.
QString probeFormat(const QString& path)
{
    QProcess p;
    p.start("ffprobe",
        {"-v", "error", "-show_entries", "format=format_name:stream=codec_type", "-of", "default=nw=1:nk=1", path});
    p.waitForFinished(tltest::kLongWaitMs);
    return QString::fromLatin1(p.readAllStandardOutput()).simplified();
}

// The stamp of every picture of a video file as decoded (each stored picture once), -1 for a
// picture that cannot be read. Stamped pictures are 384 x 64 (see playerfix::makeStampedVideo).
QList<int> decodedStamps(const QString& path)
{
    // A picture is twelve 32-pixel blocks wide and two high. In gray with one byte per pixel it
    // takes 384 * 64 = 24576 bytes, so a byte offset is also a pixel number.
    constexpr int kWidth = 384;
    constexpr int kBlock = 32;
    QProcess p;
    // Passthrough keeps ffmpeg from repeating or dropping pictures to even out the rate, which
    // would hide the very faults the stamps are there to show.
    p.start("ffmpeg",
        {"-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-s", "384x64", "-f", "rawvideo",
            "-pix_fmt", "gray", "-"});
    QList<int> stamps;
    // A decoder that fails or hangs gives an empty list, which cannot equal the list of stamps a
    // test expects.
    if (!p.waitForFinished(tltest::kLongWaitMs) || p.exitCode() != 0)
        return stamps;
    const QByteArray pixels = p.readAllStandardOutput();
    // Steps one whole picture at a time and stops before an incomplete one at the end, so no read
    // goes past the data.
    for (int at = 0; at + kWidth * 2 * kBlock <= pixels.size(); at += kWidth * 2 * kBlock) {
        int code = 0;
        // Block n of the upper row is bit n of the stamp, set when bright. The sample is taken at
        // the middle of the block (row 16, column n * 32 + 16), away from edges that lossy codecs
        // blur. For stamp 5, bits 0 and 2, the pixels at columns 16 and 80 are above 128 and the
        // others below.
        for (int bit = 0; bit < 12; ++bit)
            if (uchar(pixels[at + (kBlock / 2) * kWidth + bit * kBlock + kBlock / 2]) > 128)
                code |= 1 << bit;
        stamps << code;
    }
    return stamps;
}

// The process has ended (a zombie waiting for its parent counts as ended).
bool processEnded(pid_t pid)
{
    // Signal 0 delivers nothing and only asks whether the process exists. ESRCH alone means it is
    // gone; a refusal for lack of rights would mean that it still runs.
    errno = 0;
    if (::kill(pid, 0) == -1 && errno == ESRCH)
        return true;
    // In the stat file the state letter follows the command name in parentheses, so ") Z " is a
    // zombie. If the process vanishes between the two checks the file cannot be opened and the
    // answer is false; a caller that polls gets the ESRCH answer on its next try.
    QFile stat(QString("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
}

// A file that cannot be opened reads as empty, so comparing the result with known content also
// proves that the file exists.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces what the file held and fails on a short write. The file is closed on return, which lets
// a test start a script written here at once: Linux refuses to run a file still open for writing.
bool writeFile(const QString& path, const QByteArray& data, bool executable = false)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        return false;
    if (executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    return true;
}

// Collects the program's log lines (from any thread) while it lives.
class LogCapture
{
public:
    // The pointer is set before the handler is installed, so the first message already finds its
    // collector. The destructor goes the other way round: the handler goes first, then the
    // pointer.
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    // Returns a copy made under the lock, because the export's own threads may log while the test
    // reads.
    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    // Static because Qt takes a plain function pointer, hence the detour over s_current. Lines are
    // kept and not passed on to the previous handler, so they do not reach the test's output
    // during a capture.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        if (LogCapture* c = s_current) {
            QMutexLocker lock(&c->m_mutex);
            c->m_lines << text;
        }
    }
    // Room for one capture at a time: a second one would take over the pointer and clear it when
    // it ends, leaving the first without lines.
    static inline LogCapture* s_current = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};

} // namespace

class TestExportRun : public QObject
{
    Q_OBJECT
    QString m_dir;
    QString m_audioWav; // 4 s tone, the working audio of an audio-only karaoke song
    QString m_videoWav; // 2 s tone beside the 2 s stamped video
    QString m_videoMpg;
    QObject m_root;
    QObject* m_progressBar = nullptr;
    ProgressDialog* m_dialog = nullptr;

    // Runs one export to its end and returns the messages the user would have been shown. A bit
    // rate of 0 means none was chosen, and the ffmpeg command line then has no option for it.
    QStringList exportSong(TestLink& link, const QString& out, int type, int abr = 0, int vbr = 0)
    {
        return exportThroughController(&m_root, link, out, type, abr, vbr);
    }

    // Both the program's temporary folder and the output folder are listed with hidden files,
    // since the working files in the output folder start with a dot. A failed check here leaves
    // only this helper, not the calling test, which is why the tests call it as their last step.
    void checkNoLeftovers(const QString& outFolder)
    {
        const QStringList temp = QDir(CGlobals::getInstance().getTempAppPath()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(temp.isEmpty(), qPrintable(temp.join(' ')));
        const QStringList hidden = QDir(outFolder).entryList({".*"}, QDir::Files | QDir::Hidden);
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(' ')));
    }

private slots:
    void initTestCase()
    {
        // Device 0 is the BASS device without sound: streams can be decoded on a machine that has
        // no sound card.
        QVERIFY(BASS_Init(0, 44100, 0, nullptr, nullptr));
        CGlobals::getInstance().setApplicationName("Tunelance");
        m_dir = tltest::freshDir("song");
        m_audioWav = m_dir + "/a_ta.wav";
        m_videoWav = m_dir + "/v_ta.wav";
        m_videoMpg = m_dir + "/v_tv.mpg";
        // The endings _ta.wav and _tv.mpg are also those of the render pair the export hands to
        // ffmpeg; commandLines() recognises its inputs by them.
        QVERIFY(playerfix::makeToneWav(m_audioWav, 44100, 4.0, 440, 660));
        QVERIFY(playerfix::makeToneWav(m_videoWav, 44100, 2.0, 440, 660));
        QVERIFY(playerfix::makeStampedVideo(m_videoMpg, 50));
        // The song was opened from Song.mp3 with its graphics Song.cdg beside it (1200 packets).
        QVERIFY(tltest::writeCdg(m_dir + "/Song.cdg", 4));
        // Song.mp3 itself is never written. Its path serves to locate Song.cdg, and the flag below
        // tells the program that the graphics are there. Both stay set for all tests, so exports
        // that carry no graphics have to leave them out by themselves.
        CGlobals::getInstance().setSourceFilePath(m_dir + "/Song.mp3");
        CGlobals::getInstance().sourceHasCdg = true;
        ProgressDialog* dlg = m_dialog = new ProgressDialog;
        dlg->setParent(&m_root);
        dlg->setObjectName("exportFormatBuilderDlg");
        m_progressBar = new QObject(dlg);
        m_progressBar->setObjectName("m_progressBar1");
        ExportFormatBuilderWorker::setFfmpegProgram(QString());
    }

    // CD+G runs at 300 packets a second. At 80 % the 4 s song lasts 5 s, about 1500 packets; at
    // 125 % it lasts 3.2 s, about 960. The rows hold the exact counts the export writes, 1499 and
    // 961.
    void karaokeMp3AtTempo_data()
    {
        QTest::addColumn<int>("tempo");
        QTest::addColumn<int>("packets");
        QTest::newRow("80%") << 80 << 1499;
        QTest::newRow("125%") << 125 << 961;
    }

    void karaokeMp3AtTempo()
    {
        QFETCH(int, tempo);
        QFETCH(int, packets);
        const QString out = tltest::freshDir(QString("karaoke%1").arg(tempo));
        TestLink link;
        QVERIFY(link.open(m_audioWav, QString(), 4.0, tempo));
        // The dialog is shared with the other tests and rows, so its counters are compared with
        // their values before this run and not with 1.
        const int opened = m_dialog->opened;
        const int closed = m_dialog->closed;
        // The name has no extension on purpose of the check below: the message and the files must
        // show that the export appended .mp3 and put the graphics beside it under the same base
        // name.
        const QStringList messages = exportSong(link, out + "/k", 1, 128);
        QCOMPARE(m_dialog->opened, opened + 1);
        QCOMPARE(m_dialog->closed, closed + 1);
        QCOMPARE(messages, QStringList {"Succesfully exported file to:\n " + out + "/k.mp3"});
        // The player is told of the start and of the end exactly once each, and the equalizer is
        // applied once to the export stream.
        QCOMPARE(link.starts, 1);
        QCOMPARE(link.ends, 1);
        QCOMPARE(link.eqCalls->load(), 1);
        const double seconds = probeDuration(out + "/k.mp3");
        // The tolerance leaves room for the padding an MP3 encoder adds at the ends. The nearest
        // wrong result, an unchanged 4 s, is 1 s away at 80 % and 0.8 s at 125 %.
        QVERIFY2(qAbs(seconds - 4.0 * 100 / tempo) < 0.15,
            qPrintable(QString("%1 s, expected %2 s").arg(seconds).arg(4.0 * 100 / tempo)));
        // A CD+G packet is 24 bytes, so 1499 packets make a file of 35976 bytes. Unlike the audio,
        // the graphics are compared to the byte.
        QCOMPARE(QFileInfo(out + "/k.cdg").size(), qint64(packets) * 24);
        // The render fills the bar up to 0.8 (98 % of it at the last of 80 positions).
        QVERIFY2(m_progressBar->property("value").toFloat() >= 0.78f,
            qPrintable(m_progressBar->property("value").toString()));
        checkNoLeftovers(out);
    }

    // The format column holds the stream kinds in alphabetical order and then the container name.
    // ffprobe has one name for the whole MP4 family, which is why m4a, mp4 and mov read alike. The
    // length is that of the source divided by the tempo: the 2 s video at 50 % gives 4 s.
    void outputKinds_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("video");
        QTest::addColumn<int>("tempo");
        QTest::addColumn<QString>("format"); // what ffprobe reports
        QTest::addColumn<double>("seconds");
        QTest::newRow("wav") << 6 << "a#1.wav" << false << 100 << "audio wav" << 4.0;
        QTest::newRow("mp4 50%") << 14 << "v.mp4" << true << 50 << "audio video mov,mp4,m4a,3gp,3g2,mj2" << 4.0;
        QTest::newRow("dat") << 0 << "v.dat" << true << 100 << "audio video mpeg" << 2.0;
        QTest::newRow("m4a") << 7 << "a.m4a" << false << 100 << "audio mov,mp4,m4a,3gp,3g2,mj2" << 4.0;
        QTest::newRow("aac") << 8 << "a.aac" << false << 100 << "audio aac" << 4.0;
        QTest::newRow("wma") << 9 << "a.wma" << false << 100 << "audio asf" << 4.0;
        QTest::newRow("mov") << 15 << "v.mov" << true << 100 << "audio video mov,mp4,m4a,3gp,3g2,mj2" << 2.0;
    }

    void outputKinds()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(bool, video);
        QFETCH(int, tempo);
        QFETCH(QString, format);
        QFETCH(double, seconds);
        // The row's name becomes a folder name, without spaces and percent signs: "mp4 50%" gives
        // kind_mp4_50.
        const QString out = tltest::freshDir("kind_" + QString(QTest::currentDataTag()).replace(' ', '_').remove('%'));
        TestLink link;
        QVERIFY(video ? link.open(m_videoWav, m_videoMpg, 2.0, tempo) : link.open(m_audioWav, QString(), 4.0, tempo));
        // Starts after the song is opened and before the export, so the lines collected are those
        // of the run.
        LogCapture log;
        const QStringList messages = exportSong(link, out + "/" + name, type);
        QCOMPARE(messages, QStringList {"Succesfully exported file to:\n " + out + "/" + name});
        // The listing must match exactly, hidden files included. As the song has graphics, this
        // also shows that none of these kinds drops a .cdg file beside its output.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList {name});
        // ffmpeg's version banner stays out of the log; what it says about the run stays in.
        const QStringList lines = log.lines();
        // Guards the next check: if no line had been captured, the search for the banner would
        // find nothing and pass for the wrong reason. WAV exports are exempt from having a logged
        // command line.
        QVERIFY2(name.endsWith(".wav") || !lines.filter("arguments =").isEmpty(), "the run's log was not seen");
        QVERIFY2(lines.filter("ffmpeg version").isEmpty() && lines.filter("configuration:").isEmpty(),
            qPrintable(lines.filter("ffmpeg version").join('\n')));
        QStringList kinds = probeFormat(out + "/" + name).split(' ');
        // The order of the streams depends on the container, so everything but the last word is
        // sorted: "video audio mpeg" becomes "audio video mpeg". An empty probe still splits into
        // one empty word, so end() - 1 is valid and the comparison fails normally.
        std::sort(kinds.begin(), kinds.end() - 1);
        QCOMPARE(kinds.join(' '), format);
        const double probed = probeDuration(out + "/" + name);
        QVERIFY2(qAbs(probed - seconds) < 0.2, qPrintable(QString("%1 s, expected %2 s").arg(probed).arg(seconds)));
        // A slower tempo keeps the picture rate and shows pictures longer: 50 pictures at 25 a
        // second fill 2 s, and at 50 % the 4 s need 100. The length alone would not tell this from
        // a file with half the rate.
        if (video && tempo == 50) {
            const int pictures = tltest::probeVideo(out + "/" + name).pictures;
            QVERIFY2(qAbs(pictures - 100) <= 2, qPrintable(QString("%1 pictures, expected 100").arg(pictures)));
        }
        checkNoLeftovers(out);
    }

    void picturesKeepTheirPlace_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("mpg") << 13 << "v.mpg";
        QTest::newRow("avi") << 12 << "v.avi";
        QTest::newRow("mp4") << 14 << "v.mp4";
        QTest::newRow("mov") << 15 << "v.mov";
        QTest::newRow("wmv") << 16 << "v.wmv";
    }

    void picturesKeepTheirPlace()
    {
        // Picture n of the file is picture n of the render (at 100 %, the song's picture n):
        // none repeated, none dropped, none shifted.
        QFETCH(int, type);
        QFETCH(QString, name);
        const QString out = tltest::freshDir("stamps_" + QString(QTest::currentDataTag()));
        TestLink link;
        QVERIFY(link.open(m_videoWav, m_videoMpg, 2.0, 100));
        QCOMPARE(exportSong(link, out + "/" + name, type),
            QStringList {"Succesfully exported file to:\n " + out + "/" + name});
        // The stamped video numbers its pictures from 0, so its 2 s hold the stamps 0 to 49.
        QList<int> expected;
        for (int n = 0; n < 50; ++n)
            expected << n;
        // Comparing whole lists also covers a failed decode, which gives an empty one, and a
        // picture too many at the end.
        QCOMPARE(decodedStamps(out + "/" + name), expected);
    }

    // The old file is plain text and no archive, so the export can only succeed by replacing it.
    // The loose MP3 and graphics stay beside the archive, and the checks below measure those.
    void karaokeZip()
    {
        const QString out = tltest::freshDir("zip");
        TestLink link;
        QVERIFY(link.open(m_audioWav, QString(), 4.0, 125));
        QVERIFY(writeFile(out + "/k.zip", "old archive"));
        const QStringList messages = exportSong(link, out + "/k.zip", 3, 192);
        QCOMPARE(messages, QStringList {"Succesfully exported file to:\n " + out + "/k.zip"});
        // Order counts in this comparison: the MP3 is the first entry of the archive and the
        // graphics follow. The names are bare, without the folder they came from.
        QCOMPARE(JlCompress::getFileList(out + "/k.zip"), (QStringList {"k.mp3", "k.cdg"}));
        QCOMPARE(QFileInfo(out + "/k.cdg").size(), qint64(961) * 24);
        const double seconds = probeDuration(out + "/k.mp3");
        QVERIFY2(qAbs(seconds - 3.2) < 0.15, qPrintable(QString("%1 s, expected 3.2 s").arg(seconds)));
        checkNoLeftovers(out);
    }

    // Each row gives the full command line in order. An option before -i applies to that input, so
    // moving one would change the result even with the same set of words.
    void commandLines_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("abr");
        QTest::addColumn<int>("vbr");
        QTest::addColumn<QString>("expected"); // TA, TV, OUT stand for the render pair and ffmpeg's file
        QTest::newRow("mp3 192") << 4 << "x.mp3" << 192 << 0 << "-hide_banner -i TA -b:a 192k -y OUT.mp3";
        QTest::newRow("mp3 no rate") << 4 << "x.mp3" << 0 << 0 << "-hide_banner -i TA -y OUT.mp3";
        // The requested 40k comes out as 48k, and the 800k for video is not passed at all because
        // the pictures are copied, not encoded again.
        QTest::newRow("mpg at 40k") << 13 << "x.mpg" << 40 << 800
                                    << "-hide_banner -i TV -i TA -b:a 48k -vcodec copy -y OUT.mpg";
        // Here the pictures are encoded again: -r before the video input sets the rate at which
        // they are read, and both bit rates go through as asked.
        QTest::newRow("avi") << 12 << "x.avi" << 96 << 800
                             << "-hide_banner -r 25/1 -i TV -i TA -b:a 96k -b:v 800k -y OUT.avi";
        // ffmpeg picks the container by the file's ending, so for a .dat output it writes an .mpg,
        // and the result only gets its .dat name afterwards.
        QTest::newRow("dat") << 0 << "x.dat" << 0 << 0 << "-hide_banner -i TV -i TA -vcodec copy -y OUT.mpg";
        QTest::newRow("aiff") << 5 << "x.aiff" << 64 << 0 << "-hide_banner -i TA -b:a 64k -y OUT.aiff";
    }

    void commandLines()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(int, abr);
        QFETCH(int, vbr);
        QFETCH(QString, expected);
        const QString out = tltest::freshDir("args_" + QString(QTest::currentDataTag()).replace(' ', '_'));
        // The log and the script lie beside the output folder, not in it, so that the folder holds
        // nothing but what the export wrote. The script opens the log with ">", which clears the
        // lines of an earlier row using the same file name.
        const QString log = out + "/../args_" + name + ".log";
        // Logs its arguments and hands them on to ffmpeg: the run checks what ffmpeg wrote.
        QVERIFY(writeFile(out + "/../stub.sh",
            QString("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\nexec ffmpeg -v error \"$@\"\n").arg(log).toUtf8(), true));
        ExportFormatBuilderWorker::setFfmpegProgram(out + "/../stub.sh");
        TestLink link;
        // The source has pictures in every row, the audio ones included: their expected lines name
        // only TA, so the video must not be passed along.
        QVERIFY(link.open(m_videoWav, m_videoMpg, 2.0, 100));
        const QStringList messages = exportSong(link, out + "/" + name, type, abr, vbr);
        ExportFormatBuilderWorker::setFfmpegProgram(QString());
        QCOMPARE(messages.size(), 1);
        QStringList args = QString::fromUtf8(readFile(log)).split('\n', Qt::SkipEmptyParts);
        QVERIFY2(args.size() >= 3, qPrintable(args.join(' ')));
        for (QString& a : args) {
            if (a.endsWith("_ta.wav"))
                a = "TA";
            else if (a.endsWith("_tv.mpg"))
                a = "TV";
        }
        // ffmpeg is given a hidden file beside the target, its name starting with a dot, the
        // target's name and another dot. The real name is filled only after ffmpeg has succeeded.
        QVERIFY2(QFileInfo(args.last()).fileName().startsWith("." + name + "."), qPrintable(args.last()));
        // The middle of the hidden name is not compared, but the ending is, since it decides the
        // container: the working file of x.dat ends in .mpg.
        args.last() = "OUT." + QFileInfo(args.last()).suffix();
        QCOMPARE(args.join(' '), expected);
        QCOMPARE(messages.first(), "Succesfully exported file to:\n " + out + "/" + name);
        checkNoLeftovers(out);
    }

    void cancelKillsFfmpeg()
    {
        // The stand-in ffmpeg writes its process number and then sleeps far longer than any
        // wait of this test: the run ends only if the cancel kills it.
        const QString out = tltest::freshDir("cancel");
        const QString started = out + "/../cancel.started";
        // The loop leaves the last argument, the output file, in $last. The process number is
        // written to a side file and renamed, so once the marker exists its content is complete.
        // exec keeps the number: the sleeping program is the process the worker started.
        QVERIFY(writeFile(out + "/../sleeper.sh",
            QString("#!/bin/sh\nfor a; do last=$a; done\necho partial > \"$last\"\n"
                    "echo $$ > '%1.part' && mv '%1.part' '%1'\nexec sleep 100000\n")
                .arg(started)
                .toUtf8(),
            true));
        ExportFormatBuilderWorker::setFfmpegProgram(out + "/../sleeper.sh");
        QVERIFY(writeFile(out + "/keep.mp3", "the user's old file"));
        TestLink link;
        QVERIFY(link.open(m_audioWav, QString(), 4.0, 100));
        // Driven by hand and not through exportSong(), which returns only after the run has ended:
        // here the test has to act while ffmpeg is still at work.
        QuietBuilder builder;
        builder.root = &m_root;
        ExportFormatBuilder::setPlayerLink(&link);
        builder.exportTo(out + "/keep.mp3", 4, ExportParamaters());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), tltest::kLongWaitMs);
        bool pidOk = false;
        const pid_t sleeper = pid_t(readFile(started).trimmed().toLongLong(&pidOk));
        // The number must be positive before it goes to kill(): 0 or a negative number would
        // address a whole group of processes, this test among them.
        QVERIFY2(pidOk && sleeper > 0, readFile(started).constData());
        // Should a check below fail, the sleeper does not outlive the test.
        bool gone = false;
        // The flag is captured by reference and read when the test is left. Once the sleeper is
        // known to be gone, no signal is sent to a number the system may already have given to
        // another process.
        const auto killSleeper = qScopeGuard([&gone, sleeper] {
            if (!gone)
                ::kill(sleeper, SIGKILL);
        });
        builder.onDialogRejected();
        QTRY_COMPARE_WITH_TIMEOUT(link.ends, 1, tltest::kLongWaitMs);
        // The run ended with the sleeper gone (killed and collected), not waited for.
        errno = 0;
        // Stricter than processEnded(): a zombie still answers signal 0, so ESRCH here means that
        // the worker has also waited for the process it killed.
        gone = ::kill(sleeper, 0) == -1 && errno == ESRCH;
        QVERIFY2(gone, "the stand-in ffmpeg still runs after the run ended");
        // The builder keeps the link in a static pointer while the link is a local of this test,
        // so the pointer is cleared before the link goes.
        ExportFormatBuilder::setPlayerLink(nullptr);
        ExportFormatBuilderWorker::setFfmpegProgram(QString());
        // A cancel is the user's own wish and is not reported, neither as a success nor as an
        // error.
        QVERIFY2(builder.messages.isEmpty(), qPrintable(builder.messages.join('\n')));
        QCOMPARE(readFile(out + "/keep.mp3"), QByteArray("the user's old file"));
        checkNoLeftovers(out);
    }

    void killedProgramLeavesNothingBehind()
    {
        // The program is killed while ffmpeg writes the hidden file: ffmpeg dies with it, and
        // the next start removes that hidden file (the render pair too) once no other instance
        // runs, leaving the user's files, look-alikes included, as they were.
        const QString out = tltest::freshDir("killed");
        // The marker works as in cancelKillsFfmpeg(): it appears only when the partial file is
        // written and the process number is complete.
        const QString started = out + "/../killed.started";
        const QString temp = CGlobals::getInstance().getTempAppPath();
        QVERIFY(writeFile(out + "/../writer.sh",
            QString("#!/bin/sh\nfor a; do last=$a; done\necho partial > \"$last\"\n"
                    "echo $$ > '%1.part' && mv '%1.part' '%1'\nexec sleep 100000\n")
                .arg(started)
                .toUtf8(),
            true));
        QVERIFY(writeFile(out + "/k.mp3", "mine"));
        QVERIFY(writeFile(out + "/.notes.abcdef.txt", "the user's own hidden file"));
        QProcess program;
        program.start(TL_EXPORT_KILL_CHILD, {m_audioWav, out + "/k.mp3", out + "/../writer.sh"});
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), tltest::kLongWaitMs);
        const pid_t ffmpeg = pid_t(readFile(started).trimmed().toLongLong());
        QVERIFY(ffmpeg > 0);
        const auto killFfmpeg = qScopeGuard([ffmpeg] { ::kill(ffmpeg, SIGKILL); });
        // The pattern matches the working file of k.mp3 and nothing else in the folder;
        // .notes.abcdef.txt has a similar shape but belongs to the user.
        const QStringList hidden = QDir(out).entryList({".k.mp3.*"}, QDir::Files | QDir::Hidden);
        QCOMPARE(hidden.size(), 1);

        ::kill(pid_t(program.processId()), SIGKILL);
        // SIGKILL cannot be caught, so the program has no chance to tidy up or to stop ffmpeg
        // itself.
        QVERIFY(program.waitForFinished());
        // Here a zombie is good enough: the parent is dead, and when the orphan is collected is up
        // to the system.
        QTRY_VERIFY2_WITH_TIMEOUT(processEnded(ffmpeg), "ffmpeg outlived the killed program", tltest::kLongWaitMs);
        // The partial file is still there after the kill, so its later disappearance is the work
        // of the next start.
        QCOMPARE(readFile(out + "/" + hidden.first()), QByteArray("partial\n"));

        // A start while another instance runs removes nothing: any of these may be its own.
        const QString otherLock = temp + "/.instance-1.lock";
        // Plays the other instance by holding an exclusive lock on an instance file. The lock
        // lives as long as this descriptor, and LOCK_NB makes the test fail instead of hang if
        // someone else holds it.
        const int other = ::open(QFile::encodeName(otherLock).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) == 0);
        // The claim does its sweeping as it is made; reset() then gives the folder up at once, as
        // a program that starts and quits would.
        ApplicationStartup::claimTempFolder(temp).reset();
        QVERIFY(QFile::exists(out + "/" + hidden.first()));
        ::close(other);

        // Closing the descriptor released the lock, so this claim finds no other instance and may
        // remove the leftovers.
        ApplicationStartup::claimTempFolder(temp).reset();
        QCOMPARE(
            QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name), (QStringList {".notes.abcdef.txt", "k.mp3"}));
        QCOMPARE(readFile(out + "/k.mp3"), QByteArray("mine"));
        // The user's hidden file has done its part and is removed, because the check below objects
        // to any hidden file. That check covers the temporary folder as well, where the render
        // pair and .instance-1.lock must be gone by now.
        QVERIFY(QFile::remove(out + "/.notes.abcdef.txt"));
        checkNoLeftovers(out);
    }

    void cancelDuringRender()
    {
        // A cancel that reaches the render stops it at the next position: no output, no render
        // files, the run ends quietly.
        const QString out = tltest::freshDir("cancelrender");
        // No controller takes part: the worker is fed by hand and runs in this thread, so the test
        // has to call onStartExport() and fill the render input itself, before the worker starts.
        TestLink link;
        QVERIFY(link.open(m_audioWav, QString(), 4.0, 100));
        link.onStartExport();
        ExportFormatBuilderWorker worker(out + "/x.wav", 6);
        ExportFormatBuilderWorker::RenderInput input;
        input.source = link.source;
        link.getPlayContext(input.end, input.timeFactor, input.fps);
        input.tempFolder = CGlobals::getInstance().getTempAppPath();
        worker.setRenderInput(input);
        // The spies are attached before the start, as the whole run takes place inside the one
        // call to onStartThread().
        QSignalSpy finished(&worker, &ExportFormatBuilderWorker::sigFinished);
        QSignalSpy progress(&worker, &ExportFormatBuilderWorker::sigPercentDone);
        QSignalSpy ready(&worker, &ExportFormatBuilderWorker::sigExportFilesReady);
        // The slot runs in the middle of the render, straight from the signal. The render covers
        // the bar up to 0.8, so 0.4 is about half way through.
        connect(&worker, &ExportFormatBuilderWorker::sigPercentDone, &worker, [&worker](float f) {
            if (f >= 0.4f)
                worker.setCancel();
        });
        worker.onStartThread();
        // The end is announced once even for a cancelled run, while the signal for finished files
        // stays out.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(ready.count(), 0);
        // With about 0.01 per position, a render that stops at the next one stays just above 0.4;
        // one that ignored the cancel would go on to nearly 0.8.
        QVERIFY2(progress.last().first().toFloat() < 0.5f, qPrintable(progress.last().first().toString()));
        QVERIFY(QDir(out).entryList(QDir::Files | QDir::Hidden).isEmpty());
        checkNoLeftovers(out);
    }

    void failureKeepsExistingOutput_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("program"); // "fail": exits 1 after writing; "missing": cannot start
        QTest::addColumn<QString>("message");
        QTest::newRow("ffmpeg fails") << 4 << "old.mp3"
                                      << "fail"
                                      << "ffmpeg failed (exit code 1)";
        QTest::newRow("ffmpeg missing") << 9 << "old.wma"
                                        << "missing"
                                        << "could not be started";
        QTest::newRow("video of audio") << 14 << "old.mp4"
                                        << ""
                                        << "no pictures";
    }

    void failureKeepsExistingOutput()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QString, program);
        QFETCH(QString, message);
        const QString out = tltest::freshDir("keep_" + QString(QTest::currentDataTag()).replace(' ', '_'));
        if (program == "fail") {
            QVERIFY(writeFile(out + "/../failer.sh",
                "#!/bin/sh\nfor a; do last=$a; done\necho junk > \"$last\"\necho \"$last: Permission denied\" "
                ">&2\nexit 1\n",
                true));
            ExportFormatBuilderWorker::setFfmpegProgram(out + "/../failer.sh");
        } else if (program == "missing") {
            ExportFormatBuilderWorker::setFfmpegProgram(out + "/../no-such-ffmpeg");
        }
        QVERIFY(writeFile(out + "/" + name, "precious"));
        TestLink link;
        QVERIFY(link.open(m_audioWav, QString(), 4.0, 100));
        const QStringList messages = exportSong(link, out + "/" + name, type, 128);
        ExportFormatBuilderWorker::setFfmpegProgram(QString());
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.first().startsWith("Cannot export media file: ") && messages.first().contains(message),
            qPrintable(messages.first()));
        // ffmpeg's words name the file the user chose, not the hidden one it was given.
        if (program == "fail")
            QVERIFY2(messages.first().contains(out + "/" + name + ": Permission denied")
                    && !messages.first().contains("/." + name + "."),
                qPrintable(messages.first()));
        // The player gets its end call after a failure too, exactly once.
        QCOMPARE(link.ends, 1);
        QCOMPARE(readFile(out + "/" + name), QByteArray("precious"));
        checkNoLeftovers(out);
    }

    void namesAtTheFolderLimit_data()
    {
        // 255 bytes is the longest name the folder takes; the hidden working names are longer.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("outputs");
        // 251 letters and a four-letter ending such as ".mp3" make exactly 255 bytes. A working
        // name built by adding a dot in front and more behind would no longer fit.
        const QString ascii = QString(251, 'n');
        // With the ending this is 254 bytes but only 129 characters, so a limit counted in
        // characters would take the name for a short one.
        const QString accented = QString(125, QChar(0xe9)); // 250 bytes in UTF-8
        QTest::newRow("mp3") << 4 << ascii + ".mp3" << QStringList {ascii + ".mp3"};
        QTest::newRow("wav") << 6 << ascii + ".wav" << QStringList {ascii + ".wav"};
        QTest::newRow("karaoke zip") << 3 << ascii + ".zip"
                                     << QStringList {ascii + ".cdg", ascii + ".mp3", ascii + ".zip"};
        QTest::newRow("two-byte letters") << 4 << accented + ".mp3" << QStringList {accented + ".mp3"};
    }

    void namesAtTheFolderLimit()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QStringList, outputs);
        const QString out = tltest::freshDir("long_" + QString(QTest::currentDataTag()).replace(' ', '_'));
        TestLink link;
        QVERIFY(link.open(m_audioWav, QString(), 4.0, 100));
        QCOMPARE(exportSong(link, out + "/" + name, type, 128),
            QStringList {"Succesfully exported file to:\n " + out + "/" + name});
        // The outputs are listed in name order, as the folder listing is sorted. An exact match
        // shows that shortening the working name did not shorten the final one.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name), outputs);
        // The size shows that the file holds audio and is not an empty placeholder under the right
        // name.
        QVERIFY(QFileInfo(out + "/" + name).size() > 1000);
        checkNoLeftovers(out);
    }

    void wavReplacesExistingFile()
    {
        const QString out = tltest::freshDir("wavover");
        // The old content is no WAV at all, so a valid header afterwards can only come from the
        // export.
        QVERIFY(writeFile(out + "/take.wav", "old wav"));
        TestLink link;
        QVERIFY(link.open(m_audioWav, QString(), 4.0, 100));
        QCOMPARE(exportSong(link, out + "/take.wav", 6).size(), 1);
        const tltest::WavInfo info = tltest::readWav(out + "/take.wav");
        QVERIFY(info.valid && info.sizesMatch());
        QVERIFY2(qAbs(info.seconds() - 4.0) < 0.15, qPrintable(QString("%1 s, expected 4 s").arg(info.seconds())));
    }

    void outputsAreReadableAsNewFilesAre_data()
    {
        // Every file the run leaves has the mode a new file gets, or keeps the mode of the file
        // it replaces: never the private mode of a temporary file. The umask 027 makes a new
        // file 0640, unlike both 0600 and the modes of the files put there before.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("outputs"); // every file the export leaves in the folder
        QTest::addColumn<QStringList>("before");  // name:octal mode of files there before
        QTest::newRow("wav new") << 6 << "a.wav" << QStringList {"a.wav"} << QStringList {};
        QTest::newRow("wav over 0644") << 6 << "a.wav" << QStringList {"a.wav"} << QStringList {"a.wav:644"};
        QTest::newRow("mp3 new") << 4 << "a.mp3" << QStringList {"a.mp3"} << QStringList {};
        QTest::newRow("mp3 over 0644") << 4 << "a.mp3" << QStringList {"a.mp3"} << QStringList {"a.mp3:644"};
        QTest::newRow("zip new") << 3 << "k.zip" << QStringList {"k.cdg", "k.mp3", "k.zip"} << QStringList {};
        // Only the archive existed before, so only it keeps 0604; the MP3 and the graphics beside
        // it are new files and get 0640.
        QTest::newRow("zip over 0604") << 3 << "k.zip" << QStringList {"k.cdg", "k.mp3", "k.zip"}
                                       << QStringList {"k.zip:604"};
    }

    void outputsAreReadableAsNewFilesAre()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QStringList, outputs);
        QFETCH(QStringList, before);
        const QString out = tltest::freshDir("mode_" + QString(QTest::currentDataTag()).replace(' ', '_'));
        // Starts with the mode of a new file for every output: 0666 without the bits of umask 027
        // is 0640. Files that exist beforehand overwrite their entry below.
        QMap<QString, uint> expected;
        for (const QString& file : outputs)
            expected[file] = 0640;
        // An entry such as "k.zip:604" is cut at the colon and its second part read as octal,
        // giving 0604. chmod() sets the mode exactly, whatever the umask.
        for (const QString& entry : before) {
            const QString file = entry.section(':', 0, 0);
            const uint mode = entry.section(':', 1).toUInt(nullptr, 8);
            QVERIFY(writeFile(out + "/" + file, "old"));
            QVERIFY2(::chmod(QFile::encodeName(out + "/" + file).constData(), mode) == 0, qPrintable(file));
            expected[file] = mode;
        }
        // The umask belongs to the whole process, so it reaches the worker's thread and any ffmpeg
        // started from here. The guard restores it even when a check leaves the test early.
        const mode_t oldMask = ::umask(027);
        const auto restoreMask = qScopeGuard([oldMask] { ::umask(oldMask); });
        TestLink link;
        QVERIFY(link.open(m_audioWav, QString(), 4.0, 100));
        QCOMPARE(exportSong(link, out + "/" + name, type, 128),
            QStringList {"Succesfully exported file to:\n " + out + "/" + name});
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name), outputs);
        QStringList wrong;
        for (const QString& file : outputs) {
            struct stat st
            {
            };
            QVERIFY2(::stat(QFile::encodeName(out + "/" + file).constData(), &st) == 0, qPrintable(file));
            // The old content "old" is 3 bytes long; a larger file has been replaced.
            QVERIFY2(QFileInfo(out + "/" + file).size() > 3, qPrintable(file + " was not replaced"));
            // The mask strips the file type, which st_mode holds in its upper bits. Wrong modes
            // are gathered first and reported together, so one run shows all files that are off.
            if ((st.st_mode & 07777) != expected[file])
                wrong << QString("%1: mode %2, expected %3")
                             .arg(file)
                             .arg(st.st_mode & 07777, 4, 8, QChar('0'))
                             .arg(expected[file], 4, 8, QChar('0'));
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; ")));
        checkNoLeftovers(out);
    }

    void exportStreamEffectsReachTheFile()
    {
        // What the equalizer sets on the export stream is in the written audio: a 0.1 preamp
        // lowers every sample tenfold against the same export without it.
        const QString out = tltest::freshDir("eqgain");
        QVector<int16_t> flat;
        QVector<int16_t> quiet;
        // Two exports of the same song that differ only in the gain. Each has its own link, and
        // the gain is set before the song is opened.
        for (float gain : {1.0f, 0.1f}) {
            TestLink link;
            link.gain = gain;
            QVERIFY(link.open(m_audioWav, QString(), 4.0, 100));
            const QString path = out + (gain == 1.0f ? "/flat.wav" : "/quiet.wav");
            QCOMPARE(exportSong(link, path, 6).size(), 1);
            (gain == 1.0f ? flat : quiet) = tltest::readWavSamples(path);
        }
        // The loop below indexes both lists by the length of the first, so the lengths must agree
        // before it runs.
        QCOMPARE(quiet.size(), flat.size());
        double peakFlat = 0;
        double worst = 0;
        for (int i = 0; i < flat.size(); ++i) {
            peakFlat = std::max(peakFlat, std::abs(double(flat[i])));
            worst = std::max(worst, std::abs(double(quiet[i]) - double(flat[i]) * 0.1));
        }
        // Two silent files would pass the comparison below, so the loud one must really contain
        // the tone.
        QVERIFY(peakFlat > 5000);
        // Two steps of a 16-bit sample allow for rounding in both files: a sample of 10000 may
        // come out as 998 to 1002.
        QVERIFY2(worst <= 2.0, qPrintable(QString::number(worst)));
    }

    // The counterpart of the "video of audio" row: a song with pictures but no working audio. The
    // message is the bare refusal with the path and no reason, and the player still gets its one
    // end call.
    void sourceWithoutAudioIsRefused()
    {
        TestLink link;
        QVERIFY(link.open(QString(), m_videoMpg, 2.0, 100));
        const QString out = tltest::freshDir("noaudio");
        QCOMPARE(exportSong(link, out + "/v.mp4", 14), QStringList {"Cannot export media file: " + out + "/v.mp4"});
        QCOMPARE(link.ends, 1);
        checkNoLeftovers(out);
    }
};

TL_QTEST_GUI_MAIN(TestExportRun)
#include "tst_exportrun.moc"
