// SPDX-License-Identifier: GPL-3.0-or-later
// Karaoke zips: an MP3 and a CD+G file of one name, copied out to names of the caller's.
#include "fuzzcommon.h"

#include "conversion/karaokezipreader.h"

#include <QFile>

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
