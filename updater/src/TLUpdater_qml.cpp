// SPDX-License-Identifier: GPL-3.0-or-later
#include "updater/src/TLUpdater.h"

#include <QDialog>
#include <QMessageBox>

namespace {

const char kInstallerUrl[] = "https://www.tunelance.example/files/Tunelance.dmg";
const char kHelpDeskUrl[] = "https://www.tunelance.example/helpdesk/";

// One row per message box. The title and info go into rich text unescaped, so a "<" or "&" in a
// row would be read as markup.
struct MessageSpec
{
    const char* key;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    const char* title;
    const char* info; // nullptr: built from the error detail
};

// Keys must stay unique, since the lookup keeps the last match. A row whose info is nullptr needs
// its own branch in messageBoxShow, or the text under the rule stays empty.
const MessageSpec kMessages[] = {
    {"new", QMessageBox::Information, QMessageBox::Yes | QMessageBox::No, "A new version of Tunelance is available.",
        "Do you want to install it now?"},
    {"last", QMessageBox::Information, QMessageBox::Close, "Your Machine is Up-To-Date.",
        "Your machine is running the most recent build of Tunelance"},
    {"downloaded", QMessageBox::Question, QMessageBox::Apply, "The updated file was downloaded successfully.",
        "Please close Tunelance, by clicking the RED Close Button in the upper left corner of the UI. "
        "Once TL is closed, please click the 'Apply' (below)."},
    {"done_undo", QMessageBox::Information, QMessageBox::Close, "Rollback Successful.",
        "We have successfully rolled back to the previous build on your machine."},
    {"error", QMessageBox::Critical, QMessageBox::Close, "The updater encountered an error and cannot run.", nullptr},
    {"error3", QMessageBox::Critical, QMessageBox::Close,
        "We have attempted to roll back to the previous build and have not been successful.", nullptr},
};

// Neither argument is escaped here, so pass only fixed text or text that has been escaped already.
QString link(const QString& target, const QString& text)
{
    return QStringLiteral("<a href=\"") + target + QStringLiteral("\">") + text + QStringLiteral("</a>");
}

} // namespace

// Virtual so that a subclass can supply the answer without a modal box; the result is compared
// with QMessageBox::StandardButton values.
int TLUpdater::runMessageBox(QMessageBox& box, const QString& /*key*/)
{
    return box.exec();
}

// Ends a step: the box replaces every other window, and its button decides what comes next.
void TLUpdater::messageBoxShow(const QString& key)
{
    TLU_TRACE("messageBoxShow") << key;
    const MessageSpec* spec = nullptr;
    for (const MessageSpec& candidate : kMessages) {
        if (key == QLatin1String(candidate.key))
            spec = &candidate;
    }
    // An unknown key returns before any window is touched, so the step ends without a box.
    if (!spec)
        return;

    // The detail may carry text from the server or the network layer: shown as plain text.
    const QString detail = m_errorDetail.toHtmlEscaped();
    QString info;
    if (key == QLatin1String("error")) {
        const QString installer = QString::fromLatin1(kInstallerUrl);
        info = QStringLiteral("You may download the latest installer from the link below ") + link(installer, installer)
            + QStringLiteral(" and update Tunelance manually.\n\ncode: #") + detail + QStringLiteral(" / 163");
    } else if (key == QLatin1String("error3")) {
        // A rollback that finds no ".old" image fails with detail "1", which reads "code: #1 /
        // 185" here.
        info = QStringLiteral("Please contact the ")
            + link(QString::fromLatin1(kHelpDeskUrl), QStringLiteral("Help Desk")) + QStringLiteral(".<hr>code: #")
            + detail + QStringLiteral(" / 185");
    } else {
        info = QString::fromLatin1(spec->info);
    }

    // Both go before the box opens: its exec runs an event loop, in which timers and network
    // replies are still delivered.
    hideMainDialog();
    takeDownProgress();

    QMessageBox box(spec->icon, QString(), QString(), spec->buttons);
    box.setTextFormat(Qt::RichText);
    box.setText(QString::fromLatin1(spec->title) + QStringLiteral("<hr>") + info);
    // Blocks until the box is closed. The next step then runs inside this call, so a failure there
    // enters messageBoxShow again before this one returns.
    const int button = runMessageBox(box, key);

    // Yes starts the chain of digest, image and "downloaded" box; any other result counts as a
    // refusal.
    if (key == QLatin1String("new")) {
        if (button == QMessageBox::Yes)
            fileRequest();
        else
            showMainDialog();
    } else if (key == QLatin1String("downloaded")) {
        // Apply is this box's only button, so the result is not looked at.
        fileReplace();
    } else if (key == QLatin1String("last") || key == QLatin1String("done_undo")) {
        mainDialogClose();
    } else {
        // Both error keys end here, giving the user the main dialog again instead of ending the
        // run.
        showMainDialog();
    }
}
