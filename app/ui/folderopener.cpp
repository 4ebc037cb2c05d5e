// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ui/folderopener.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

// Opens a folder in the desktop's file browser without blocking, through an opener object that
// owns itself. The launcher process runs as the opener's child, and its signals decide between
// silent deletion and fail(), which logs the reason, shows a message box and emits failed(). Each
// way out ends in deleteLater(), so the pointer returned here stays valid until control is back in
// the event loop.
FolderOpener* FolderOpener::open(QWidget* parent, const QString& folder, const QString& what)
{
    // Lives until the launcher has ended (or until the next turn of the event loop when none
    // is run).
    auto* opener = new FolderOpener(parent, folder, what);
    opener->start();
    return opener;
}

QString FolderOpener::failureText(const QString& what, const QString& folder, const QString& reason)
{
    // One arg() call with three strings fills the places in a single pass, so a folder named
    // "50%1" is not expanded again.
    return QStringLiteral("%1 cannot be shown: %2.\n\nIt is the folder\n%3")
        .arg(what, reason, QDir::toNativeSeparators(folder));
}

FolderOpener::FolderOpener(QWidget* parent, const QString& folder, const QString& what)
    : m_parent(parent)
    , m_folder(folder)
    , m_what(what)
{
}

void FolderOpener::start()
{
    const QUrl url = QUrl::fromLocalFile(QDir::toNativeSeparators(m_folder));
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (launcher.isEmpty()) {
        if (QDesktopServices::openUrl(url))
            deleteLater();
        else
            fail(QStringLiteral("no program to show folders was found (xdg-open is not installed)"));
        return;
    }
    auto* process = new QProcess(this);
    process->setProgram(launcher);
    process->setArguments({url.toString()});
    // Its output is of no use here; a file browser it starts must not fill a pipe nobody reads.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Only a failed start is handled here, because finished() never follows it. A crash emits both
    // signals and is left to the handler below, so it is reported once.
    connect(process, &QProcess::errorOccurred, this, [this, launcher](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail(QStringLiteral("%1 cannot be started").arg(launcher));
    });
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
        [this, launcher](int code, QProcess::ExitStatus status) {
            if (status != QProcess::NormalExit)
                fail(QStringLiteral("%1 crashed").arg(launcher));
            else if (code != 0)
                fail(QStringLiteral("%1 ended with exit code %2 (is a file browser installed?)").arg(launcher).arg(code));
            else
                deleteLater();
        });
    process->start();
}

void FolderOpener::fail(const QString& reason)
{
    const QString text = failureText(m_what, m_folder, reason);
    qWarning().noquote() << text;
    // m_parent turns null if the window was destroyed while the launcher ran; the box then opens
    // without a parent. The box does not belong to the opener and outlives it.
    auto* box = new QMessageBox(QMessageBox::Warning, m_what, text, QMessageBox::Ok, m_parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->open();
    emit failed(text);
    deleteLater();
}
