// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ui/playerplaylistlink.h"

#include "app/ui/qmlbinding.h"
#include "app/ui/quickwidget.h"
#include "base/cglobals.h"
#include "player/ui/playcontroller.h"
#include "playlist/ui/playlistdialog.h"

#include <QFile>
#include <QMessageBox>
#include <QTimer>

namespace {

// Connects the player with a single playlist window. openPlayList is the common way in: it builds
// the window when there is none, loads the list and brings it to the front, and create, import and
// the view's button all end there. Songs picked in the window travel back through the player's
// dropped-file signal. The window is held by a QPointer, so each use checks for null and a
// destroyed window is simply built again.
const char kController[] = "PlayController";
const QmlBinding kPlayListBinding[] = {{"m_palyListPanel", "qmlPlayListChecked(int)", "onPlayListBtnChecked(int)"}};

} // namespace

PlayerPlaylistLink::PlayerPlaylistLink(PlayController& player)
    : m_player(player)
{
}

void PlayerPlaylistLink::bind(QObject* root)
{
    bindQml(root, kPlayListBinding, &m_player, kController);
}

void PlayerPlaylistLink::openPlayList(const QString& path)
{
    if (path.isEmpty())
        return;
    if (!m_playListDlg) {
        m_playListDlg = new PlayListDialog(mainWindow(), &m_player);
        // Connecting only at creation keeps it to one connection per window; repeating it on each
        // opening would open a song several times.
        QObject::connect(
            m_playListDlg.data(), &PlayListDialog::sigOpenMediafile, &m_player, &PlayController::sigDroppedFile);
    }
    m_playListDlg->selectPlayList(path);
    m_playListDlg->showNormal();
    m_playListDlg->raise();
    m_playListDlg->activateWindow();
}

void PlayerPlaylistLink::createPlayList()
{
    QString path;
    // False means the file could not be written and leads to the error message; cancelling still
    // returns true.
    if (PlayListDialog::createNewPlayList(path)) {
        openPlayList(path); // a cancelled dialog gives an empty path: nothing opens
        return;
    }
    QMessageBox::critical(
        mainWindow(), QStringLiteral("Error"), QStringLiteral("Cannot create file for writing"), QMessageBox::Ok);
}

void PlayerPlaylistLink::deletePlayList()
{
    QWidget* parent = mainWindow();
    const QString path = PlayListDialog::getPlayListPath(parent);
    if (path.isEmpty())
        return;
    const auto answer = QMessageBox::question(parent, QStringLiteral("Delete PlayList"),
        QStringLiteral("Are you sure you want to delete %1 ?").arg(path), QMessageBox::Yes | QMessageBox::No,
        QMessageBox::NoButton);
    // Closing the question without choosing Yes also keeps the file.
    if (answer != QMessageBox::Yes)
        return;
    if (!QFile::remove(path))
        QMessageBox::information(parent, QStringLiteral("Error"),
            QStringLiteral("Cannot delete the PlayList %1").arg(path), QMessageBox::Ok);
}

void PlayerPlaylistLink::importPlayList()
{
    QWidget* parent = mainWindow();
    QString path;
    {
        // A window of its own that is never shown, only for the import.
        PlayListDialog importer(parent, &m_player);
        path = importer.importPlayList(parent);
    }
    // The import may have written into the playlist open in the window: load it again.
    if (!path.isEmpty() && m_playListDlg)
        m_playListDlg->clearPlayListPath();
    openPlayList(path);
}

void PlayerPlaylistLink::buttonChecked(int state)
{
    if (!m_playListDlg)
        return;
    // The button only hides or shows a window that already exists; it never creates the first one.
    if (state == 0) {
        m_playListDlg->showMinimized();
        m_playListDlg->hide();
    } else if (!m_playListDlg->isVisible()) {
        openPlayList(CGlobals::getInstance().playListPath());
        // Qt sends no resize event for an unchanged size, so one more pixel of height makes it a
        // real change.
        m_playListDlg->resize(m_playListDlg->width(), m_playListDlg->height() + 1);
    }
}

void PlayerPlaylistLink::playFinished()
{
    if (!m_playListDlg)
        return;
    // The wait lets the tick that reported the end return before the next song opens. The player
    // as context drops the call if it is destroyed meanwhile, and the window is checked again
    // because it may be gone after 300 ms.
    QTimer::singleShot(300, &m_player, [this] {
        if (m_playListDlg)
            m_playListDlg->onPlayFileFinished();
    });
}

bool PlayerPlaylistLink::mediaSelected() const
{
    return m_playListDlg && m_playListDlg->isMediaSelected();
}

PlayListDialog* PlayerPlaylistLink::dialog() const
{
    return m_playListDlg;
}
