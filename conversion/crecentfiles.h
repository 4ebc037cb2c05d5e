// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The list of recently opened files, newest first, kept in memory and in the text file
// "recent.lst" of the temporary folder: UTF-8, one path a line, each ended by a line feed.
// Only paths of files that exist are read and written; paths compare exactly. A path with a line
// feed in it cannot be stored in that format and is never listed.
class CRecentFiles
{
public:
    CRecentFiles();
    ~CRecentFiles();

    // Binds the list to its file in the temporary folder, reads it and applies the capacity
    // ("app_nr_recent_files", default 10). name is not used. False when the temporary folder
    // does not exist; the list then stays bound to no file.
    bool Create(const char* name);
    // Replaces the list by the file's entries; creates an empty file when there is none. A file
    // that is there but cannot be read is set aside as a dated copy (setAsideUnreadable: the user
    // is told once where it is) and the list starts empty.
    void ReadRecentFilePaths();
    // False when the file exists; otherwise creates it empty and returns true.
    bool CreateIfItDoesNotExist();
    // Rewrites the file from the list (entries of missing files are left out of the file). The
    // file is replaced only once the whole list is written; when that fails it stays as it was,
    // the user is told (postUserNotice, naming the file and the reason; once until a save
    // succeeds again) and false is returned.
    bool saveInFile();
    // Moves path to the top when listed, and saves; otherwise does nothing.
    void setFirstInList(const QString& path);
    // Re-reads the file, puts path at the top when it is not listed, cuts to the capacity, saves.
    // A path that cannot be stored (empty, or with a line feed) only re-reads the file.
    void Insert(const QString& path);
    int GetCount() const;
    // The entry at index; empty for an index outside the list.
    QString GetAt(int index) const;
    bool exists(const QString& path) const;
    // Deletes the list file; the list in memory stays.
    void ClearAll();

private:
    static bool storable(const QString& path);
    void cutToCapacity();

    QString m_filePath;
    bool m_toldUnwritable = false;
    bool m_toldUnreadable = false;
    QStringList m_recentPaths;
    int m_maxCount;
};
