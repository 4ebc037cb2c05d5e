// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/exportleftovers.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

#include <sys/stat.h>

namespace {

QMutex g_journalMutex;
QString g_journalFolder;

const char kJournalPrefix[] = ".exports-";
const char kJournalSuffix[] = ".list";
// More than any number of runs a program makes between two starts would list.
constexpr qint64 kMaxJournalBytes = qint64(4) << 20;

QString journalPath()
{
    return g_journalFolder + QLatin1Char('/') + QLatin1String(kJournalPrefix)
        + QString::number(QCoreApplication::applicationPid()) + QLatin1String(kJournalSuffix);
}

} // namespace

void ExportLeftovers::setJournalFolder(const QString& folder)
{
    QMutexLocker lock(&g_journalMutex);
    g_journalFolder = folder;
}

void ExportLeftovers::record(const QString& path)
{
    QMutexLocker lock(&g_journalMutex);
    if (g_journalFolder.isEmpty())
        return;
    QFile journal(journalPath());
    const QByteArray line = QFile::encodeName(QFileInfo(path).absoluteFilePath()) + '\n';
    if (!journal.open(QIODevice::WriteOnly | QIODevice::Append) || journal.write(line) != line.size()
        || !journal.flush())
        qDebug() << "Cannot list" << path << "in" << journal.fileName() << ":" << journal.errorString();
}

void ExportLeftovers::runEnded()
{
    QMutexLocker lock(&g_journalMutex);
    if (!g_journalFolder.isEmpty())
        QFile::remove(journalPath());
}

bool ExportLeftovers::isHiddenExportName(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[A-Za-z0-9]{6}(\\.[A-Za-z0-9]{1,4})?$"));
    return pattern.match(fileName).hasMatch();
}

void ExportLeftovers::removeStale(const QString& folder)
{
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    const QStringList journals = dir.entryList(
        {QLatin1String(kJournalPrefix) + QLatin1Char('*') + QLatin1String(kJournalSuffix)}, QDir::Files | QDir::Hidden);
    for (const QString& name : journals) {
        QFile journal(dir.filePath(name));
        if (!journal.open(QIODevice::ReadOnly) || journal.size() > kMaxJournalBytes) {
            qDebug() << "Cannot read the export journal" << journal.fileName();
            continue;
        }
        const QList<QByteArray> lines = journal.readAll().split('\n');
        journal.close();
        for (const QByteArray& line : lines) {
            const QString path = QFile::decodeName(line);
            // Only a regular file under a name an export gives, never what a link points to.
            struct stat st
            {
            };
            if (!QFileInfo(path).isAbsolute() || !isHiddenExportName(QFileInfo(path).fileName())
                || ::lstat(line.constData(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            if (QFile::remove(path))
                qInfo() << "Removed the unfinished export" << path;
            else
                qWarning() << "Cannot remove the unfinished export" << path;
        }
        QFile::remove(journal.fileName());
    }
}
