// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/crecentfiles.h"

#include "app/base/cglobals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

CRecentFiles::CRecentFiles()
    : m_maxCount(10)
{ }

CRecentFiles::~CRecentFiles() = default;

bool CRecentFiles::Create(const char* name)
{
    Q_UNUSED(name)
    m_recentPaths.clear();
    QString folder = CGlobals::getInstance().getTempAppPath();
    // An empty path would put the list at the root of the file system.
    if (folder.isEmpty() || !QDir(folder).exists())
        return false;
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    m_filePath = folder + QStringLiteral("/recent.lst");
    ReadRecentFilePaths();
    QSettings* settings = CGlobals::getInstance().settings;
    if (settings && settings->contains(QStringLiteral("app_nr_recent_files")))
        m_maxCount = qMax(0, settings->value(QStringLiteral("app_nr_recent_files")).toInt());
    cutToCapacity();
    return true;
}

void CRecentFiles::ReadRecentFilePaths()
{
    m_recentPaths.clear();
    if (m_filePath.isEmpty() || CreateIfItDoesNotExist())
        return;
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
    file.close();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    const QStringList pieces = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (const QString& p : pieces) {
        if (!p.isEmpty() && QFileInfo::exists(p))
            m_recentPaths.append(p);
    }
}

bool CRecentFiles::CreateIfItDoesNotExist()
{
    if (QFileInfo::exists(m_filePath))
        return false;
    QFile file(m_filePath);
    if (file.open(QIODevice::WriteOnly))
        file.close();
    return true;
}

void CRecentFiles::saveInFile()
{
    if (m_filePath.isEmpty())
        return;
    QFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (const QString& p : qAsConst(m_recentPaths)) {
        if (storable(p) && QFileInfo::exists(p))
            file.write(p.toUtf8() + '\n');
    }
    file.close();
}

void CRecentFiles::setFirstInList(const QString& path)
{
    const int i = m_recentPaths.indexOf(path);
    if (i < 0)
        return;
    m_recentPaths.removeAt(i);
    m_recentPaths.prepend(path);
    saveInFile();
}

void CRecentFiles::Insert(const QString& path)
{
    ReadRecentFilePaths();
    if (!storable(path))
        return;
    if (!m_recentPaths.contains(path))
        m_recentPaths.prepend(path);
    cutToCapacity();
    saveInFile();
}

int CRecentFiles::GetCount() const
{
    return m_recentPaths.size();
}

QString CRecentFiles::GetAt(int index) const
{
    return index >= 0 && index < m_recentPaths.size() ? m_recentPaths.at(index) : QString();
}

bool CRecentFiles::exists(const QString& path) const
{
    return m_recentPaths.contains(path);
}

void CRecentFiles::ClearAll()
{
    if (!m_filePath.isEmpty())
        QFile::remove(m_filePath);
}

bool CRecentFiles::storable(const QString& path)
{
    // The file has one path a line: a line feed inside a name would read back as two entries.
    return !path.isEmpty() && !path.contains(QLatin1Char('\n'));
}

void CRecentFiles::cutToCapacity()
{
    while (m_recentPaths.size() > m_maxCount)
        m_recentPaths.removeLast();
}
