// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/leftoversjournal.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

const char kJournalSuffix[] = ".list";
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
    QMutexLocker lock(&m_mutex);
    if (m_folder.isEmpty())
        return;
    QFile journal(journalPath());
    const QByteArray line = QFile::encodeName(QFileInfo(path).absoluteFilePath()) + '\n';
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
        for (const QByteArray& line : lines) {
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
