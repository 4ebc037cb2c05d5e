// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/base/fileplacement.h"

#include <QDebug>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FilePlacement {

namespace {

// Device and inode of path, for telling whether two names are one file; false when it is none.
bool fileIdentity(const QString& path, dev_t* dev, ino_t* ino)
{
    // Zeroed before the call, though its fields are read only after stat has succeeded.
    struct stat st
    {
    };
    // stat follows symbolic links, so a link and the file it points to count as one file. An empty
    // path is turned away before the system is asked.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    *dev = st.st_dev;
    *ino = st.st_ino;
    return true;
}

} // namespace

bool replace(const QString& from, const QString& to)
{
    // The system calls take bytes, so the name is put into the file system's encoding once and
    // used for both open and rename.
    const QByteArray source = QFile::encodeName(from);
    // The new contents reach the disk before the name does: after a power cut the target is the
    // old file or the whole new one, never an empty one. A write the system had only deferred
    // (a full disk found late) fails here, before anything is replaced.
    const int fd = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // errno is saved at once because close may overwrite it, and callers build their message from
    // errno after a false return.
    const bool synced = ::fsync(fd) == 0;
    const int syncError = errno;
    ::close(fd);
    if (!synced) {
        errno = syncError;
        return false;
    }
    // rename swaps the name in one step but cannot cross file systems, which is why both paths
    // have to lie in one folder.
    return std::rename(source.constData(), QFile::encodeName(to).constData()) == 0;
}

bool replaceKeepingMode(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    struct stat old
    {
    };
    // The mode is set before the rename, so the target never shows up with the wrong permissions.
    // The mask keeps only the read, write and execute bits: 0100644 becomes 0644, and set-user-ID
    // or sticky bits are not handed on. A target that is missing or no regular file skips the
    // chmod.
    if (::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode)
        && ::chmod(source.constData(), old.st_mode & 0777) != 0) {
        qDebug() << "Cannot set the permissions of" << from << ":" << std::strerror(errno);
        return false;
    }
    return replace(from, to);
}

bool placeNew(const QString& from, const QString& to, QString* why)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // The kernel checks for the target and renames in one operation, so no other process can
    // create the name between a test and the move.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL means the file system does not know the flag, ENOSYS that the kernel lacks the call;
    // other errors go straight to the message. After a failed link, errno holds link's reason, so
    // a target that exists is reported as such on this road too.
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the exclusive rename: a hard link is exclusive too.
        if (::link(source.constData(), target.constData()) == 0) {
            ::unlink(source.constData());
            return true;
        }
    }
    *why = errno == EEXIST
        ? QStringLiteral("%1 already exists").arg(to)
        : QStringLiteral("Cannot write %1: %2").arg(to, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

bool placeAll(
    const QList<QPair<QString, QString>>& sides, const QString& mainTemp, const QString& mainTarget, QString* why)
{
    // Final names of the side files this call has placed. A name that made placeNew fail is not in
    // it, so the rollback cannot delete a file that was there before. With three sides and a clash
    // on the second, only the first is removed.
    QStringList placed;
    bool ok = true;
    for (const auto& side : sides) {
        if (!placeNew(side.first, side.second, why)) {
            ok = false;
            break;
        }
        placed << side.second;
    }
    // The main file goes last because it is the one step that may replace an older file, which
    // could not be brought back if a later step failed.
    if (ok && !replaceKeepingMode(mainTemp, mainTarget)) {
        *why = QStringLiteral("Cannot write %1: %2").arg(mainTarget, QString::fromLocal8Bit(std::strerror(errno)));
        ok = false;
    }
    if (!ok) {
        for (const QString& file : placed)
            QFile::remove(file);
    }
    return ok;
}

QString reserveBeside(const QString& folder, QString stem, const QString& suffix, QString* why)
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // pathconf gives -1 when there is no limit or it cannot tell; 255 is used then, and larger
    // limits are capped at 4096.
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    const int nameMax = limit > 0 ? int(std::min<long>(limit, 4096)) : 255;
    // "." + stem + "." + six letters + suffix
    const int fixedBytes = 8 + QFile::encodeName(suffix).size();
    // The limit counts encoded bytes, not characters. With the suffix ".wav" the fixed part is 8 +
    // 4 = 12, leaving 243 of 255 bytes for the stem. A surrogate pair is cut as a whole, so no
    // half character stays behind.
    while (!stem.isEmpty() && QFile::encodeName(stem).size() + fixedBytes > nameMax)
        stem.chop(stem.size() > 1 && stem.at(stem.size() - 1).isLowSurrogate() ? 2 : 1);
    int error = EEXIST;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString tag;
        // sizeof counts the closing zero byte, so one is taken off and the index runs from 0 to
        // 61.
        for (int i = 0; i < 6; ++i)
            tag += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof(kLetters)) - 1)]);
        const QString name = folder + QStringLiteral("/.") + stem + QLatin1Char('.') + tag + suffix;
        // O_EXCL makes open fail when the name exists, so two callers cannot be given the same
        // file.
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        error = errno;
        if (error != EEXIST)
            break; // not a name clash: the folder cannot take the file
    }
    if (why)
        *why = QString::fromLocal8Bit(std::strerror(error));
    return QString();
}

bool sameFile(const QString& a, const QString& b)
{
    dev_t da = 0, db = 0;
    ino_t ia = 0, ib = 0;
    // Inode numbers are unique only within one device, so both values must match. A missing file
    // makes the answer false, even for two equal paths.
    return fileIdentity(a, &da, &ia) && fileIdentity(b, &db, &ib) && da == db && ia == ib;
}

QString failureReason(const QFile& file)
{
    // errno keeps its value through successful calls, so it has to be cleared before the
    // operation, as copyContents and writeAll do.
    return errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : file.errorString();
}

bool copyContents(const QString& from, const QString& to, QString* why)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("Cannot read %1: %2").arg(from, in.errorString());
        return false;
    }
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *why = QStringLiteral("Cannot write %1: %2").arg(to, out.errorString());
        return false;
    }
    QByteArray block;
    do {
        // Reads up to 1 MiB at a time. An empty block means the end or a read error; the check
        // after the loop tells them apart.
        block = in.read(1 << 20);
        // Cleared after the read, so that a failed write is not explained by an older error.
        errno = 0;
        if (!block.isEmpty() && out.write(block) != block.size()) {
            *why = QStringLiteral("Cannot write %1: %2").arg(to, failureReason(out));
            return false;
        }
    } while (!block.isEmpty());
    if (in.error() != QFileDevice::NoError) {
        *why = QStringLiteral("Cannot read %1: %2").arg(from, in.errorString());
        return false;
    }
    errno = 0;
    // QFile buffers writes, so an error may surface only here; left to the destructor it would go
    // unreported.
    if (!out.flush()) {
        *why = QStringLiteral("Cannot write %1: %2").arg(to, failureReason(out));
        return false;
    }
    return true;
}

bool writeAll(const QString& path, const QByteArray& data, QString* why)
{
    QFile out(path);
    errno = 0;
    // The chain stops at the first failing step, so the reason belongs to that step. Empty data
    // passes and leaves an empty file.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size() || !out.flush()) {
        *why = failureReason(out);
        return false;
    }
    out.close();
    return true;
}

void removeIfSet(const QString& path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

} // namespace FilePlacement
