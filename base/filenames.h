// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// File names whose bytes the system's character encoding cannot decode (a Latin-1 name under a
// UTF-8 locale, say). Qt gives such a name back with U+FFFD in place of each byte it cannot
// decode, and that text names another file: Qt leaves the file out of folder listings, and no
// path made from the text opens it. Every way of naming a file (the command line, the open
// dialog, a dropped file, a playlist entry, an import) tells the user so, naming the folder.

// Whether path is such a name: it holds U+FFFD and names nothing.
bool isUndecodedPath(const QString& path);
// The nearest folder of path that exists (path's own folder when it does).
QString existingFolderOf(const QString& path);
// The message for such a path: which folder holds the file, and what to do.
QString undecodedPathText(const QString& path);

// How many entries of folder have names that cannot be decoded, read from the system's own
// listing (the bytes of each name); 0 when there are none or the folder cannot be read. At most
// kMaxCountedEntries entries are looked at.
int undecodableNameCount(const QString& folder);
constexpr int kMaxCountedEntries = 100000;
// The message for them: how many names in the folder are not listed, and why.
QString undecodableNamesText(const QString& folder, int count);
