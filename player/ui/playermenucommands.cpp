// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/ui/playermenucommands.h"

#include "app/ui/fixmenudialog.h"
#include "app/ui/folderopener.h"
#include "app/ui/qmlbinding.h"
#include "app/ui/quickwidget.h"
#include "base/cglobals.h"
#include "base/loghandler.h"
#include "base/settingskeys.h"
#include "player/ui/playcontroller.h"
#include "player/ui/playeredits.h"
#include "player/ui/playerplaylistlink.h"
#include "playlist/ui/playlistdialog.h"

#include <QDesktopServices>
#include <QSettings>
#include <QUrl>

namespace {

// Turns the name of a clicked menu entry into an action. The view's signal is bound to a slot of
// the PlayController, and run looks the name up in a fixed table and calls the matching function.
// Undo, redo and the playlist commands are passed on to the player and its helpers, while help
// pages, logging and the layout dialog are handled here. The logging state is kept in the
// settings, so it is compared there before anything is switched.
const char kVendorSite[] = "https://www.tunelance.example";
const char kController[] = "PlayController";
const QmlBinding kMenuBinding[] = {{"", "uiElementUsed(QString,QVariant)", "onUiElementUsed(QString,QVariant)"}};

// The page text has to begin with a slash, because the site constant ends without one and the two
// are simply joined.
void openVendorPage(const char* page)
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kVendorSite) + QLatin1String(page)));
}

} // namespace

PlayerMenuCommands::PlayerMenuCommands(PlayController& player)
    : m_player(player)
{
}

void PlayerMenuCommands::bind(QObject* root)
{
    bindQml(root, kMenuBinding, &m_player, kController);
}

void PlayerMenuCommands::run(const QString& elementName)
{
    struct Command
    {
        const char* name;
        void (*run)(PlayerMenuCommands*);
    };
    // The lambdas capture nothing, so they convert to plain function pointers and the table is
    // built once. They receive the object as an argument, and being written inside a member
    // function they may use its private members.
    static const Command kCommands[] = {
        {"Menu_Undo", [](PlayerMenuCommands* m) { m->m_player.m_edits->undo(); }},
        {"Menu_Redo", [](PlayerMenuCommands* m) { m->m_player.m_edits->redo(); }},
        {"Menu_create_play_list", [](PlayerMenuCommands* m) { m->m_player.m_playList->createPlayList(); }},
        {"Menu_open_play_list",
            [](PlayerMenuCommands* m) { m->m_player.openPlayList(PlayListDialog::openPlayList(mainWindow())); }},
        {"Menu_edit_play_list",
            [](PlayerMenuCommands* m) { m->m_player.openPlayList(PlayListDialog::openPlayList(mainWindow())); }},
        {"Menu_delete_play_list", [](PlayerMenuCommands* m) { m->m_player.m_playList->deletePlayList(); }},
        {"Menu_import_play_list", [](PlayerMenuCommands* m) { m->m_player.m_playList->importPlayList(); }},
        {"Menu_help_desk", [](PlayerMenuCommands*) { openVendorPage("/"); }},
        {"Menu_training_videos", [](PlayerMenuCommands*) { openVendorPage("/video_tutorials_version_1/"); }},
        {"Menu_user_guide", [](PlayerMenuCommands*) { openVendorPage("/user-guide/"); }},
        {"Menu_log_on_off", [](PlayerMenuCommands* m) { m->switchLogging(); }},
        {"Menu_show_log", [](PlayerMenuCommands* m) { m->showLogFolder(); }},
        {"Menu_Fix",
            [](PlayerMenuCommands*) {
                // Built anew for each opening, so it always starts from the stored layout.
                FixMenuDialog dialog(mainWindow());
                dialog.exec();
            }},
    };
    for (const Command& command : kCommands) {
        // The comparison is exact, including upper and lower case, and the first match ends the
        // search.
        if (elementName == QLatin1String(command.name)) {
            command.run(this);
            return;
        }
    }
}

void PlayerMenuCommands::switchLogging()
{
    QObject* root = m_player.m_root;
    QObject* menu = root ? lookupQml(root, "rowTopMenu", kController) : nullptr;
    if (!menu)
        return;
    QVariant value;
    // The view is asked for the switch's state instead of toggling a stored flag, so both agree.
    // If the call delivers nothing, the variant stays invalid and reads as off.
    QMetaObject::invokeMethod(menu, "getLogOnOffValue", Q_RETURN_ARG(QVariant, value));
    QSettings* s = CGlobals::getInstance().settings;
    const bool on = value.toBool();
    // An absent key counts as different, so the first use always stores the state.
    if (s->contains(SettingsKey::logs) && s->value(SettingsKey::logs).toBool() == on)
        return;
    enableLoginHandler(on);
    s->setValue(SettingsKey::logs, on);
}

void PlayerMenuCommands::showLogFolder()
{
    CGlobals& g = CGlobals::getInstance();
    // The temporary path serves only while no folder key is stored.
    const QString folder = g.settings->contains(SettingsKey::logsFolder)
        ? g.settings->value(SettingsKey::logsFolder).toString()
        : g.getTempAppPath();
    FolderOpener::open(mainWindow(), folder, QStringLiteral("The log folder"));
}
