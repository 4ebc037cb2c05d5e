// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import QtQuick.Controls 1.3 as QC
import QtQuick.Controls.Styles 1.3
import "../Fonts"
import "../Units"

// The menu bar across the top of the main view: nine top items, each with its popup menu.
// Every choice is announced through uiElementUsed ("Clicked" + menu title for a top item,
// "Menu_" + id for a menu item, always with "triggered"); the choices that only open another
// dialog are also carried out here, after the announcement.
Item {
    id: menuBar

    // The main view's objects this bar opens.
    property var openMediaDialog: null
    property var exportDialog: null
    property var ripDialog: null
    property var mediaBuilder: null

    signal uiElementUsed(string elementName, var param)

    implicitHeight: topRow.implicitHeight
    implicitWidth: topRow.implicitWidth

    readonly property var menuModel: [
        { title: QT_TR_NOOP("File"), items: [
            { id: "open_file", text: QT_TR_NOOP("Open All Supported Files (Ctrl-O)") },
            { id: "open_audio_file", text: QT_TR_NOOP("Open Audio files") },
            { id: "open_video_file", text: QT_TR_NOOP("Open Video files") },
            { id: "open_karaoke_file", text: QT_TR_NOOP("Open Karaoke files") },
            { id: "separator" },
            { id: "open_new_window", text: QT_TR_NOOP("Open New Window (Ctrl-N)") },
            { id: "open_play_list", text: QT_TR_NOOP("Open Playlist (Ctrl-P)") },
            { id: "import_play_list", text: QT_TR_NOOP("Import Playlist") },
            { id: "separator" },
            { id: "rip_disk", text: QT_TR_NOOP("Rip disk (Ctrl-R)") },
            { id: "separator" },
            { id: "recent_opened_files", text: QT_TR_NOOP("Recently Opened Files") },
            { id: "separator" },
            { id: "file_exit", text: QT_TR_NOOP("Close Program (Ctrl-X)") },
            { id: "separator" },
            { id: "export_file", text: QT_TR_NOOP("Export and Save Changes") } ] },
        { title: QT_TR_NOOP("Open"), id: "open_file" },
        { title: QT_TR_NOOP("Export"), id: "export_file" },
        { title: QT_TR_NOOP("Playlist"), items: [
            { id: "create_play_list", text: QT_TR_NOOP("Create PlayList") },
            { id: "open_play_list", text: QT_TR_NOOP("Open Playlist") },
            { id: "edit_play_list", text: QT_TR_NOOP("Edit Playlist") },
            { id: "delete_play_list", text: QT_TR_NOOP("Delete Playlist") },
            { id: "import_play_list", text: QT_TR_NOOP("Import Playlist (wmp, itunes, other)") } ] },
        { title: QT_TR_NOOP("Undo"), id: "Undo" },
        { title: QT_TR_NOOP("Redo"), id: "Redo" },
        { title: QT_TR_NOOP("Rip"), id: "rip_disk" },
        { title: QT_TR_NOOP("Options"), id: "app_option" },
        { title: QT_TR_NOOP("Help"), items: [
            { id: "help_desk", text: QT_TR_NOOP("Help Desk") },
            { id: "training_videos", text: QT_TR_NOOP("Training Videos") },
            { id: "user_guide", text: QT_TR_NOOP("User Guide") },
            { id: "check_for_updates", text: QT_TR_NOOP("Check For Updates") },
            { id: "rollback_updates", text: QT_TR_NOOP("Rollback Update") },
            { id: "log_on_off", text: QT_TR_NOOP("Logging:  On/Off") },
            { id: "show_log", text: QT_TR_NOOP("Show Logs") },
            { id: "help_about", text: QT_TR_NOOP("About") } ] }
    ]

    // Each handler is made by a function of its own so that it keeps its own id or path
    // (a closure over a loop variable would see only the last one).
    function subItemHandler(id) {
        return function() { menuBar.onSubItem(id) }
    }
    function recentFileHandler(filePath) {
        return function() { menuBar.onOpenRecentFile(filePath) }
    }

    function buildMenu(menu, entry) {
        var items = entry.items ? entry.items : []
        for (var i = 0; i < items.length; ++i) {
            var sub = items[i]
            if (sub.id === "separator") {
                menu.addSeparator()
            } else if (sub.id === "recent_opened_files") {
                topRow.xmm = menu.addMenu(qsTr(sub.text))
            } else {
                var item = menu.addItem(qsTr(sub.text))
                if (sub.id === "log_on_off") {
                    topRow.mi_login = item
                    item.checkable = true
                }
                item.triggered.connect(subItemHandler(sub.id))
            }
        }
        menu.title = entry.id ? entry.id : ""
        if (menu.title === "open_file")
            topRow.xmmm = menu
    }

    function onSubItem(id) {
        uiElementUsed("Menu_" + id, "triggered")
        switch (id) {
        case "rip_disk": ripDialog.openDialog(); break
        case "open_file": openMediaDialog.openDialog(-1); break
        case "open_audio_file": openMediaDialog.openDialog(1); break
        case "open_video_file": openMediaDialog.openDialog(2); break
        case "open_karaoke_file": openMediaDialog.openDialog(3); break
        case "export_file": exportDialog.openDialog(); break
        case "file_exit": Qt.quit(); break
        }
    }

    function onOpenRecentFile(filePath) {
        mediaBuilder.openMedia(filePath)
    }

    function popupBelow(topItem, menu) {
        // An empty popup would only swallow the next click.
        if (menu.items.length === 0)
            return
        menu.__visualItem = topItem
        menu.__popup(Qt.rect(0, topItem.height, 0, 0), 0)
    }

    function onTopItemClicked(topItem, menu, button) {
        if (button === Qt.RightButton) {
            if (menu.title === "open_file")
                popupBelow(topItem, menu)
            return
        }
        var title = menu.title
        uiElementUsed("Clicked" + title, "triggered")
        if (title === "open_file") {
            openMediaDialog.openDialog(-1)
            return
        }
        if (title === "export_file")
            exportDialog.openDialog()
        else if (title === "rip_disk")
            ripDialog.openDialog()
        else if (title === "Undo" || title === "Redo")
            uiElementUsed("Menu_" + title, "triggered")
        popupBelow(topItem, menu)
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#34444c" }
            GradientStop { position: 1.0; color: "#182125" }
        }
    }

    Row {
        id: topRow
        objectName: "rowTopMenu"

        property var xmm: null       // the "Recently Opened Files" submenu
        property var xmmm: null      // the popup of the top item "Open"
        property var mi_login: null  // the logging item of the Help menu

        function clearItems() {
            if (xmm)
                xmm.clear()
            if (xmmm)
                xmmm.clear()
        }
        function addItem(filePath) {
            // A menu takes a single "&" in an entry's text for the mark of its shortcut letter
            // and does not show it: the name goes in with each "&" doubled, which shows as one.
            var text = filePath.replace(/&/g, "&&")
            if (xmm)
                xmm.addItem(text).triggered.connect(menuBar.recentFileHandler(filePath))
            if (xmmm)
                xmmm.addItem(text).triggered.connect(menuBar.recentFileHandler(filePath))
        }
        function setLogOnOffValue(bChecked) {
            if (mi_login)
                mi_login.checked = bChecked
        }
        function getLogOnOffValue() {
            return mi_login ? mi_login.checked : false
        }

        Repeater {
            model: menuBar.menuModel
            delegate: Item {
                id: topItem
                objectName: "topMenuItem_" + modelData.title
                property alias menu: popupMenu

                height: titleLabel.implicitHeight * 1.6
                width: titleLabel.implicitWidth + titleLabel.implicitHeight

                Rectangle {
                    anchors.fill: parent
                    visible: mouseArea.containsMouse || mouseArea.pressed
                    color: mouseArea.pressed ? "#50ffffff" : "#20ffffff"
                }
                Label {
                    id: titleLabel
                    anchors.centerIn: parent
                    text: qsTr(modelData.title)
                    font.pixelSize: Units.u2px(18)
                    state: mouseArea.pressed ? "pressed" : (mouseArea.containsMouse ? "hovered" : "")
                }
                MenuBarSeparator {
                    anchors.right: parent.right
                }
                MouseArea {
                    id: mouseArea
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: menuBar.onTopItemClicked(topItem, popupMenu, mouse.button)
                }
                QC.Menu {
                    id: popupMenu
                    style: MenuStyle {
                        font.family: Fonts.name
                        font.pixelSize: Units.u2px(18)
                    }
                    Component.onCompleted: menuBar.buildMenu(popupMenu, modelData)
                }
            }
        }
    }
}
