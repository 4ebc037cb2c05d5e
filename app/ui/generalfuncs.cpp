// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/generalfuncs.h"

#include "base/cglobals.h"
#include "equalizer/base/parseregions.h"
#include "platform/wav/wavheader.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

// Gathers free helpers for paths, small text files, file choosers and the external ffmpeg and
// ffplay programs, plus a file dialog with extra sidebar places. The path tests at the top serve
// the later functions: a default folder is resolved from the settings or a built-in table, and
// choosers start from it. The duration query runs ffmpeg and parses its printed text, which stays
// in this global until the next query clears it. Most failures come back as false, zero or an
// empty string rather than as a message to the user.
QString g_csCommandOutput;

namespace {

const int kVideoDurationTimeoutMs = 30000;

// Reads the unsigned integer (as far as its digits go) or, with decimals, the decimal number
// that starts at pos; 0 when there is none.
double numberAt(const QString& text, int pos, bool decimals)
{
    // For "25.48, start" this gives 25.48 with decimals and 25 without, since the scan ends at the
    // first character that does not fit. A second point ends it too. A pos at or past the end of
    // the text gives 0.
    int end = pos;
    bool point = false;
    while (end < text.size()) {
        const QChar c = text.at(end);
        if (c.isDigit() && c.unicode() < 128) {
            ++end;
        } else if (decimals && !point && c == QLatin1Char('.')) {
            point = true;
            ++end;
        } else {
            break;
        }
    }
    if (end <= pos)
        return 0.0;
    return text.mid(pos, end - pos).toDouble();
}

// The ffmpeg program to ask: beside the application for "./ffmpeg", in the folder of a
// configured path otherwise, and from PATH when nothing is configured. Never a program that
// merely lies in the current working folder.
QString ffmpegProgram()
{
    if (g_csFFMpegExe == QLatin1String("./ffmpeg"))
        return QCoreApplication::applicationDirPath() + QStringLiteral("/ffmpeg");
    // Only the folder of the configured path counts: "/opt/av/ffmpeg-custom" leads to
    // "/opt/av/ffmpeg". Whether that file exists is not checked here; a missing one shows up when
    // the process fails to start.
    if (!g_csFFMpegExe.isEmpty())
        return QFileInfo(g_csFFMpegExe).absolutePath() + QStringLiteral("/ffmpeg");
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

} // namespace

void AdjustRootDrivePath(QString& path)
{
    // "C:" becomes "C:/", the form IsRootDrivePath() recognises; any other text is left as it is.
    if (path.size() == 2 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':'))
        path += QLatin1Char('/');
}

bool IsRootDrivePath(QString path)
{
    return path.size() == 3 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':')
        && (path.at(2) == QLatin1Char('\\') || path.at(2) == QLatin1Char('/'));
}

bool FileExists(QString path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

qint64 FileSize(QString path)
{
    const QFileInfo info(path);
    // A missing file, a folder and an empty file all give 0, so the result alone cannot tell them
    // apart.
    return info.isFile() ? info.size() : 0;
}

void ReplaceInvalidFileNameCharacters(QString& name)
{
    // Both path separators are in the list, so this takes a bare file name, not a path. "a:b?.wav"
    // becomes "a-b-.wav", with its length unchanged.
    static const char kInvalid[] = "\\/:*?\"<>|";
    for (const char* c = kInvalid; *c; ++c)
        name.replace(QLatin1Char(*c), QLatin1Char('-'));
}

bool DirectoryExists(QString path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool ReadFileIntoString(QString path, QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    // The text ends at the first zero byte, as a C string would. When the file cannot be opened,
    // text keeps its earlier value.
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    text = QString::fromUtf8(bytes);
    return true;
}

QString GetDefaultFilePath(QString kind)
{
    QString path;
    // A stored, non-empty folder wins over the table. The settings object may be null, in which
    // case the built-in folders apply.
    if (g_eq_settings)
        path = g_eq_settings->value(QStringLiteral("Tunelance/") + kind + QStringLiteral("FilePath"), QString())
                   .toString();
    if (path.isEmpty()) {
        static const struct
        {
            const char* kind;
            const char* folder;
        } kFolders[] = {
            {"Audio", "audio"},
            {"Project", "project"},
            {"Export", "export"},
            {"Sniffer", "sniffer"},
            {"Temp", "temp"},
            {"CrashLog", "crash_logs"},
            {"Recording", "recording"},
            {"Playlist", "playlists"},
        };
        getSystemDirectory(path, QStandardPaths::AppDataLocation);
        path += QDir::separator();
        // An unknown kind matches no entry and leaves the application data folder itself, whose
        // added separator is removed below.
        for (const auto& entry : kFolders) {
            if (kind == QLatin1String(entry.kind)) {
                path += QLatin1String(entry.folder);
                break;
            }
        }
    }
    // One trailing separator is dropped so that callers can append "/name". A drive root such as
    // "C:/" keeps its own, since "C:" would mean something else.
    if (!IsRootDrivePath(path) && (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))))
        path.chop(1);
    return path;
}

QString BrowserForUserDirectory(QString startFolder)
{
    return QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Please select the location for the new files:"),
        startFolder, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

QString GetWAVPathFilenameExtensionFromClipboard(unsigned)
{
    QString text = QApplication::clipboard()->text(QClipboard::Clipboard);
    const QString prefix = QStringLiteral("TL3Copy: ");
    if (text.startsWith(prefix))
        text.remove(0, prefix.size());
    // Text without the prefix is accepted as well; what counts is that the rest names an existing
    // regular file.
    return FileExists(text) ? text : QString();
}

QString GetSaveAsWAVFullPath(const char* kind)
{
    const QString start = GetDefaultFilePath(QString::fromUtf8(kind)) + QStringLiteral("/untitled.wav");
    QString filter = QStringLiteral("WAV (*.wav)");
    QString answer = QFileDialog::getSaveFileName(nullptr, QStringLiteral("Save File As..."), start,
        QStringLiteral("WAV File (*.wav );;MP3 File (*.mp3 );;"), &filter,
        QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog);
    if (answer.isEmpty())
        return QString();
    // The chooser writes the selected filter back into filter, and its first three letters give
    // the extension: "MP3 File (*.mp3 )" yields ".mp3", so "take" becomes "take.mp3". The chooser
    // asks nothing about an existing file, so that question is left to the caller.
    const QString extension = QLatin1Char('.') + filter.left(3).toLower();
    if (answer.right(4) != extension)
        answer += extension;
    return answer;
}

void WriteStringToFile(QString path, QString text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(text.toUtf8());
    // The added newline means that ReadFileIntoString() returns the text with one more character
    // at its end.
    file.write("\n");
}

void PlayWithFFPlay(int, QString path)
{
    if (path.isEmpty() || g_csFFPlayExe.isEmpty())
        return;
    // Blocks until the player exits. The path goes over as a single argument without a shell, so
    // spaces inside it need no quoting.
    QProcess::execute(g_csFFPlayExe, {path.trimmed()});
}

bool GetVideoDuration(QString videoPath, double* seconds)
{
    qDebug() << __FILE__ << __LINE__ << "Video Full Path"
             << ":" << videoPath;
    // Cleared before anything can fail, so an early return never leaves the previous file's output
    // behind.
    g_csCommandOutput.clear();
    const QString program = ffmpegProgram();
    if (program.isEmpty())
        return false;
    const QString folder = QFileInfo(program).absolutePath();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QString path = env.value(QStringLiteral("PATH"));
    if (!path.isEmpty())
        path += QLatin1Char(':');
    // Appended after the inherited PATH, so the user's own entries are searched first.
    path += QStringLiteral("/usr/texbin:/usr/local/bin:%1").arg(folder);
    env.insert(QStringLiteral("PATH"), path);

    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.setReadChannel(QProcess::StandardOutput);
    // ffmpeg prints the stream information on standard error; merging the channels lets readAll()
    // see it.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, {QStringLiteral("-i"), videoPath}, QIODevice::ReadWrite);
    if (!process.waitForStarted())
        return false;
    // The exit code is not examined, because ffmpeg reports an error when given an input and no
    // output, even after printing the duration. After a timeout the process is killed and whatever
    // it had printed is still parsed.
    if (!process.waitForFinished(kVideoDurationTimeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    QByteArray output = process.readAll();
    const int zero = output.indexOf('\0');
    if (zero >= 0)
        output.truncate(zero);
    g_csCommandOutput = QString::fromUtf8(output);

    const int at = g_csCommandOutput.indexOf(QStringLiteral("Duration: "));
    if (at < 0)
        return false;
    // The offsets skip the 10 characters of "Duration: " and then assume two-digit fields.
    // "Duration: 00:03:25.48" gives 0 * 3600 + 3 * 60 + 25.48 = 205.48 seconds. A field without
    // digits counts as 0, and a total of 0 is treated as failure, leaving *seconds unchanged.
    const double total = numberAt(g_csCommandOutput, at + 10, false) * 3600.0
        + numberAt(g_csCommandOutput, at + 13, false) * 60.0 + numberAt(g_csCommandOutput, at + 16, true);
    if (total == 0.0)
        return false;
    if (seconds)
        *seconds = total;
    return true;
}

int MsgBoxF(QWidget* parent, const QString& title, const QString& text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(parent);
    box.setText(text);
    box.setStandardButtons(buttons);
    box.setWindowTitle(title);
    return box.exec();
}

QString ExtractEmptyWavToTemp(QString path)
{
    // An existing file counts as success and is not touched, whatever it holds. Callers compare
    // the result with "ERROR_NONE"; any other text is the error.
    if (FileExists(path))
        return QStringLiteral("ERROR_NONE");
    // A header with no samples: PCM, 2 channels, 44100 Hz, 16 bits.
    const tlwav::Header h
        = tlwav::makeHeader(tlwav::Format {2, 44100, 16, tlwav::SampleFormat::Pcm}, tlwav::sizesForData(0));
    // The target appears only on commit(), so a failed write leaves no partial header behind.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)
        && file.write(reinterpret_cast<const char*>(h.data()), qint64(h.size())) == qint64(h.size()) && file.commit())
        return QStringLiteral("ERROR_NONE");
    return QStringLiteral("Was not able to Write the Empty WAVE data to disk.");
}

bool GetAudioFilePathFromProjectFile(QString projectPath, QString& audioPath)
{
    QFile file(projectPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!file.atEnd()) {
        // A longer line arrives in pieces, and each piece is parsed as a line of its own.
        QByteArray line = file.readLine(4096); // at most 4095 bytes per read, like a C line buffer
        if (line.isEmpty())
            break;
        const int lf = line.indexOf('\n');
        if (lf >= 0)
            line.truncate(lf);
        const ParseRegions tokens(line.constData());
        // The first line with exactly two tokens and this key wins; audioPath is not changed when
        // none matches.
        if (tokens.m_count == 2 && qstrcmp(tokens.m_tokens[0], "audio_file_path") == 0) {
            audioPath = QString::fromUtf8(tokens.m_tokens[1]);
            return true;
        }
    }
    return false;
}

MessageEvent::MessageEvent(QEvent::Type type, QVariant data)
    : QEvent(type)
    , m_data(std::move(data))
{ }

FileDialog::FileDialog(
    QWidget* parent, const QString& caption, const QString& directory, const QString& filter, bool native)
    : QFileDialog(parent, caption, directory, filter)
{
    setOption(QFileDialog::DontUseCustomDirectoryIcons);
    if (native) {
        setOption(QFileDialog::DontUseNativeDialog, false);
        return;
    }
    // The sidebar belongs to Qt's own dialog, so the native one is switched off before the places
    // are added to those already there.
    setOption(QFileDialog::DontUseNativeDialog);
    QList<QUrl> places = sidebarUrls();
    places << QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    // The Downloads folder in the home directory is preferred, then the platform's location;
    // neither is listed unless it exists.
    QString downloads = QDir::homePath() + QStringLiteral("/Downloads");
    if (!QFileInfo(downloads).isDir())
        downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (QFileInfo(downloads).isDir())
        places << QUrl::fromLocalFile(QFileInfo(downloads).absoluteFilePath());
    places << QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
    setSidebarUrls(places);
}

FileDialog::~FileDialog() = default;

void FileDialog::clearSelection()
{
    // findChild() returns null when the dialog has no list view, and then nothing is done.
    if (QListView* view = findChild<QListView*>())
        view->clearSelection();
}
