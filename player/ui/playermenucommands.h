// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class PlayController;
class QObject;
class QString;

// The menu commands the player answers, by the names the view sends (the others belong to the
// main window or to the view itself): undo and redo, the playlist commands, the vendor's help
// pages, logging, and the menu layout fix.
class PlayerMenuCommands
{
public:
    explicit PlayerMenuCommands(PlayController& player);

    // Binds the view's menu signal on root.
    void bind(QObject* root);
    // Runs the command named; nothing for a name the player does not answer.
    void run(const QString& elementName);

private:
    void switchLogging();
    void showLogFolder();

    PlayController& m_player;
};
