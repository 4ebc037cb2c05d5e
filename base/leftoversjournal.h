// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMutex>
#include <QString>

// The files a kind of job writes under temporary names are listed, as they are made, in a
// journal in the temporary folder, one per running program and kind (".<kind>-<pid>.list"). A
// run that ends has removed or renamed all of them and drops its journal; a program that is
// killed leaves the journal, and the next start removes the files it names (removeStale) while
// no other instance runs. A listed file is removed only while it is still a regular file under a
// name the kind gives its temporary files.
class LeftoversJournal
{
public:
    using NameTest = bool (*)(const QString& fileName);
    // kind names the journals and the messages ("exports", "rips"); isLeftoverName tells the
    // kind's temporary file names.
    LeftoversJournal(const char* kind, NameTest isLeftoverName);

    // The folder of this program's journal (the temporary folder); empty: nothing is listed.
    void setJournalFolder(const QString& folder);
    // Lists path, a temporary file that has just been made.
    void record(const QString& path);
    // The run is over and its temporary files are gone: the journal goes too.
    void runEnded();
    // Removes every file that a journal of this kind in folder names and that still exists under
    // such a name, then the journals. Only for a start with no other instance running.
    void removeStale(const QString& folder) const;

private:
    QString journalPath() const;

    QMutex m_mutex;
    QString m_folder;
    const char* m_kind;
    NameTest m_isLeftoverName;
};
