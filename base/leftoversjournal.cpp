// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/leftoversjournal.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

const char kJournalSuffix[] = ".list";
// Begins a line that lists a file to be finished; a line that lists a leftover begins with "/".
const char kFinishMark[] = "finish";
// More than any number of runs a program makes between two starts would list.
constexpr qint64 kMaxJournalBytes = qint64(4) << 20;

QString journalPrefix(const char* kind)
{
    return QLatin1Char('.') + QLatin1String(kind) + QLatin1Char('-');
}

// Whether path (as the journal names it) is a regular file itself, not a link to one.
bool isRegularFile(const QByteArray& path)
{
    struct stat st
    {
    };
    return ::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

LeftoversJournal::LeftoversJournal(const char* kind, NameTest isLeftoverName)
    : m_kind(kind)
    , m_isLeftoverName(isLeftoverName)
{ }

QString LeftoversJournal::journalPath() const
{
    return m_folder + QLatin1Char('/') + journalPrefix(m_kind) + QString::number(QCoreApplication::applicationPid())
        + QLatin1String(kJournalSuffix);
}

void LeftoversJournal::setJournalFolder(const QString& folder)
{
    QMutexLocker lock(&m_mutex);
    m_folder = folder;
}

void LeftoversJournal::record(const QString& path)
{
    append(QFile::encodeName(QFileInfo(path).absoluteFilePath()), path);
}

void LeftoversJournal::recordFinish(
    const QString& part, const QString& target, const QString& after, const QString& kept, const QString& keptTarget)
{
    QByteArray line = QByteArray(kFinishMark);
    for (const QString& path : {part, target, after, kept, keptTarget}) {
        if (path.isEmpty())
            break;
        line += '\t' + QFile::encodeName(QFileInfo(path).absoluteFilePath());
    }
    append(line, part);
}

void LeftoversJournal::append(const QByteArray& entry, const QString& path)
{
    QMutexLocker lock(&m_mutex);
    if (m_folder.isEmpty())
        return;
    QFile journal(journalPath());
    const QByteArray line = entry + '\n';
    if (!journal.open(QIODevice::WriteOnly | QIODevice::Append) || journal.write(line) != line.size()
        || !journal.flush())
        qDebug() << "Cannot list" << path << "in" << journal.fileName() << ":" << journal.errorString();
}

void LeftoversJournal::runEnded()
{
    QMutexLocker lock(&m_mutex);
    if (!m_folder.isEmpty())
        QFile::remove(journalPath());
}

QByteArray LeftoversJournal::finish(const QList<QByteArray>& fields) const
{
    // Only a temporary file of this kind, into the name it was made after, in its own folder,
    // named without a detour (a "..", through a link, would lead elsewhere).
    const auto isPartOf = [this](const QByteArray& file, const QByteArray& name) {
        const QFileInfo f(QFile::decodeName(file));
        const QFileInfo n(QFile::decodeName(name));
        return f.isAbsolute() && n.isAbsolute() && QDir::cleanPath(f.filePath()) == f.filePath()
            && QDir::cleanPath(n.filePath()) == n.filePath() && m_isLeftoverName(f.fileName())
            && f.absolutePath() == n.absolutePath() && f.fileName().startsWith(n.fileName() + QLatin1Char('.'));
    };
    const QByteArray& part = fields.at(0);
    const QByteArray& target = fields.at(1);
    const QByteArray& after = fields.at(2);
    const QFileInfo afterInfo(QFile::decodeName(after));
    if (!isPartOf(part, target) || !afterInfo.isAbsolute() || !m_isLeftoverName(afterInfo.fileName()))
        return {};
    // The second name of the earlier file that the set replaces: only into its own name, beside part.
    const bool hasKept = fields.size() == 5;
    const QByteArray kept = hasKept ? fields.at(3) : QByteArray();
    const QByteArray keptTarget = hasKept ? fields.at(4) : QByteArray();
    if (hasKept
        && (!isPartOf(kept, keptTarget)
            || QFileInfo(QFile::decodeName(kept)).absolutePath() != QFileInfo(QFile::decodeName(part)).absolutePath()))
        return {};
    if (!isRegularFile(part))
        return {}; // it took its name before the run ended, or it went
    struct stat st
    {
    };
    if (::lstat(after.constData(), &st) == 0 || errno != ENOENT)
        return {}; // the set never began to take its names: the file is a leftover
    if (hasKept && !isRegularFile(kept))
        return {}; // the run had put the earlier file back: the set is the earlier one
    if (::rename(part.constData(), target.constData()) == 0) {
        qInfo() << "Finished the interrupted" << m_kind << "by naming" << QFile::decodeName(target);
        return {};
    }
    const char* const reason = std::strerror(errno);
    qWarning() << "Cannot finish the interrupted" << m_kind << ": cannot name" << QFile::decodeName(target) << ":"
               << reason;
    if (!hasKept)
        return {};
    if (::rename(kept.constData(), keptTarget.constData()) == 0) {
        qInfo() << "Put the earlier" << QFile::decodeName(keptTarget) << "back in its place";
        return {};
    }
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
    qWarning().noquote() << QStringLiteral("Cannot put the earlier %1 back in its place (%2): it is kept as %3")
                                .arg(QFile::decodeName(keptTarget), why, QFile::decodeName(kept));
    return kept;
}

void LeftoversJournal::removeStale(const QString& folder) const
{
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    const QStringList journals = dir.entryList(
        {journalPrefix(m_kind) + QLatin1Char('*') + QLatin1String(kJournalSuffix)}, QDir::Files | QDir::Hidden);
    for (const QString& name : journals) {
        QFile journal(dir.filePath(name));
        if (!journal.open(QIODevice::ReadOnly) || journal.size() > kMaxJournalBytes) {
            qDebug() << "Cannot read the journal" << journal.fileName();
            continue;
        }
        const QList<QByteArray> lines = journal.readAll().split('\n');
        journal.close();
        // What is to be finished first: a file that takes its name is no leftover any more, nor
        // is the only copy of an earlier file that could not go back.
        QList<QByteArray> spared;
        for (const QByteArray& line : lines) {
            const QList<QByteArray> fields = line.split('\t');
            if ((fields.size() == 4 || fields.size() == 6) && fields.at(0) == kFinishMark) {
                const QByteArray kept = finish(fields.mid(1));
                if (!kept.isEmpty())
                    spared << kept;
            }
        }
        for (const QByteArray& line : lines) {
            if (line.startsWith(kFinishMark) || spared.contains(line))
                continue;
            const QString path = QFile::decodeName(line);
            // Only a regular file under a name the kind gives, never what a link points to.
            if (!QFileInfo(path).isAbsolute() || !m_isLeftoverName(QFileInfo(path).fileName()) || !isRegularFile(line))
                continue;
            if (QFile::remove(path))
                qInfo() << "Removed the unfinished file of" << m_kind << path;
            else
                qWarning() << "Cannot remove the unfinished file of" << m_kind << path;
        }
        QFile::remove(journal.fileName());
    }
}
