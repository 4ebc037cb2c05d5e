// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>

class PlayController;
class PlayListDialog;
class QObject;
class QString;

// The hand-over to the playlist window: created on first use, it asks the player to open its
// songs (as a dropped file does) and opens its next entry when a song played to its end. Also
// the playlist commands of the menu (create, open, delete, import).
class PlayerPlaylistLink
{
public:
    explicit PlayerPlaylistLink(PlayController& player);

    // Binds the view's playlist button under root.
    void bind(QObject* root);

    // Shows a playlist in the window; nothing for an empty path.
    void openPlayList(const QString& path);
    void createPlayList();
    void deletePlayList();
    void importPlayList();
    void buttonChecked(int state);
    // The song played to its end: the window then opens its next entry.
    void playFinished();
    // The song opened was picked in the window (and so starts by itself).
    bool mediaSelected() const;
    PlayListDialog* dialog() const;

private:
    PlayController& m_player;
    QPointer<PlayListDialog> m_playListDlg;
};
