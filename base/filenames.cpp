// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/filenames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <dirent.h>

#include <cstring>

namespace {

QString localeEncoding()
{
    return QString::fromLatin1(QTextCodec::codecForLocale()->name());
}

} // namespace

bool isUndecodedPath(const QString& path)
{
    // A name that really contains U+FFFD is not undecoded. exists() follows links, so the
    // isSymLink() test keeps a dangling link with such a name from being reported.
    return path.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
}

QString existingFolderOf(const QString& path)
{
    QString folder = QFileInfo(QDir::cleanPath(QDir(path).absolutePath())).absolutePath();
    // Climbs until a folder exists: with only /a present, /a/b/c.mp3 gives /a. The root test ends
    // the loop, since the root is its own parent.
    while (!QFileInfo(folder).isDir() && folder != QDir::rootPath())
        folder = QFileInfo(folder).absolutePath();
    return folder;
}

QString undecodedPathText(const QString& path)
{
    // The multi-argument arg() fills all places in one pass, so a "%2" inside a file name stays as
    // it is.
    return QCoreApplication::translate("CGlobals",
        "The file %1 cannot be opened: its name, in the folder %2, is not valid in the system's character "
        "encoding (%3), so the program cannot name it. Rename the file, or start Tunelance in a locale of "
        "that encoding.")
        .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(existingFolderOf(path)), localeEncoding());
}

int undecodableNameCount(const QString& folder)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return 0;
    int count = 0;
    int seen = 0;
    while (const dirent* entry = ::readdir(dir)) {
        // "." and ".." count towards the limit too.
        if (++seen > kMaxCountedEntries)
            break;
        const QByteArray name(entry->d_name, int(std::strlen(entry->d_name)));
        // Under UTF-8 a lone byte E9 decodes to U+FFFD, which encodes as EF BF BD: the round trip
        // differs, so the name is counted.
        if (QFile::encodeName(QFile::decodeName(name)) != name)
            ++count;
    }
    ::closedir(dir);
    return count;
}

QString undecodableNamesText(const QString& folder, int count)
{
    return QCoreApplication::translate("CGlobals",
        "%1 of the names in the folder %2 are not shown: they are not valid in the system's character "
        "encoding (%3). Rename those files to open them.")
        .arg(count)
        .arg(QDir::toNativeSeparators(folder), localeEncoding());
}
