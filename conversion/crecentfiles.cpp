// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/crecentfiles.h"

#include "base/cglobals.h"
#include "base/configfile.h"
#include "base/settingskeys.h"
#include "conversion/base/mediaopenproblem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

namespace {

// Keeps a list of file paths, newest first, in memory and in a UTF-8 text file with one path a
// line. Create has to run first, as it sets the file's location and the capacity; before that,
// saving fails. Insert rereads the file before it adds a path, so the file and not the memory is
// the starting point, and changes are written back as a whole. Read and write problems are told to
// the user, with a flag for each kind to prevent repeated notices.
const char kWhat[] = "The list of recently opened files";

} // namespace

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
    // Avoids a doubled separator when the file name is joined on.
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    m_filePath = folder + QStringLiteral("/recent.lst");
    ReadRecentFilePaths();
    QSettings* settings = CGlobals::getInstance().settings;
    // Without the setting the capacity stays as it was, 10 at first. A negative or non-numeric
    // value becomes 0, which leaves the list empty.
    if (settings && settings->contains(SettingsKey::recentFileCount))
        m_maxCount = qMax(0, settings->value(SettingsKey::recentFileCount).toInt());
    // Shortens the list in memory only; the file follows at the next save.
    cutToCapacity();
    return true;
}

void CRecentFiles::ReadRecentFilePaths()
{
    m_recentPaths.clear();
    // A file that was missing has nothing to read, so the list stays empty.
    if (m_filePath.isEmpty() || CreateIfItDoesNotExist())
        return;
    QFile file(m_filePath);
    QString problem;
    QByteArray bytes;
    if (!QFileInfo(m_filePath).isFile()) {
        problem = QStringLiteral("it is not a file");
    } else if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
    } else {
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            problem = file.errorString();
        file.close();
    }
    if (!problem.isEmpty()) {
        // Kept for the user; the list starts again empty. A file that cannot even be moved
        // aside is reported once and left alone.
        if (!m_toldUnreadable) {
            // An empty result means the move failed, so the flag is set and later reads return an
            // empty list silently. After a successful move the next line creates a fresh file.
            m_toldUnreadable = setAsideUnreadable(m_filePath, QLatin1String(kWhat), problem).isEmpty();
            CreateIfItDoesNotExist();
        }
        return;
    }
    // Anything from the first zero byte on is ignored.
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    const QStringList pieces = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (const QString& p : pieces) {
        // The line feed after the last path yields an empty piece, dropped here. Paths whose file
        // is gone are dropped too, but CD track paths stay without an existence check.
        if (!p.isEmpty() && (QFileInfo::exists(p) || isCdTrackPath(p)))
            m_recentPaths.append(p);
    }
}

// True means the file was missing, even if creating it failed.
bool CRecentFiles::CreateIfItDoesNotExist()
{
    if (QFileInfo::exists(m_filePath))
        return false;
    QFile file(m_filePath);
    if (file.open(QIODevice::WriteOnly))
        file.close();
    return true;
}

bool CRecentFiles::saveInFile()
{
    if (m_filePath.isEmpty())
        return false;
    QByteArray bytes;
    for (const QString& p : qAsConst(m_recentPaths)) {
        // Filters what is written; the list in memory keeps its entries.
        if (storable(p) && (QFileInfo::exists(p) || isCdTrackPath(p)))
            bytes += p.toUtf8() + '\n';
    }
    // Unbuffered, so a short write shows in write()'s count: a buffered one can lose its tail
    // at the commit without an error.
    QSaveFile file(m_filePath);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    // The old list stays in place until commit replaces it, so a failed step loses nothing already
    // saved.
    ok = ok && file.write(bytes) == bytes.size();
    ok = ok && file.commit();
    if (ok) {
        // A success rearms the notice, so each unbroken series of failures is reported once.
        m_toldUnwritable = false;
        return true;
    }
    file.cancelWriting();
    if (!m_toldUnwritable) {
        m_toldUnwritable = true;
        postUserNotice(saveFailedText(QLatin1String(kWhat), m_filePath, writeFailureReason(m_filePath, bytes.size())));
    }
    return false;
}

// Moves a known path to the front: A, B, C with C becomes C, A, B. An unknown path changes nothing
// and saves nothing.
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
    // A path already listed keeps its place; setFirstInList is what moves it.
    if (!m_recentPaths.contains(path))
        m_recentPaths.prepend(path);
    // With a capacity of 10, an eleventh path pushes out the last one.
    cutToCapacity();
    saveInFile();
}

int CRecentFiles::GetCount() const
{
    return m_recentPaths.size();
}

QString CRecentFiles::GetAt(int index) const
{
    // An index out of range gives a null string.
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
    // The oldest entries are at the end. The capacity is never negative, so the loop ends at an
    // empty list at the latest.
    while (m_recentPaths.size() > m_maxCount)
        m_recentPaths.removeLast();
}
