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
// A file can also be listed to be finished rather than removed: one of a set of files that take
// their names one after the other, listed before the first takes its name, takes its own at the
// next start once that first one has (its temporary name is gone), so the set is whole again.
// When the first one replaced an earlier file, whose second name (a "kept" copy) is listed with
// it, the set is whole again either way: should the file not take its name at that start, the
// kept copy takes its own back instead, and it is never removed while it is the only copy.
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
    // Lists part (a temporary file listed with record, in target's folder, named after it) to
    // take the name target at the next start should after (another listed temporary file) no
    // longer exist then. Before part or after takes its name.
    // kept (a listed temporary file named after keptTarget, in the same folder), when given, is
    // a second name of the earlier file that after replaces under keptTarget: when part cannot
    // take its name at that start, kept goes back to keptTarget (the set is the earlier one
    // again); while kept is gone (it went back before the run ended) part does not take its name.
    void recordFinish(const QString& part, const QString& target, const QString& after,
        const QString& kept = QString(), const QString& keptTarget = QString());
    // The run is over and its temporary files are gone: the journal goes too.
    void runEnded();
    // Finishes what the journals of this kind in folder list to be finished (recordFinish),
    // then removes every file that a journal of this kind in folder names and that still exists under
    // such a name (but a kept copy that could not go back), then the journals. Only for a start
    // with no other instance running.
    void removeStale(const QString& folder) const;

private:
    QString journalPath() const;
    void append(const QByteArray& line, const QString& path);
    // Returns the kept copy that must survive the clean-up (it could not go back), else empty.
    QByteArray finish(const QList<QByteArray>& fields) const;

    QMutex m_mutex;
    QString m_folder;
    const char* m_kind;
    NameTest m_isLeftoverName;
};
