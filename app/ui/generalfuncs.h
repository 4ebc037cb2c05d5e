// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QVariant>

class QWidget;

// General helpers for paths, files, the clipboard, the save and folder dialogs, the external
// ffmpeg and ffplay programs and project files.

// Complete output of the last command run by GetVideoDuration.
extern QString g_csCommandOutput;

// "C:" becomes "C:/" (a drive name becomes its root); anything else is left alone.
void AdjustRootDrivePath(QString& path);
// True for exactly a letter, ":" and "\" or "/".
bool IsRootDrivePath(QString path);
bool FileExists(QString path);
// Size in bytes, 0 when there is no file.
qint64 FileSize(QString path);
// Replaces \ / : * ? " < > | by "-", in place.
void ReplaceInvalidFileNameCharacters(QString& name);
bool DirectoryExists(QString path);
// text = the file's bytes up to the first zero byte, as UTF-8. False (text unchanged) when
// the file cannot be read.
bool ReadFileIntoString(QString path, QString& text);
// Default folder for a kind of file ("Audio", "Project", "Export", "Sniffer", "Temp",
// "CrashLog", "Recording", "Playlist"): "Tunelance/<kind>FilePath" of the configuration
// file, else a sub-folder of the application-data folder. No trailing separator unless the
// result is a drive root.
QString GetDefaultFilePath(QString kind);
// Asks for a folder; empty when cancelled.
QString BrowserForUserDirectory(QString startFolder);
// A file path from the clipboard text (an optional "TL3Copy: " prefix removed), or empty
// when no file exists there.
QString GetWAVPathFilenameExtensionFromClipboard(unsigned unused);
// Asks for a WAV or MP3 file name to save; the chosen filter's extension is appended when
// missing. Empty when cancelled.
QString GetSaveAsWAVFullPath(const char* kind);
// Replaces the file's content by text + "\n" (UTF-8); nothing happens when it cannot be opened.
void WriteStringToFile(QString path, QString text);
// Plays a file with g_csFFPlayExe and waits for it to end. The path is passed to the program
// as one argument; no shell is involved.
void PlayWithFFPlay(int unused, QString path);
// Duration in seconds from ffmpeg's report on the file. False when it cannot be found or is 0.
bool GetVideoDuration(QString videoPath, double* seconds);
// A modal message box; returns the button that closed it.
int MsgBoxF(QWidget* parent, const QString& title, const QString& text, QMessageBox::StandardButtons buttons);
// Makes sure a file exists at path, writing an empty 16-bit stereo 44.1 kHz WAV file when
// none does. "ERROR_NONE" on success, else an error text.
QString ExtractEmptyWavToTemp(QString path);
// The second token of the first line "audio_file_path <path>" (exactly two tokens) of a
// project file. False (audioPath unchanged) when there is none or the file cannot be read.
bool GetAudioFilePathFromProjectFile(QString projectPath, QString& audioPath);

// An event that carries one value.
class MessageEvent : public QEvent
{
public:
    MessageEvent(QEvent::Type type, QVariant data);

    QVariant m_data;
};

// A file dialog whose non-native form lists the desktop, downloads and music folders in its
// side bar.
class FileDialog : public QFileDialog
{
    Q_OBJECT
public:
    FileDialog(QWidget* parent, const QString& caption, const QString& directory, const QString& filter, bool native);
    ~FileDialog() override;

    // Clears the selection of the dialog's list view, when it has one.
    void clearSelection();
};
