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

void LeftoversJournal::recordFinish(const QString& part, const QString& target, const QString& after)
{
    append(QByteArray(kFinishMark) + '\t' + QFile::encodeName(QFileInfo(part).absoluteFilePath()) + '\t'
            + QFile::encodeName(QFileInfo(target).absoluteFilePath()) + '\t'
            + QFile::encodeName(QFileInfo(after).absoluteFilePath()),
        part);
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

void LeftoversJournal::finish(const QList<QByteArray>& fields) const
{
    const QFileInfo part(QFile::decodeName(fields.at(0)));
    const QFileInfo target(QFile::decodeName(fields.at(1)));
    const QFileInfo after(QFile::decodeName(fields.at(2)));
    // Only a temporary file of this kind, into the name it was made after, in its own folder.
    if (!part.isAbsolute() || !target.isAbsolute() || !after.isAbsolute() || !m_isLeftoverName(part.fileName())
        || !m_isLeftoverName(after.fileName()) || part.absolutePath() != target.absolutePath()
        || !part.fileName().startsWith(target.fileName() + QLatin1Char('.')))
        return;
    struct stat st
    {
    };
    if (::lstat(fields.at(0).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return; // it took its name before the run ended, or it went
    if (::lstat(fields.at(2).constData(), &st) == 0 || errno != ENOENT)
        return; // the set never began to take its names: the file is a leftover
    if (::rename(fields.at(0).constData(), fields.at(1).constData()) == 0)
        qInfo() << "Finished the interrupted" << m_kind << "by naming" << target.filePath();
    else
        qWarning() << "Cannot finish the interrupted" << m_kind << ": cannot name" << target.filePath()
                   << ":" << std::strerror(errno);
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
        // What is to be finished first: a file that takes its name is no leftover any more.
        for (const QByteArray& line : lines) {
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() == 4 && fields.at(0) == kFinishMark)
                finish(fields.mid(1));
        }
        for (const QByteArray& line : lines) {
            if (line.startsWith(kFinishMark))
                continue;
            const QString path = QFile::decodeName(line);
            // Only a regular file under a name the kind gives, never what a link points to.
            struct stat st
            {
            };
            if (!QFileInfo(path).isAbsolute() || !m_isLeftoverName(QFileInfo(path).fileName())
                || ::lstat(line.constData(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            if (QFile::remove(path))
                qInfo() << "Removed the unfinished file of" << m_kind << path;
            else
                qWarning() << "Cannot remove the unfinished file of" << m_kind << path;
        }
        QFile::remove(journal.fileName());
    }
}
