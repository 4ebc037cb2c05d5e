// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QSettings;

// The configuration file "Tunelance.ini" in the application-data folder: the equalizer's
// preset library and category choice, plus two groups the running program does not read.

// Sets g_csINIPath, writes the default content when the file is missing and opens
// g_eq_settings on it. A file that is there but is no settings text at all
// (settingsContentProblem) is set aside as a dated copy (setAsideUnreadable) and the program
// starts on the default content. Single lines of it that cannot be read (skipUnreadableLines,
// with unreadableKeys naming the keys whose values cannot be used) are skipped and the rest is
// used. Always returns true; a file that cannot be written is reported as a warning and the
// program goes on with an empty configuration.
bool initConfig(const std::function<QStringList(QSettings&)>& unreadableKeys = {});
// Writes g_eq_settings' pending changes now (syncSettings); true when there is nothing to write.
bool syncConfig();

// Writes the default content to path (UTF-8, LF line ends). The file appears complete or not
// at all: it is written under a temporary name and renamed. Returns false when it could not be
// written.
bool createDefaultConfig(const QString& path);

// The default content itself, with appDataPath as the folder named in "AudioFilePath".
QString defaultConfigText(const QString& appDataPath);

// ---- Settings files that cannot be read, and writes that fail -------------------------------

// The largest settings file read: settings files are small, anything larger is not one of ours.
// No settings file larger than this is ever written (syncSettings).
constexpr qint64 kMaxSettingsBytes = 16 * 1024 * 1024;

// Why the settings file at path cannot be used, in words for the user; empty when it can (or
// when there is no file). Both the configuration file and the native settings store are INI
// text: a file that cannot be opened, is not a plain file, holds a NUL byte, is not UTF-8 text
// or that the settings reader rejects cannot be used.
QString settingsFileProblem(const QString& path);
// The same without the settings reader's verdict: only whether the file is settings text at all.
QString settingsContentProblem(const QString& path);

// Skips the lines of the settings file at path that cannot be read: lines the settings reader
// rejects, and the lines of the keys unreadableKeys (when given) names as "group/key". The file
// as it was is kept beside it as "<path>.unreadable-<UTC date and time>" and written again
// without them, and the user is told once (postUserNotice, naming the first ten lines and
// counting the rest) which lines were skipped and where the copy is (what names the file). When
// the copy or the new file cannot be written the file is left as it is, and the notice says so.
// A file of more than kMaxProbedLines lines that the reader rejects is no settings file of ours:
// it is set aside whole (setAsideUnreadable). Returns the skipped lines as the notice names them
// ("line <number> "<its start>""); empty when every line can be read or the file was set aside.
QStringList skipUnreadableLines(
    const QString& path, const QString& what, const std::function<QStringList(QSettings&)>& unreadableKeys = {});
// Each line is tried on its own (about 70 microseconds each): a file of millions of lines would
// hold the start-up for minutes.
constexpr int kMaxProbedLines = 20000;

// Moves the file at path aside to "<path>.unreadable-<UTC date and time>" beside it, so that
// nothing the user had is lost when the program goes on with defaults, and tells the user once
// (postUserNotice) which file it was (what names it, e.g. "The equalizer presets"), why
// (problem) and where the copy is. Returns the copy's path; empty when the file could not be
// moved (it is then left as it was, and the notice says so).
QString setAsideUnreadable(const QString& path, const QString& what, const QString& problem);

// The text of that notice.
QString unreadableNoticeText(const QString& path, const QString& what, const QString& problem, const QString& copy);

// Messages for the user from code that runs before the window is up or has no window of its
// own. A notice is logged as a warning and handed to the receiver; while none is set, notices
// are kept, and setting one hands it the kept notices in order. A null receiver keeps them again.
void postUserNotice(const QString& text);
void setUserNoticeReceiver(std::function<void(const QString&)> receiver);
// The notices kept for a receiver not yet set.
QStringList pendingUserNotices();

// Whether bytes bytes can be written beside path now, found by a trial write under a temporary
// name that is then removed; the file at path is never touched. reason (when given) receives
// the system's reason when they cannot. For writers that cannot see a short write themselves.
bool trialWrite(const QString& path, qint64 bytes, QString* reason = nullptr);

// Why writing bytes bytes to path fails now, as the system says it ("No space left on device",
// "Permission denied"), found by a trial write under a temporary name that is then removed;
// the file at path is never touched. A general text when the trial succeeds.
QString writeFailureReason(const QString& path, qint64 bytes);

// Writes the pending changes of settings to its file now. When that fails (a full disk, a folder
// that cannot be written) the file keeps what it held, the settings object keeps the changes
// for its next write, and the user is told (postUserNotice, saveFailedText with the system's
// reason, what naming the file) once in the run. Returns false once a write of the file has
// failed (the settings object keeps its error from then on). A write that comes out larger than
// kMaxSettingsBytes, which the next start would refuse, is taken back: the file is again what it
// was (byte for byte; no file when there was none), the settings object reads it again, so the
// changes are dropped, and the user is told the same way; the result is false.
bool syncSettings(QSettings& settings, const QString& what);

// The settings object writes its changes on its own a moment after they are made: from now on
// each of those writes goes through syncSettings, so one that fails is reported too. A settings
// object already watched stays as it is.
void watchSettingsWrites(QSettings& settings, const QString& what);

// The message for a file that could not be saved: "<what> could not be saved to <path>:
// <reason>. The file was left as it was."
QString saveFailedText(const QString& what, const QString& path, const QString& reason);
