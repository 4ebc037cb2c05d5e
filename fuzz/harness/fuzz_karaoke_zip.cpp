// SPDX-License-Identifier: GPL-3.0-or-later
// Karaoke zips: an MP3 and a CD+G file of one name, copied out to names of the caller's, and every
// entry listed and extracted into a folder under its own name, as the conversion does.
#include "fuzzcommon.h"

#include "conversion/karaokezipreader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tlfuzz::init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString zip = tlfuzz::writeInput(QStringLiteral("in.zip"), data, size);
    const QString mp3 = tlfuzz::path(QStringLiteral("out.mp3"));
    const QString cdg = tlfuzz::path(QStringLiteral("out.cdg"));
    KaraokeZipReader reader(zip);
    const bool ok = reader.extractPair(mp3, cdg);
    if (ok != (QFile::exists(mp3) && QFile::exists(cdg)))
        __builtin_trap(); // both files on success, neither on failure
    if (!ok && (QFile::exists(mp3) || QFile::exists(cdg) || reader.errorText().isEmpty()))
        __builtin_trap();
    QFile::remove(mp3);
    QFile::remove(cdg);
    // Extracted under their own names: all inside the folder and no links, or nothing at all.
    const QString folder = tlfuzz::path(QStringLiteral("x"));
    KaraokeZipReader lister(zip);
    const QStringList made = lister.extractFiles(lister.getFileList(), folder);
    const QString inside = QFileInfo(folder).absoluteFilePath() + QLatin1Char('/');
    for (const QString& path : made) {
        if (!QFileInfo(path).absoluteFilePath().startsWith(inside) || QFileInfo(path).isSymLink())
            __builtin_trap();
    }
    if (made.isEmpty() && QDir(folder).exists()
        && !QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        __builtin_trap(); // a refused archive leaves nothing behind
    QDir(folder).removeRecursively();
    // Nothing else may appear in the sandbox: entries are never extracted under their own names.
    static const QStringList expected = [] {
        QStringList l = QDir(tlfuzz::sandbox()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        l << QStringLiteral("in.zip");
        l.removeDuplicates();
        l.sort();
        return l;
    }();
    QStringList now = QDir(tlfuzz::sandbox()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    now.sort();
    if (now != expected) {
        std::fprintf(stderr, "stray files in the sandbox: %s\n", now.join(QLatin1Char(' ')).toLocal8Bit().constData());
        __builtin_trap();
    }
    return 0;
}
