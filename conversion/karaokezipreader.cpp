// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/karaokezipreader.h"

#include <quazip.h>
#include <quazipfile.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("KaraokeZipReader", text);
}

constexpr qint64 kEndRecord = 22;         // end of central directory record, without comment
constexpr qint64 kZip64Locator = 20;      // ZIP64 end of central directory locator
constexpr qint64 kZip64EndRecord = 56;    // ZIP64 end of central directory record, fixed part
constexpr qint64 kDirectoryEntry = 46;    // central directory file header, fixed part
constexpr qint64 kLocalHeader = 30;       // local file header, fixed part
constexpr qint64 kMaxCommentBytes = 0xFFFF;

// A piece of the archive read from its file: bytes at their place in the archive. Numbers are
// read little-endian at archive offsets; has() tells whether a range lies in the piece.
struct Piece
{
    QByteArray bytes;
    qint64 base = 0;

    bool has(qint64 at, qint64 length) const { return at >= base && at + length <= base + bytes.size(); }
    const char* at(qint64 offset) const { return bytes.constData() + (offset - base); }
    quint16 u16(qint64 offset) const { return qFromLittleEndian<quint16>(at(offset)); }
    quint32 u32(qint64 offset) const { return qFromLittleEndian<quint32>(at(offset)); }
    quint64 u64(qint64 offset) const { return qFromLittleEndian<quint64>(at(offset)); }
    bool signatureAt(qint64 offset, const char* sig) const
    {
        return has(offset, 4) && std::memcmp(at(offset), sig, 4) == 0;
    }
};

// length bytes at offset of the archive; a piece shorter than asked when it cannot be read.
Piece readPiece(QIODevice& archive, qint64 offset, qint64 length)
{
    Piece piece;
    piece.base = offset;
    if (offset >= 0 && length > 0 && archive.seek(offset))
        piece.bytes = archive.read(length);
    return piece;
}

// An entry name as a message shows it: a control character as \xHH, so that a line feed or an
// escape sequence neither breaks the message nor reaches a terminal that shows the log.
QString shownName(const QString& name)
{
    QString shown;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x%1").arg(QString::number(c.unicode(), 16).toUpper(), 2, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

} // namespace

KaraokeZipReader::KaraokeZipReader(const QString& zipPath)
    : m_zipPath(zipPath)
{ }

bool KaraokeZipReader::isSafeEntryName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    // A line feed or an escape sequence in a file name misleads whoever lists the folder.
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false; // "C:..." names a drive
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString& p : parts) {
        if (p == QLatin1String(".."))
            return false;
    }
    return true;
}

bool KaraokeZipReader::hasSoundDirectory(QIODevice& archive)
{
    // Only the records are read: the end of the archive, the directory and four bytes of each
    // local header.
    const qint64 size = archive.size();
    if (size < kEndRecord)
        return false;
    const qint64 tailStart = std::max<qint64>(0, size - kEndRecord - kMaxCommentBytes);
    const Piece tail = readPiece(archive, tailStart, size - tailStart);
    if (!tail.has(tailStart, size - tailStart))
        return false;
    // The end record is the last "PK\5\6" in the last 64 KB whose comment fits in the file.
    qint64 end = -1;
    for (qint64 at = size - kEndRecord; at >= tailStart; --at) {
        if (tail.signatureAt(at, "PK\5\6") && at + kEndRecord + tail.u16(at + 20) <= size) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return false;
    if (tail.u16(end + 4) != 0 || tail.u16(end + 6) != 0 || tail.u16(end + 8) != tail.u16(end + 10))
        return false; // archives spanning several disks are not read
    quint64 entries = tail.u16(end + 10);
    quint64 dirSize = tail.u32(end + 12);
    quint64 dirOffset = tail.u32(end + 16);
    qint64 dirLimit = end; // the directory ends before the records that describe it
    if (entries == 0xFFFF || dirSize == 0xFFFFFFFF || dirOffset == 0xFFFFFFFF) {
        const qint64 locator = end - kZip64Locator;
        const Piece loc = readPiece(archive, locator, kZip64Locator);
        if (locator < kZip64EndRecord || !loc.signatureAt(locator, "PK\6\7"))
            return false;
        const quint64 record = loc.u64(locator + 8);
        if (record > quint64(locator - kZip64EndRecord))
            return false;
        const qint64 r = qint64(record);
        const Piece rec = readPiece(archive, r, kZip64EndRecord);
        if (!rec.signatureAt(r, "PK\6\6") || !rec.has(r, kZip64EndRecord))
            return false;
        if (rec.u32(r + 16) != 0 || rec.u32(r + 20) != 0 || rec.u64(r + 24) != rec.u64(r + 32))
            return false;
        entries = rec.u64(r + 32);
        dirSize = rec.u64(r + 40);
        dirOffset = rec.u64(r + 48);
        dirLimit = r;
    }
    if (dirOffset > quint64(dirLimit) || dirSize > quint64(dirLimit) - dirOffset)
        return false;
    // Every entry takes at least the fixed part of its header.
    if (entries > dirSize / kDirectoryEntry || dirSize > quint64(kMaxDirectoryBytes))
        return false;
    const Piece dir = readPiece(archive, qint64(dirOffset), qint64(dirSize));
    if (!dir.has(qint64(dirOffset), qint64(dirSize)))
        return false;
    const qint64 dirEnd = qint64(dirOffset + dirSize);
    qint64 at = qint64(dirOffset);
    for (quint64 i = 0; i < entries; ++i) {
        if (at + kDirectoryEntry > dirEnd || !dir.signatureAt(at, "PK\1\2"))
            return false;
        const qint64 next = at + kDirectoryEntry + dir.u16(at + 28) + dir.u16(at + 30) + dir.u16(at + 32);
        if (next > dirEnd)
            return false;
        // A local header that a ZIP64 extra field places elsewhere is left to the unzip library.
        const quint32 local = dir.u32(at + 42);
        if (local != 0xFFFFFFFF
            && (qint64(local) + kLocalHeader > qint64(dirOffset)
                || !readPiece(archive, local, 4).signatureAt(local, "PK\3\4")))
            return false;
        at = next;
    }
    return true;
}

bool KaraokeZipReader::load()
{
    if (m_loaded)
        return true;
    QFile file(m_zipPath);
    if (!file.open(QIODevice::ReadOnly)) {
        m_errorText = tr("Cannot read the karaoke archive %1").arg(m_zipPath);
        return false;
    }
    if (file.size() > kMaxArchiveBytes) {
        m_errorText
            = tr("Cannot read the karaoke archive %1: it is larger than %2 MB").arg(m_zipPath).arg(kMaxArchiveBytes >> 20);
        return false;
    }
    // The archive is not read whole: the unzip library reads its directory and the entries it
    // extracts from the file, and each entry's stated size is checked before its data is read.
    if (!hasSoundDirectory(file)) {
        m_errorText = file.error() != QFileDevice::NoError
            ? tr("Cannot read the karaoke archive %1").arg(m_zipPath)
            : tr("Cannot read the karaoke archive %1: it is damaged or not a zip archive").arg(m_zipPath);
        return false;
    }
    m_loaded = true;
    return true;
}

QStringList KaraokeZipReader::getFileList()
{
    m_errorText.clear();
    if (!load())
        return {};
    QStringList entries;
    QFile archive(m_zipPath);
    QuaZip zip(&archive);
    if (zip.open(QuaZip::mdUnzip)) {
        // Each entry is found by a walk of the directory from its start: a small archive of
        // thousands of empty entries would take hours to unpack.
        const int count = zip.getEntriesCount();
        if (count > kMaxEntries) {
            m_errorText = tr("The karaoke archive %1 holds %2 entries, more than the %3 a karaoke song can need")
                              .arg(m_zipPath)
                              .arg(count)
                              .arg(kMaxEntries);
            return {};
        }
        entries = zip.getFileNameList();
    }
    if (entries.isEmpty())
        m_errorText = tr("Cannot read the karaoke archive %1").arg(m_zipPath);
    return entries;
}

bool KaraokeZipReader::checkNames(const QStringList& entries)
{
    QSet<QString> paths;
    for (const QString& e : entries) {
        if (!isSafeEntryName(e)) {
            m_errorText = tr("The karaoke archive %1 holds an unsafe entry name: %2").arg(m_zipPath, shownName(e));
            return false;
        }
        // Two entries of one path ("a.mp3" twice, or "a.mp3" and "./a.mp3") cannot both be
        // extracted, and which of them is the song is anyone's guess.
        if (paths.contains(QDir::cleanPath(e))) {
            m_errorText = tr("The karaoke archive %1 holds two entries named %2").arg(m_zipPath, e);
            return false;
        }
        paths.insert(QDir::cleanPath(e));
    }
    return true;
}

bool KaraokeZipReader::findPair(const QStringList& entries, QString* mp3, QString* cdg)
{
    // The last entry of each kind counts.
    mp3->clear();
    cdg->clear();
    for (const QString& e : entries) {
        if (e.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive))
            *mp3 = e;
        else if (e.endsWith(QLatin1String(".cdg"), Qt::CaseInsensitive))
            *cdg = e;
    }
    return !mp3->isEmpty() && !cdg->isEmpty() && mp3->chopped(4) == cdg->chopped(4);
}

QStringList KaraokeZipReader::extractFiles(const QStringList& entries, const QString& folder)
{
    m_errorText.clear();
    if (!load() || !checkNames(entries))
        return {};
    const QDir root(folder);
    QStringList made;   // the paths given back
    QStringList undo;   // what to remove on failure: files first, then folders deepest first
    const auto fail = [&made, &undo, &root]() {
        for (const QString& path : qAsConst(undo)) {
            if (!QFile::remove(path))
                root.rmdir(path);
        }
        made.clear();
        return QStringList();
    };
    for (const QString& entry : entries) {
        const QString path = root.filePath(entry);
        // Folders the entry needs that do not exist yet are made and, on failure, removed.
        QStringList newFolders;
        for (QString up = QFileInfo(path).absolutePath(); !QFileInfo::exists(up) && up.startsWith(root.absolutePath());
             up = QFileInfo(up).absolutePath())
            newFolders.prepend(up);
        if (!newFolders.isEmpty() && !QDir().mkpath(newFolders.constLast())) {
            m_errorText = tr("Cannot make the folder %1").arg(newFolders.constLast());
            return fail();
        }
        for (auto f = newFolders.crbegin(); f != newFolders.crend(); ++f)
            undo.append(*f);
        if (entry.endsWith(QLatin1Char('/'))) {
            const QString dir = QDir::cleanPath(path);
            if (!QFileInfo(dir).isDir() && !QDir().mkdir(dir)) {
                m_errorText = tr("Cannot make the folder %1").arg(dir);
                return fail();
            }
            if (!undo.contains(dir))
                undo.prepend(dir);
            made.append(dir);
            continue;
        }
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
            m_errorText = tr("Cannot extract %1 from the karaoke archive %2: %3 already exists")
                              .arg(entry, m_zipPath, path);
            return fail();
        }
        const bool copied = copyEntry(entry, path);
        if (QFileInfo::exists(path))
            undo.prepend(path);
        if (!copied)
            return fail();
        made.append(path);
    }
    return made;
}

bool KaraokeZipReader::extractPair(const QString& mp3Out, const QString& cdgOut)
{
    const QStringList entries = getFileList();
    if (entries.isEmpty() || !checkNames(entries))
        return false;
    QString mp3, cdg;
    if (!findPair(entries, &mp3, &cdg) || entries.size() != 2) {
        m_errorText = tr("The karaoke archive %1 does not hold an MP3 file and a CD+G file of the same name "
                         "(and nothing else).")
                          .arg(m_zipPath);
        return false;
    }
    if (!copyEntry(mp3, mp3Out) || !copyEntry(cdg, cdgOut)) {
        QFile::remove(mp3Out);
        QFile::remove(cdgOut);
        return false;
    }
    return true;
}

bool KaraokeZipReader::copyEntry(const QString& entry, const QString& outPath)
{
    QFile archive(m_zipPath);
    QuaZip zip(&archive);
    QuaZipFileInfo64 info;
    if (!zip.open(QuaZip::mdUnzip) || !zip.setCurrentFile(entry, QuaZip::csSensitive)
        || !zip.getCurrentFileInfo(&info)) {
        m_errorText = tr("Cannot read %1 from the karaoke archive %2").arg(entry, m_zipPath);
        return false;
    }
    // A link would let a later write through it reach outside the folder.
    if (info.isSymbolicLink()) {
        m_errorText = tr("The karaoke archive %1 holds a symbolic link: %2").arg(m_zipPath, entry);
        return false;
    }
    // The stated size is checked before anything is written: an archive of a few megabytes
    // can state (and hold) gigabytes of zeros.
    const quint64 stated = info.uncompressedSize;
    if (stated > quint64(kMaxEntryBytes)) {
        m_errorText = tr("The entry %1 of the karaoke archive %2 is too large: %3 MB, more than the %4 MB "
                         "a karaoke song can hold")
                          .arg(entry, m_zipPath)
                          .arg(stated >> 20)
                          .arg(kMaxEntryBytes >> 20);
        return false;
    }
    const QString outFolder = QFileInfo(outPath).absolutePath();
    const QStorageInfo disk(outFolder);
    if (disk.isValid() && disk.bytesAvailable() >= 0 && stated > quint64(disk.bytesAvailable())) {
        m_errorText = tr("Not enough free space in %1 for %2 of the karaoke archive %3: %4 MB free, %5 MB needed")
                          .arg(outFolder, entry, m_zipPath)
                          .arg(disk.bytesAvailable() >> 20)
                          .arg(stated >> 20);
        return false;
    }
    QuaZipFile in(&zip);
    QFile out(outPath);
    if (!in.open(QIODevice::ReadOnly)) {
        m_errorText = tr("Cannot read %1 from the karaoke archive %2").arg(entry, m_zipPath);
        return false;
    }
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_errorText = tr("Cannot open %1 for writing").arg(outPath);
        return false;
    }
    const QString damaged = tr("The entry %1 of the karaoke archive %2 is damaged").arg(entry, m_zipPath);
    // The unzip library compares the CRC only when the data gives the whole stated size, and
    // never compares the size itself: both are checked here on the bytes written.
    quint64 written = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0) {
            m_errorText = damaged;
            return false;
        }
        if (n == 0)
            break;
        written += quint64(n);
        // The unzip library stops at the stated size itself; this guards the disk should it not.
        if (written > stated) {
            m_errorText = damaged + tr(": it holds more than its stated %1 bytes").arg(stated);
            return false;
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.constData()), uInt(n));
        if (out.write(buffer.constData(), n) != n) {
            m_errorText = tr("Cannot write %1: %2").arg(outPath, out.errorString());
            return false;
        }
    }
    in.close();
    if (written != stated) {
        m_errorText = damaged + tr(": it gives %1 of its stated %2 bytes").arg(written).arg(stated);
        return false;
    }
    if (crc != info.crc || in.getZipError() != UNZ_OK) {
        m_errorText = damaged + tr(": its CRC does not match");
        return false;
    }
    if (!out.flush()) {
        m_errorText = tr("Cannot write %1: %2").arg(outPath, out.errorString());
        return false;
    }
    out.close();
    if (out.error() != QFileDevice::NoError) {
        m_errorText = tr("Cannot write %1: %2").arg(outPath, out.errorString());
        return false;
    }
    return true;
}
