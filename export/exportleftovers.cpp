// SPDX-License-Identifier: GPL-3.0-or-later
#include "export/exportleftovers.h"

#include "base/leftoversjournal.h"

#include <QRegularExpression>

namespace {

LeftoversJournal& journal()
{
    // Built on the first call and shared by all the functions below. It gets the name test as a
    // function, so the rule for hidden names stays in one place here.
    static LeftoversJournal exports("exports", &ExportLeftovers::isHiddenExportName);
    return exports;
}

} // namespace

void ExportLeftovers::setJournalFolder(const QString& folder)
{
    journal().setJournalFolder(folder);
}

void ExportLeftovers::record(const QString& path)
{
    journal().record(path);
}

void ExportLeftovers::runEnded()
{
    journal().runEnded();
}

bool ExportLeftovers::isHiddenExportName(const QString& fileName)
{
    // ".song.aB3dE9.mp3" and ".song.aB3dE9" match, as the last extension is optional; ".song.mp3"
    // does not, because no part of exactly six characters follows a dot.
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[A-Za-z0-9]{6}(\\.[A-Za-z0-9]{1,4})?$"));
    return pattern.match(fileName).hasMatch();
}

void ExportLeftovers::removeStale(const QString& folder)
{
    journal().removeStale(folder);
}
