// SPDX-License-Identifier: GPL-3.0-or-later
// The general helper functions and the line tokenizer they read project files with.

#include "base/cglobals.h"
#include "app/ui/generalfuncs.h"
#include "modaldriver.h"
#include "testenv.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

// The check macros leave with a plain return, so this helper must stay void. A failed open or
// short write marks the running test as failed but returns only to the caller, which carries on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path + ": " + f.errorString()));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// A file that cannot be opened reads as empty, so the result does not tell a missing file from an
// empty one. Tests that care about the difference ask QFileInfo::exists instead.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An executable shell script standing in for an external program.
QString writeScript(const QString& path, const QByteArray& body)
{
    // The "#!/bin/sh" line lets the system start the file directly as a program, without the
    // caller naming a shell.
    writeFile(path, "#!/bin/sh\n" + body);
    // A newly written file has no execute bit, and starting it would fail. The owner's bit is
    // added to the permissions already there, so reading and writing still work.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    return path;
}

// Asked for anew on each call, so the answer follows the application name and environment in force
// at that moment.
QString appDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace

// Qt Test runs the private slots in the order of their declaration. A slot ending in _data fills a
// table, and the slot of the same name then runs once for each row. The helpers under test read
// global variables, so the tests swap g_eq_settings, g_csFFMpegExe or g_csFFPlayExe for their own
// value and put the old one back. Files go into folders obtained from tltest::freshDir under a
// different label in each test.
class TestGeneralFuncs : public QObject
{
    Q_OBJECT

private slots:

    void rootDrivePath_data();
    void rootDrivePath();
    void replaceInvalidFileNameCharacters();
    void fileSizeAbove4GiB();
    void readAndWriteFiles();

    void defaultFilePath_data();
    void defaultFilePath();

    void clipboardPath_data();
    void clipboardPath();

    void saveAsWavPath_data();
    void saveAsWavPath();
    void browseForFolder();

    void videoDuration_data();
    void videoDuration();
    void videoDurationIgnoresWorkingFolder();
    void playWithFFPlayPassesPathAsOneArgument();

    void emptyWav();

    void projectFile_data();
    void projectFile();

    void messageBox();
    void fileDialogSideBar();

private:
    // Owns the settings object that g_eq_settings points to during the call in defaultFilePath.
    // Each row replaces it, so the global must not keep the pointer beyond that call.
    std::unique_ptr<QSettings> m_ini;
};

void TestGeneralFuncs::rootDrivePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("adjusted");
    QTest::addColumn<bool>("isRoot");

    // The only row whose path changes: a bare drive name gains a slash. It counts as no root
    // because the question is asked before the change.
    QTest::newRow("drive name") << "C:"
                                << "C:/" << false;
    QTest::newRow("drive root slash") << "C:/"
                                      << "C:/" << true;
    // A backslash serves as well as a slash and lower case as well as upper. Neither is
    // normalized, so the text comes back exactly as given.
    QTest::newRow("drive root backslash") << "c:\\"
                                          << "c:\\" << true;
    // Two characters are not enough for a drive name: "CC" lacks the colon, and "1:" in the next
    // row lacks a letter. Both stay without a slash.
    QTest::newRow("two letters") << "CC"
                                 << "CC" << false;
    QTest::newRow("digit drive") << "1:"
                                 << "1:" << false;
    QTest::newRow("folder on a drive") << "c:/x"
                                       << "c:/x" << false;
    QTest::newRow("empty") << ""
                           << "" << false;
}

void TestGeneralFuncs::rootDrivePath()
{
    QFETCH(QString, path);
    QFETCH(QString, adjusted);
    QFETCH(bool, isRoot);
    // Must come before AdjustRootDrivePath, which edits path in place. Asked afterwards, "C:"
    // would already be "C:/" and count as a root.
    QCOMPARE(IsRootDrivePath(path), isRoot);
    AdjustRootDrivePath(path);
    QCOMPARE(path, adjusted);
}

void TestGeneralFuncs::replaceInvalidFileNameCharacters()
{
    // Replacement is one for one: the colon, slash and question mark each become a hyphen, while
    // the dot before the extension stays.
    QString name = "a:b/c?.mp3";
    ReplaceInvalidFileNameCharacters(name);
    QCOMPARE(name, QString("a-b-c-.mp3"));
    // Nine forbidden characters in a row give nine hyphens, so neighbours are not merged into one.
    // The blank and the accented letter are legal and remain.
    name = "\\/:*?\"<>|ok é";
    ReplaceInvalidFileNameCharacters(name);
    QCOMPARE(name, QString("---------ok é"));
}

void TestGeneralFuncs::fileSizeAbove4GiB()
{
    // A sparse file: sizes of 2 GiB and more must not wrap to small or negative numbers.
    const QString dir = tltest::freshDir("size");
    const QString big = dir + "/big.bin";
    QFile f(big);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(big + ": " + f.errorString()));
    // The LL suffix makes the product 64 bits wide. The size is 4294967301, and cut to 32 bits it
    // would read as 5, which the comparison below would catch.
    const qint64 size = 4LL * 1024 * 1024 * 1024 + 5;
    // Growing the file with resize writes no data, so the test needs hardly any disk space where
    // sparse files are supported.
    if (!f.resize(size))
        QSKIP("the file system cannot hold a sparse file of 4 GiB");
    f.close();
    QCOMPARE(FileSize(big), size);
    // Missing files and folders both report 0, so a size of 0 alone does not prove that an empty
    // file exists.
    QCOMPARE(FileSize(dir + "/missing"), qint64(0));
    QCOMPARE(FileSize(dir), qint64(0));
    // The two existence checks exclude each other: a file is not a directory, and a directory does
    // not count as a file.
    QVERIFY(FileExists(big));
    QVERIFY(!FileExists(dir));
    QVERIFY(DirectoryExists(dir));
    QVERIFY(!DirectoryExists(big));
}

void TestGeneralFuncs::readAndWriteFiles()
{
    const QString dir = tltest::freshDir("rw");
    const QString path = dir + "/t.txt";

    // A known starting value shows that a failed read leaves the caller's string alone instead of
    // clearing it.
    QString text = "unchanged";
    QVERIFY(!ReadFileIntoString(dir + "/missing.txt", text));
    QCOMPARE(text, QString("unchanged"));

    // The length is passed because the text holds a zero byte, where a plain C string would end.
    // The 11 bytes are one for h, two for the accented letter, three for "llo", the zero and four
    // for "tail".
    writeFile(path, QByteArray("h\xC3\xA9llo\0tail", 11));
    QVERIFY(ReadFileIntoString(path, text));
    QCOMPARE(text, QString::fromUtf8("héllo")); // stops at the zero byte, decodes UTF-8

    // Deliberately longer than what follows: the next write produces only 6 bytes, so without
    // truncation 94 of the old ones would remain. The sixth byte is a newline that
    // WriteStringToFile adds itself.
    writeFile(path, QByteArray(100, 'x'));
    WriteStringToFile(path, QString::fromUtf8("ünï"));
    QCOMPARE(readFile(path), QByteArray("\xC3\xBCn\xC3\xAF\n")); // old content is gone

    WriteStringToFile(dir + "/no/such/folder/t.txt", "x"); // cannot open: nothing happens
    // Looks at the topmost missing folder, which shows that no parent folders were created along
    // the way either.
    QVERIFY(!QFileInfo::exists(dir + "/no"));
}

void TestGeneralFuncs::defaultFilePath_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("stored"); // "Tunelance/<kind>FilePath"; empty: absent
    QTest::addColumn<QString>("expected");

    const QString app = appDataFolder();
    QTest::newRow("Playlist, nothing stored") << "Playlist"
                                              << "" << app + "/playlists";
    QTest::newRow("CrashLog, nothing stored") << "CrashLog"
                                              << "" << app + "/crash_logs";
    QTest::newRow("Audio, nothing stored") << "Audio"
                                           << "" << app + "/audio";
    // A kind without a folder of its own falls back to the application data folder itself, with no
    // subfolder.
    QTest::newRow("kind outside the table") << "Whatever"
                                            << "" << app;
    QTest::newRow("kind compared exactly") << "audio"
                                           << "" << app;
    QTest::newRow("stored folder, trailing slash removed") << "Export"
                                                           << "/music/out/"
                                                           << "/music/out";
    // Without the C++ escapes the stored value is d:\t followed by two backslashes, and one of
    // them is left. Just a single trailing separator is removed, not the whole run.
    QTest::newRow("stored folder, one backslash removed") << "Temp"
                                                          << "d:\\t\\\\"
                                                          << "d:\\t\\";
    // Here the slash belongs to the root. Stripping it would leave "c:", which IsRootDrivePath
    // does not accept as a root.
    QTest::newRow("stored drive root kept") << "Project"
                                            << "c:/"
                                            << "c:/";
}

void TestGeneralFuncs::defaultFilePath()
{
    QFETCH(QString, kind);
    QFETCH(QString, stored);
    QFETCH(QString, expected);

    QSettings* saved = g_eq_settings;
    m_ini.reset(new QSettings(tltest::freshDir("ini") + "/Tunelance.ini", QSettings::IniFormat));
    // An empty column means that the key is absent, which is not the same as a key stored with an
    // empty value.
    if (!stored.isEmpty())
        m_ini->setValue("Tunelance/" + kind + "FilePath", stored);
    g_eq_settings = m_ini.get();
    const QString got = GetDefaultFilePath(kind);
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the global pointing at this row's settings.
    g_eq_settings = saved;
    QCOMPARE(got, expected);
}

void TestGeneralFuncs::clipboardPath_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("found");

    // The file has to exist on disk, since the function under test returns a path only if it names
    // an existing file.
    const QString file = tltest::freshDir("clip") + "/take.wav";
    writeFile(file, "RIFF");
    QTest::newRow("plain path") << file << true;
    QTest::newRow("with prefix") << "TL3Copy: " + file << true;
    // The prefix is recognized only with the blank after its colon. Otherwise the text as a whole
    // is no existing path and the result is empty.
    QTest::newRow("prefix without its blank") << "TL3Copy:" + file << false;
    QTest::newRow("missing file") << file + ".gone" << false;
    QTest::newRow("a folder") << QFileInfo(file).path() << false;
    QTest::newRow("empty") << "" << false;
}

void TestGeneralFuncs::clipboardPath()
{
    QFETCH(QString, text);
    QFETCH(bool, found);
    QApplication::clipboard()->setText(text);
    const QString got = GetWAVPathFilenameExtensionFromClipboard(0);
    // The expected path is the clipboard text without the prefix. It is built on a copy, because
    // remove changes the string it is called on.
    QCOMPARE(got, found ? QString(text).remove("TL3Copy: ") : QString());
}

void TestGeneralFuncs::saveAsWavPath_data()
{
    QTest::addColumn<QString>("answer"); // empty: the dialog is cancelled
    QTest::addColumn<int>("filter");     // 0: WAV, 1: MP3
    QTest::addColumn<QString>("expected");

    const QString dir = tltest::freshDir("save");
    QTest::newRow("mp3 filter appends .mp3") << dir + "/song" << 1 << dir + "/song.mp3";
    QTest::newRow("wav answer kept") << dir + "/song.wav" << 0 << dir + "/song.wav";
    QTest::newRow("wav filter appends .wav") << dir + "/take" << 0 << dir + "/take.wav";
    // The extension is compared with its case, so "A.WAV" does not count as having one and becomes
    // "A.WAV.wav".
    QTest::newRow("case counts") << dir + "/A.WAV" << 0 << dir + "/A.WAV.wav";
    QTest::newRow("cancelled") << "" << 0 << "";
}

void TestGeneralFuncs::saveAsWavPath()
{
    QFETCH(QString, answer);
    QFETCH(int, filter);
    QFETCH(QString, expected);

    // The dialog can open in this folder only if it exists, and the checks on the start folder and
    // the suggested name depend on that.
    QDir().mkpath(appDataFolder() + "/recording");
    QString startFolder, startName, typed;
    // Has to be arranged before the call below, which blocks in the modal dialog until it is
    // answered. The lambda runs during that time and leaves its findings in the local variables
    // for checking afterwards.
    auto dialog = tltest::answerOnce<QFileDialog>("Save File As...", [&](QFileDialog* d) {
        // The folder and the suggested name are read first, since choosing a filter and typing a
        // name may change both.
        startFolder = d->directory().absolutePath();
        startName = d->selectedFiles().value(0);
        if (answer.isEmpty()) {
            d->reject();
            return;
        }
        d->selectNameFilter(d->nameFilters().value(filter));
        typed = tltest::typeFileName(d, answer);
        // Confirms only if the dialog holds exactly the wanted name, so a wrongly entered one
        // cannot produce a result.
        if (typed == answer)
            tltest::accept(d);
    });
    const QString got = GetSaveAsWAVFullPath("Recording");
    // Comes before the comparisons, because the recorded values mean something only if the dialog
    // appeared.
    TL_VERIFY_ANSWERED(dialog);
    if (!answer.isEmpty())
        QCOMPARE(typed, answer); // the dialog took the typed name
    QCOMPARE(got, expected);
    QCOMPARE(startFolder, appDataFolder() + "/recording");
    QCOMPARE(startName, appDataFolder() + "/recording/untitled.wav");
}

void TestGeneralFuncs::browseForFolder()
{
    const QString start = tltest::freshDir("browse");
    QVERIFY2(QDir(start).mkdir("pick"), qPrintable(start + "/pick"));
    bool dirsOnly = false;
    QString typed;
    const QString caption = "Please select the location for the new files:";
    {
        // Each dialog is handled in a block of its own, so the first answering object is gone
        // before the second one waits for the same caption.
        auto dialog = tltest::answerOnce<QFileDialog>(caption, [&](QFileDialog* d) {
            dirsOnly = d->testOption(QFileDialog::ShowDirsOnly);
            typed = tltest::typeFileName(d, start + "/pick");
            if (typed == start + "/pick")
                tltest::accept(d);
        });
        const QString got = BrowserForUserDirectory(start);
        TL_VERIFY_ANSWERED(dialog);
        QCOMPARE(typed, start + "/pick");
        QCOMPARE(got, start + "/pick");
        QVERIFY(dirsOnly);
    }
    {
        // Closing the dialog counts as cancelling, and the result is then an empty string, not the
        // start folder.
        auto dialog = tltest::answerOnce<QFileDialog>(caption, [](QFileDialog* d) { d->close(); });
        const QString got = BrowserForUserDirectory(start);
        TL_VERIFY_ANSWERED(dialog);
        QCOMPARE(got, QString());
    }
}

void TestGeneralFuncs::videoDuration_data()
{
    QTest::addColumn<QByteArray>("report"); // what the stand-in ffmpeg prints on stderr
    QTest::addColumn<bool>("found");
    QTest::addColumn<double>("seconds");

    // Three minutes and 25.47 seconds make 180 + 25.47 = 205.47 seconds.
    QTest::newRow("minutes and decimals")
        << QByteArray("Input #0, mov\n  Duration: 00:03:25.47, start: 0.000000\n") << true << 205.47;
    QTest::newRow("hours") << QByteArray("Duration: 01:00:00.50, bitrate: 1 kb/s") << true << 3600.5;
    // The text is well formed, but a length of zero is reported as a failure and the output value
    // is not written.
    QTest::newRow("zero is a failure") << QByteArray("Duration: 00:00:00.00, start") << false << 0.0;
    QTest::newRow("not available") << QByteArray("Duration: N/A, bitrate: N/A") << false << 0.0;
    QTest::newRow("cut short") << QByteArray("Duration: 00:0") << false << 0.0;
    QTest::newRow("no duration") << QByteArray("x.mp4: No such file or directory") << false << 0.0;
}

void TestGeneralFuncs::videoDuration()
{
    QFETCH(QByteArray, report);
    QFETCH(bool, found);
    QFETCH(double, seconds);

    const QString dir = tltest::freshDir("ffmpeg");
    const QString args = dir + "/args.txt";
    // The report travels through a file that the script prints with cat, so its line breaks and
    // other characters need no shell quoting.
    writeFile(dir + "/report.txt", report);
    // The script notes each argument on its own line, prints the report on stderr and exits with
    // 1, as ffmpeg does when given an input but no output file. The duration must therefore be
    // accepted despite the exit code.
    writeScript(dir + "/ffmpeg",
        "printf '%s\\n' \"$@\" > '" + args.toUtf8()
            + "'\n"
              "cat '"
            + dir.toUtf8() + "/report.txt' >&2\nexit 1\n");
    const QString saved = g_csFFMpegExe;
    g_csFFMpegExe = dir + "/ffmpeg";
    // No report can yield a negative length, so this value reveals whether the function wrote to
    // its output.
    double got = -1.0;
    const bool ok = GetVideoDuration(dir + "/my \"clip\".mp4", &got);
    g_csFFMpegExe = saved;

    QCOMPARE(ok, found);
    if (found)
        QCOMPARE(got, seconds);
    else
        QCOMPARE(got, -1.0); // untouched on failure
    QCOMPARE(g_csCommandOutput.toUtf8(), report);
    // Exactly two arguments arrive, "-i" and the path, with the blank and the quotes in the file
    // name intact.
    QCOMPARE(readFile(args), "-i\n" + (dir + "/my \"clip\".mp4").toUtf8() + "\n");
}

void TestGeneralFuncs::videoDurationIgnoresWorkingFolder()
{
    // With no configured ffmpeg, a program named ffmpeg that merely lies in the current
    // folder must not be run.
    const QString dir = tltest::freshDir("cwd");
    const QString marker = dir + "/ran";
    // The script prints a valid duration of seven seconds, so running it would turn the expected
    // failure into a success.
    writeScript(dir + "/ffmpeg", "touch '" + marker.toUtf8() + "'\necho 'Duration: 00:00:07.00' >&2\n");
    const QString savedCwd = QDir::currentPath();
    const QByteArray savedPath = qgetenv("PATH");
    const QString savedExe = g_csFFMpegExe;
    QDir::setCurrent(dir);
    // The search path leads to an empty folder, so an ffmpeg installed on the machine cannot be
    // found and change the result.
    qputenv("PATH", tltest::freshDir("emptybin").toUtf8());
    g_csFFMpegExe.clear();
    double got = -1.0;
    const bool ok = GetVideoDuration(dir + "/x.mp4", &got);
    // The folder, search path and program name belong to the whole process, so all three are
    // restored before a check can leave the function.
    QDir::setCurrent(savedCwd);
    qputenv("PATH", savedPath);
    g_csFFMpegExe = savedExe;
    QVERIFY(!ok);
    QVERIFY(!QFileInfo::exists(marker));
}

void TestGeneralFuncs::playWithFFPlayPassesPathAsOneArgument()
{
    const QString dir = tltest::freshDir("ffplay");
    const QString args = dir + "/args.txt";
    const QString saved = g_csFFPlayExe;
    g_csFFPlayExe = writeScript(dir + "/ffplay",
        "echo $# > '" + args.toUtf8()
            + "'\n"
              "printf '%s\\n' \"$1\" >> '"
            + args.toUtf8() + "'\n");
    // Quotes, blanks and shell characters in a path must reach the player as one argument.
    const QString hostile = dir + "/a \" b\" ; touch \"" + dir + "/pwned\" $(id).mp3";
    // The added blanks around the path must be trimmed, while those inside it stay. The record is
    // read straight after the call, so the player must have finished by the time it returns.
    PlayWithFFPlay(0, "  " + hostile + " ");
    QCOMPARE(readFile(args), "1\n" + hostile.toUtf8() + "\n");
    // This file would appear if a shell interpreted the path and ran the touch command inside it.
    QVERIFY(!QFileInfo::exists(dir + "/pwned"));

    // The record of the first call must go, or the check below would find it and take it for a
    // second run.
    QFile::remove(args);
    PlayWithFFPlay(0, QString());
    QVERIFY(!QFileInfo::exists(args)); // an empty path plays nothing
    g_csFFPlayExe = saved;
}

void TestGeneralFuncs::emptyWav()
{
    const QString dir = tltest::freshDir("wav");
    const QString path = dir + "/Untitled.wav";
    QCOMPARE(ExtractEmptyWavToTemp(path), QString("ERROR_NONE"));
    const QByteArray wav = readFile(path);
    // A WAV file without sound is headers only: 12 bytes of RIFF header, 24 of format chunk and 8
    // of data chunk header.
    QCOMPARE(wav.size(), 44);
    QCOMPARE(wav.left(4), QByteArray("RIFF"));
    QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
    // The data chunk starts at 12 + 24 = 36, and its four length bytes are zero. The explicit size
    // of 8 keeps those zeros in the expected value.
    QCOMPARE(wav.mid(36, 8), QByteArray("data\0\0\0\0", 8));

    writeFile(path, "keep me");
    QCOMPARE(ExtractEmptyWavToTemp(path), QString("ERROR_NONE"));
    QCOMPARE(readFile(path), QByteArray("keep me")); // an existing file is left alone

    // The missing parent folder is not created; the failure comes back as a message text in place
    // of "ERROR_NONE".
    QCOMPARE(
        ExtractEmptyWavToTemp(dir + "/missing/x.wav"), QString("Was not able to Write the Empty WAVE data to disk."));
}

void TestGeneralFuncs::projectFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("audio");

    QTest::newRow("quoted path with blanks")
        << QByteArray("version 3\naudio_file_path \"/m/my song.wav\"\nother 1\n") << true << "/m/my song.wav";
    // The first line has the right key but two values, so it does not match. The second has
    // exactly one and wins, and the third is no longer considered.
    QTest::newRow("first matching line wins")
        << QByteArray("audio_file_path /a.wav /b.wav\naudio_file_path /c.wav\naudio_file_path /d.wav\n") << true
        << "/c.wav";
    QTest::newRow("utf-8 path, no final newline")
        << QByteArray("audio_file_path \"/m/\xC3\xA9t\xC3\xA9.wav\"") << true << QString::fromUtf8("/m/été.wav");
    QTest::newRow("crlf lines") << QByteArray("x\r\naudio_file_path /w.wav\r\n") << true << "/w.wav";
    QTest::newRow("key compared exactly") << QByteArray("Audio_File_Path /a.wav\n") << false << "";
    QTest::newRow("key alone") << QByteArray("audio_file_path\n") << false << "";
    QTest::newRow("empty file") << QByteArray() << false << "";
    // The key stands behind 5000 other bytes of the same line. Reading that line in pieces must
    // not make the key look like the start of a new one.
    QByteArray longLine(5000, 'x');
    longLine += " audio_file_path /late.wav\n";
    QTest::newRow("over-long line read in pieces") << longLine << false << "";
}

void TestGeneralFuncs::projectFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, found);
    QFETCH(QString, audio);

    const QString path = tltest::freshDir("project") + "/song.tlp";
    writeFile(path, content);
    QString got = "unchanged";
    QCOMPARE(GetAudioFilePathFromProjectFile(path, got), found);
    // On failure the caller's string keeps its old value, as it does with ReadFileIntoString.
    QCOMPARE(got, found ? audio : QString("unchanged"));
    QVERIFY(!GetAudioFilePathFromProjectFile(path + ".missing", got));
}

void TestGeneralFuncs::messageBox()
{
    QString text;
    auto dialog = tltest::answerOnce<QMessageBox>("Title", [&](QMessageBox* box) {
        // The text is copied while the box is open, because the box belongs to MsgBoxF and is not
        // available after the call.
        text = box->text();
        box->button(QMessageBox::No)->click();
    });
    const int got = MsgBoxF(nullptr, "Title", "Question?", QMessageBox::Yes | QMessageBox::No);
    TL_VERIFY_ANSWERED(dialog);
    QCOMPARE(got, int(QMessageBox::No));
    QCOMPARE(text, QString("Question?"));
}

void TestGeneralFuncs::fileDialogSideBar()
{
    // The side bar lists existing folders only.
    for (const char* sub : {"Desktop", "Downloads", "Music"})
        QDir(tltest::privateHome()).mkpath(sub);
    // The last argument chooses between Qt's own dialog (false) and the system's (true). The side
    // bar can be examined only in Qt's own.
    FileDialog dlg(nullptr, "Pick", tltest::privateHome(), QString(), false);
    QVERIFY(dlg.testOption(QFileDialog::DontUseNativeDialog));
    QVERIFY(dlg.testOption(QFileDialog::DontUseCustomDirectoryIcons));
    const QList<QUrl> places = dlg.sidebarUrls();
    // Guards the index arithmetic below, which reads the last two places counted from the end.
    QVERIFY2(places.size() >= 3, qPrintable(QStringLiteral("%1 places").arg(places.size())));
    QCOMPARE(places.at(places.size() - 2), QUrl::fromLocalFile(tltest::privateHome() + "/Downloads"));
    QCOMPARE(places.last(), QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::MusicLocation)));
    dlg.clearSelection();

    // Only the option is examined; the dialog is never shown, so no system window opens during the
    // test.
    FileDialog native(nullptr, "Pick", tltest::privateHome(), QString(), true);
    QVERIFY(!native.testOption(QFileDialog::DontUseNativeDialog));
}

TL_QTEST_GUI_MAIN(TestGeneralFuncs)
#include "test_generalfuncs.moc"
