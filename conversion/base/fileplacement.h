// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPair>
#include <QString>

class QFile;

// Putting finished files in the place of the user's: each is written under a hidden name in its
// target's folder and takes its name by one rename, so a failure at any step leaves whatever the
// user had there as it was.
namespace FilePlacement {

// Atomically puts from in the place of to (both in one folder); an existing target is replaced.
// from's contents are on the disk before it takes the name. False with errno set.
bool replace(const QString& from, const QString& to);
// As replace, and a replaced file hands its permissions on, so whoever could read the old file
// reads the new one; a file that replaces none keeps the mode it was made with (see reserveBeside).
bool replaceKeepingMode(const QString& from, const QString& to);
// Gives from the name to, which must not exist: a file that appeared there meanwhile is never
// replaced. False with the reason in *why.
bool placeNew(const QString& from, const QString& to, QString* why);
// Puts the side files (temporary -> final name, each new) in place, then the main file (which
// may replace an older one). When any step fails, the side files already placed are removed
// again: either all of them are there or none.
bool placeAll(
    const QList<QPair<QString, QString>>& sides, const QString& mainTemp, const QString& mainTarget, QString* why);
// A new empty file "<folder>/.<stem>.XXXXXX<suffix>" made exclusively, kept after return. It is
// created as any new file is (0666 less the umask, a folder's default ACL), not private as a
// temporary file would be: it becomes a file under its final name. The stem is shortened as far
// as needed for the name to fit the folder's limit, so that any name the folder takes can be
// written. Empty, with the system's reason in *why, when the folder takes no new file.
QString reserveBeside(const QString& folder, QString stem, const QString& suffix, QString* why = nullptr);
// Whether two names are one existing file.
bool sameFile(const QString& a, const QString& b);
// The reason of a failed file operation: the system's own text when it left one (QFile's text
// of a failed buffer flush is often only "Unknown error").
QString failureReason(const QFile& file);
// Copies the contents of from into to (truncated first); false with the reason in *why.
bool copyContents(const QString& from, const QString& to, QString* why);
// Writes data as the whole of path; false with the reason (without the name) in *why.
bool writeAll(const QString& path, const QByteArray& data, QString* why);
// Removes path when one is given.
void removeIfSet(const QString& path);

} // namespace FilePlacement
