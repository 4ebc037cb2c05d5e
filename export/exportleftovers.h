// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The hidden files an export writes beside its output (".<name>.XXXXXX<ext>") are listed, as
// they are made, in a journal in the temporary folder, one per running program. A run that ends
// removes or renames all of them and then its journal; a program that is killed leaves the
// journal, and the next start removes the files it names (removeStale) while no other instance
// runs. Only exports run one at a time in a program, so one journal per program is enough.
class ExportLeftovers
{
public:
    // The folder of this program's journal (the temporary folder); empty: nothing is listed.
    static void setJournalFolder(const QString& folder);
    // Lists path, an export's hidden file that has just been made.
    static void record(const QString& path);
    // The run is over and its hidden files are gone: the journal goes too.
    static void runEnded();
    // Removes every hidden export file that a journal in folder names and that still exists
    // under that name, then the journals. Only for a start with no other instance running.
    static void removeStale(const QString& folder);
    // An export's hidden file name: "." + name + "." + six letters or digits + an extension.
    static bool isHiddenExportName(const QString& fileName);
};
