// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>

// Reads a karaoke zip archive: an MP3 file and a CD+G file of one base name. The archive must
// hold exactly those two entries; names that would reach outside a folder (absolute paths,
// "..", backslashes, drive letters) or hold control characters, and symbolic links, make the
// whole archive unsafe. Nothing is left behind when extraction fails.
class KaraokeZipReader
{
public:
    explicit KaraokeZipReader(const QString& zipPath);

    // The archive's entry names, in archive order; empty, with errorText() set, when it cannot
    // be read or holds more than kMaxEntries entries.
    QStringList getFileList();
    // Extracts entries (names as getFileList gives them) into folder, each to folder + "/" + its
    // name; a name ending in "/" is a folder, made and counted. The paths made, in order. Empty,
    // with errorText() set and nothing left behind, when an entry is unsafe, damaged, larger
    // than kMaxEntryBytes or the free space, or cannot be written.
    QStringList extractFiles(const QStringList& entries, const QString& folder);

    // Of the entries, the last that ends in ".mp3" and the last that ends in ".cdg" (any case);
    // true when both exist and agree but for those four characters.
    static bool findPair(const QStringList& entries, QString* mp3, QString* cdg);

    // Extracts the MP3 entry to mp3Out and the CD+G entry to cdgOut. False with errorText()
    // set when the archive cannot be read, is unsafe, holds no such pair, an entry is larger
    // than kMaxEntryBytes or the free space beside its output, an entry's data does not give
    // exactly its stated size and CRC, or a copy fails; then neither output file exists.
    bool extractPair(const QString& mp3Out, const QString& cdgOut);

    QString errorText() const { return m_errorText; }

    // Whether an entry name stays inside the folder it is extracted to and holds no control
    // character.
    static bool isSafeEntryName(const QString& name);

    // Whether the archive's directory lies inside the file: the end record, the ZIP64 records it
    // points to, and every directory entry with its name, extra field and comment, each entry's
    // local header before the directory, the directory no larger than kMaxDirectoryBytes. Only
    // those records are read. An archive that fails the check is not handed to the unzip
    // library, whose reads of lengths that run past the file can take seconds.
    static bool hasSoundDirectory(QIODevice& archive);

    // The largest archive read (an MP3 and its graphics are a few megabytes).
    static constexpr qint64 kMaxArchiveBytes = qint64(1) << 30;
    // The largest entry extracted: 256 MiB holds an MP3 of almost two hours at 320 kbps, or CD+G
    // graphics of ten hours (7,200 bytes a second), far more than any karaoke song. An entry
    // that states more is refused before a byte is written, so that a small archive cannot
    // fill the disk.
    static constexpr qint64 kMaxEntryBytes = qint64(256) << 20;
    // The most entries read: a song is two files, perhaps in a folder with a note beside them.
    static constexpr int kMaxEntries = 1000;
    // The largest directory read: a thousand entries with names of a thousand bytes.
    static constexpr qint64 kMaxDirectoryBytes = qint64(1) << 20;

private:
    // Reads the archive once; later calls use what was read.
    bool load();
    // Every entry name is safe (errorText() names the first that is not).
    bool checkNames(const QStringList& entries);
    bool copyEntry(const QString& entry, const QString& outPath);

    QString m_zipPath;
    bool m_loaded = false;
    QString m_errorText;
};
