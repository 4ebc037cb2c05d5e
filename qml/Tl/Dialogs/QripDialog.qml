// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.7
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.3
import QtQuick.Dialogs 1.2
import QtQuick.Window 2.2

// The rip window. Its controller ("m_dlg", RipDialog) finds the controls by object name, writes
// their properties, calls the functions below and listens to the signals; the window itself only
// lays out, keeps the row selection of the track list and runs the folder chooser.
Dialog {
    id: dlg
    title: "Rip CD"
    standardButtons: StandardButton.Cancel
    modality: Qt.ApplicationModal

    property real scFontPoints: 10.0
    property real scSF: 1.0
    property real scSF2: scSF * 0.75
    property int scWidth: 0
    property int scHeight: 0
    property int sc4: scSF2 * 4
    property int sc5: scSF2 * 5
    property int sc10: scSF2 * 10
    property int sc15: scSF2 * 15
    property int sc20: scSF2 * 20
    property int sc23: scSF2 * 23
    property int sc30: scSF2 * 30
    property int sc36: scSF2 * 36
    property int sc60: scSF2 * 60
    property int sc70: scSF2 * 70
    property int sc100: scSF2 * 100
    property int sc200: scSF2 * 200
    property int sc260: scSF2 * 260

    signal qmlDiskChanged(string msg)
    signal qmlOnRipClicked()
    signal qmlOnOpenDestDirClicked()
    signal qmlDialogClosed()

    function changeCancelButton(bOn) {
        standardButtons = bOn ? StandardButton.Cancel : StandardButton.Close
    }
    // The room the screen gives a window: its available area less the window frame (a title
    // bar above, a border around). The window never grows past it, whatever the desktop's
    // scale; the content scrolls instead.
    readonly property int titleBarAllowance: Math.ceil(32 * Math.max(1, scSF))
    readonly property int borderAllowance: Math.ceil(4 * Math.max(1, scSF))
    function roomWidth() {
        var w = content.Screen.desktopAvailableWidth > 0 ? content.Screen.desktopAvailableWidth : scWidth
        return w > 0 ? Math.max(sc100, w - 2 * borderAllowance) : Number.MAX_VALUE
    }
    function roomHeight() {
        var h = content.Screen.desktopAvailableHeight > 0 ? content.Screen.desktopAvailableHeight : scHeight
        return h > 0 ? Math.max(sc100, h - titleBarAllowance - borderAllowance) : Number.MAX_VALUE
    }
    // Never narrower than the frame needs for the content and its buttons, never wider than
    // the screen.
    function dialogWidth() {
        var frame = content.parent ? content.parent.parent : null
        return Math.min(roomWidth(), Math.max(scSF * 420, frame ? Math.ceil(frame.implicitWidth) : 0))
    }
    function changeDialogSize() {
        var w = dialogWidth()
        if (width !== w)
            width = w
    }
    // Moving the window reports a change of its geometry, which asks for the place again.
    property bool placing: false
    function changeDialogPosition() {
        if (placing)
            return
        placing = true
        var rw = roomWidth(), rh = roomHeight()
        if (rw < Number.MAX_VALUE && x !== borderAllowance + Math.max(0, Math.floor((rw - width) / 2)))
            x = borderAllowance + Math.max(0, Math.floor((rw - width) / 2))
        // Centred in the room below the title bar, whose allowance lies above the window.
        if (rh < Number.MAX_VALUE && y !== titleBarAllowance + Math.max(0, Math.floor((rh - height) / 2)))
            y = titleBarAllowance + Math.max(0, Math.floor((rh - height) / 2))
        placing = false
    }
    // Once shown it keeps its place: the frame growing to its content (rows laid out late, a
    // longer message) grows it downward, and only a window that would leave the room moves, as
    // far as it must to stay inside.
    function keepInRoom() {
        var rw = roomWidth(), rh = roomHeight()
        if (rw === Number.MAX_VALUE || rh === Number.MAX_VALUE)
            return
        var rightmost = borderAllowance + Math.max(0, rw - width)
        if (x > rightmost)
            x = rightmost
        var lowest = titleBarAllowance + Math.max(0, rh - height)
        if (y > lowest)
            y = lowest
    }
    onHeightChanged: if (visible) keepInRoom()
    // A window the window system puts at the screen's top, its title bar above the screen, can be
    // neither seen nor moved: the title bar comes back below the room's top once the report of
    // that place is handled (a move made while it is handled never reaches the window).
    function keepTitleBarInRoom() {
        if (visible && roomHeight() < Number.MAX_VALUE && y < titleBarAllowance)
            y = titleBarAllowance
    }
    onYChanged: if (visible) Qt.callLater(keepTitleBarInRoom)
    // The window is made on the first showing, right before it is mapped: it gets its whole place
    // and size then, so that the window system maps it where it belongs, and every later showing
    // maps it where it was last. (Placed only once mapped, it first showed where the window
    // manager put it, and each request for its place or size carried the other values as last
    // reported: a report of the place it had before, arriving between two requests, sent it
    // back to the screen's top, its title bar above the screen.)
    property bool placed: false
    function placeNewWindow(win) {
        if (!win || win.visible || roomWidth() === Number.MAX_VALUE || roomHeight() === Number.MAX_VALUE)
            return
        var frame = content.parent ? content.parent.parent : null
        var w = dialogWidth()
        var h = Math.min(frame ? Math.ceil(frame.implicitHeight) : height, roomHeight())
        width = w
        height = h
        // The frame is given the window's size as the window's reports of its size would.
        if (frame) {
            frame.width = w
            frame.height = h
        }
        x = borderAllowance + Math.max(0, Math.floor((roomWidth() - w) / 2))
        // Centred in the room below the title bar, whose allowance lies above the window.
        y = titleBarAllowance + Math.max(0, Math.floor((roomHeight() - h) / 2))
        placed = true
    }
    function onComboTypeChanged(msg) {
        return "abcd"
    }

    onVisibleChanged: {
        if (visible) {
            changeDialogSize()
            if (!placed)
                changeDialogPosition()
            placed = true
            fitHeight()
            keepInRoom()
        } else {
            qmlDialogClosed()
        }
    }

    // The window is as tall as its frame with the content and the buttons, up to the room the
    // screen gives: rows laid out after the window opened (or a message line that comes later)
    // are never cut off, and when the screen is too short the content scrolls within it.
    function fitHeight() {
        var frame = content.parent ? content.parent.parent : null
        if (!visible || !frame)
            return
        // What the frame adds around the content (margins, the buttons' row).
        var around = frame.implicitHeight - content.implicitHeight
        var most = Math.max(sc100, Math.floor(roomHeight() - around))
        if (content.largest !== most)
            content.largest = most
        // The track list gives up rows first (down to three); only then does the content scroll.
        var natural = column.height + content.listShrink + sc10
        var shrink = Math.max(0, Math.min(natural - most, sc200 - 3 * sc30))
        if (content.listShrink !== shrink)
            content.listShrink = shrink
        var h = Math.min(Math.ceil(frame.implicitHeight), roomHeight())
        if (h !== height)
            height = h
    }

    Component {
        id: checkStyle
        CheckBoxStyle {
            indicator: Rectangle {
                implicitWidth: sc20
                implicitHeight: sc20
                radius: sc4
                border.color: control.activeFocus ? "darkblue" : "gray"
                border.width: 1
                Rectangle {
                    visible: control.checked
                    color: "#555"
                    border.color: "#333"
                    radius: 1
                    anchors.margins: sc4
                    anchors.fill: parent
                }
            }
            label: Text { text: control.text; font.pointSize: scFontPoints; renderType: Text.NativeRendering }
        }
    }
    Component {
        id: radioStyle
        RadioButtonStyle {
            indicator: Rectangle {
                implicitWidth: sc20
                implicitHeight: sc20
                radius: sc10
                border.color: control.activeFocus ? "darkblue" : "gray"
                border.width: 1
                Rectangle {
                    visible: control.checked
                    color: "#555"
                    radius: sc10
                    anchors.margins: sc4
                    anchors.fill: parent
                }
            }
            label: Text { text: control.text; font.pointSize: scFontPoints; renderType: Text.NativeRendering }
        }
    }

    // The dialog frame puts its content inside margins of its own (outerSpacing, 12 pixels on
    // each side): the content is as wide as the room between them, never the window's width, so
    // nothing reaches past the right edge.
    readonly property int frameMargin: 12

    Item {
        id: content
        objectName: "ripContent"
        Window.onWindowChanged: dlg.placeNewWindow(Window.window)
        // The tallest the content may be in the window (set as the window opens).
        property real largest: Number.MAX_VALUE
        // How much shorter than its full height the track list is, to fit the window.
        property real listShrink: 0
        implicitWidth: Math.min(dlg.scSF * 420, dlg.roomWidth()) - 2 * dlg.frameMargin
        implicitHeight: Math.min(column.height + sc10, largest)
        width: parent ? parent.width : implicitWidth
        height: parent ? parent.height : implicitHeight
        // The frame's height follows the content's and its buttons' after the window opened.
        Connections {
            target: content.parent ? content.parent.parent : null
            function onImplicitHeightChanged() { Qt.callLater(dlg.fitHeight) }
        }

        ScrollView {
            id: scroller
            objectName: "ripScroller"
            anchors.fill: parent
            frameVisible: false
            horizontalScrollBarPolicy: Qt.ScrollBarAlwaysOff
            verticalScrollBarPolicy: Qt.ScrollBarAsNeeded

        Item {
            width: scroller.viewport.width
            height: column.height + sc10

        Column {
            id: column
            x: sc5
            y: sc5
            width: parent.width - 2 * sc5
            spacing: sc5

            Item {
                width: parent.width
                height: sc36
                Label {
                    id: driveLabel
                    objectName: "ripDriveLabel"
                    text: "CD Drive From Which to Rip:"
                    font.pointSize: scFontPoints
                    anchors.verticalCenter: parent.verticalCenter
                }
                // The font the box's entries are drawn in, to measure them.
                FontMetrics {
                    id: comboFont
                    font: m_comboDisk.__panel && m_comboDisk.__panel.font !== undefined ? m_comboDisk.__panel.font
                                                                                      : Qt.application.font
                }
                ComboBox {
                    id: m_comboDisk
                    objectName: "m_comboDisk"
                    // No model binding of its own: the controller gives the entries, and a binding
                    // would empty them again whenever the view's context changes ("myModel").
                    // As wide as its longest entry with the drop-down arrow beside it.
                    property int entriesWidth: 0
                    onModelChanged: {
                        var widest = 0
                        for (var i = 0; model && i < model.length; ++i)
                            widest = Math.max(widest, comboFont.advanceWidth(String(model[i])))
                        entriesWidth = Math.ceil(widest)
                    }
                    width: Math.max(sc70, entriesWidth + sc36 + sc20)
                    height: sc36
                    anchors.left: driveLabel.right
                    anchors.leftMargin: sc10
                    onCurrentTextChanged: dlg.qmlDiskChanged(currentText)
                }
                Button {
                    id: m_buttonEject
                    objectName: "m_buttonEject"
                    text: qsTr("Eject")
                    width: sc70
                    height: sc36
                    anchors.right: m_buttonRip.left
                    anchors.rightMargin: sc5
                }
                Button {
                    id: m_buttonRip
                    objectName: "m_buttonRip"
                    text: qsTr("Rip")
                    width: sc70
                    height: sc36
                    anchors.right: parent.right
                    onClicked: dlg.qmlOnRipClicked()
                }
            }

            Item {
                width: parent.width
                height: sc36
                Label {
                    objectName: "ripTracksLabel"
                    text: "Tracks to Rip:"
                    font.pointSize: scFontPoints
                    anchors.verticalCenter: parent.verticalCenter
                }
                Label {
                    objectName: "ripDiskTypeLabel"
                    text: "Disk type:"
                    font.pointSize: scFontPoints
                    anchors.right: m_textDiskType.left
                    anchors.rightMargin: sc5
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    id: m_textDiskType
                    objectName: "m_textDiskType"
                    text: "- - -"
                    font.pointSize: scFontPoints
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                }
            }

            Rectangle {
                width: parent.width
                height: sc30
                color: "lightgray"
                Text {
                    objectName: "ripTitleHeader"
                    text: "  Title"
                    width: sc260
                    font.bold: true
                    font.pointSize: scFontPoints * 0.8
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "ripDurationHeader"
                    text: "Duration  "
                    width: sc60
                    horizontalAlignment: Text.AlignRight
                    font.bold: true
                    font.pointSize: scFontPoints * 0.8
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                }
            }

            ScrollView {
                width: parent.width
                height: sc200 - content.listShrink
                frameVisible: true
                horizontalScrollBarPolicy: Qt.ScrollBarAlwaysOff
                verticalScrollBarPolicy: Qt.ScrollBarAsNeeded

                ListView {
                    id: m_listViewTracks
                    objectName: "m_listViewTracks"
                    model: typeof myModel !== "undefined" ? myModel : []
                    property var m_items: ({})
                    signal qmlItemChanged()

                    function resetBuffers() {
                        m_items = ({})
                    }
                    // Deselects every registered row but the one at keep.
                    function deselectOthers(keep) {
                        for (var k in m_items) {
                            var row = m_items[k]
                            if (row && Number(k) !== keep)
                                row.setSelected(false)
                        }
                    }

                    delegate: Rectangle {
                        id: rowItem
                        width: m_listViewTracks.width
                        height: sc30
                        // A row given again with its selection (renamed by a late answer) shows it.
                        color: modelData.selected ? "lightskyblue" : modelData.rcolor

                        function setSelected(on) {
                            modelData.selected = on
                            color = on ? "lightskyblue" : modelData.rcolor
                        }

                        Component.onCompleted: m_listViewTracks.m_items[index] = rowItem
                        Component.onDestruction: {
                            if (m_listViewTracks.m_items[index] === rowItem)
                                delete m_listViewTracks.m_items[index]
                        }

                        Text {
                            text: modelData.name
                            font.bold: true
                            font.pointSize: scFontPoints
                            anchors.left: parent.left
                            anchors.leftMargin: sc5
                            anchors.right: durationText.left
                            anchors.rightMargin: sc5
                            elide: Text.ElideRight
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        // As wide as its text ("4:07" of an audio track, "00:03:12" of a
                        // video-CD track), so the whole duration shows.
                        Text {
                            id: durationText
                            text: modelData.duration
                            font.pointSize: scFontPoints
                            anchors.right: parent.right
                            anchors.rightMargin: sc5
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.LeftButton
                            onClicked: {
                                rowItem.setSelected(!modelData.selected)
                                if (!(mouse.modifiers & (Qt.ShiftModifier | Qt.ControlModifier)))
                                    m_listViewTracks.deselectOthers(index)
                                m_listViewTracks.qmlItemChanged()
                            }
                        }
                    }
                }
            }

            Item { width: 1; height: sc15 }

            Item {
                width: parent.width
                height: groupBox.height
                Text {
                    objectName: "ripNamingCaption"
                    text: "Track Naming"
                    font.pointSize: scFontPoints
                    anchors.bottom: groupBox.top
                    anchors.bottomMargin: sc15 - height
                }
                GroupBox {
                    id: groupBox
                    width: parent.width
                    Item {
                        width: groupBox.width - sc20
                        height: sc100
                        ExclusiveGroup { id: namingGroup }
                        CheckBox {
                            id: m_useLookup
                            objectName: "m_useLookup"
                            text: "Use lookup"
                            checked: true
                            x: sc10
                            y: sc10
                            style: checkStyle
                            onCheckedChanged: {
                                m_freedb.enabled = checked
                                m_cdText.enabled = checked
                                baseNameLabel.enabled = !checked
                                m_basename.enabled = !checked
                            }
                        }
                        RadioButton {
                            id: m_freedb
                            objectName: "m_freedb"
                            text: "free.db"
                            checked: true
                            exclusiveGroup: namingGroup
                            x: sc10
                            anchors.top: m_useLookup.bottom
                            anchors.topMargin: sc5
                            style: radioStyle
                        }
                        RadioButton {
                            id: m_cdText
                            objectName: "m_cdText"
                            text: "CD Text"
                            exclusiveGroup: namingGroup
                            x: sc10
                            anchors.top: m_freedb.bottom
                            anchors.topMargin: sc5
                            style: radioStyle
                        }
                        Label {
                            id: baseNameLabel
                            objectName: "ripBaseNameLabel"
                            text: "Use base filename:"
                            enabled: false
                            font.pointSize: scFontPoints
                            x: parent.width / 2
                            y: sc10
                        }
                        TextField {
                            id: m_basename
                            objectName: "m_basename"
                            text: "Track"
                            enabled: false
                            font.pointSize: scFontPoints
                            anchors.left: baseNameLabel.left
                            anchors.right: m_applyBaseName.left
                            anchors.rightMargin: sc5
                            anchors.top: baseNameLabel.bottom
                            anchors.topMargin: sc5
                        }
                        Button {
                            id: m_applyBaseName
                            objectName: "m_applyBaseName"
                            text: "Apply"
                            width: sc70
                            anchors.right: parent.right
                            anchors.verticalCenter: m_basename.verticalCenter
                        }
                    }
                }
            }

            Label {
                objectName: "ripFolderLabel"
                text: "Where to Save Files:"
                font.pointSize: scFontPoints
            }
            Item {
                width: parent.width
                // The field's own height at the font's size, when that is more.
                height: Math.max(sc30, m_wheretosave.implicitHeight)
                TextField {
                    id: m_wheretosave
                    objectName: "m_wheretosave"
                    text: ""
                    font.pointSize: scFontPoints
                    anchors.left: parent.left
                    anchors.right: chooseButton.left
                    anchors.rightMargin: sc5
                }
                Button {
                    id: chooseButton
                    objectName: "ripChooseFolder"
                    text: "..."
                    tooltip: qsTr("Choose the folder")
                    width: sc36
                    anchors.right: parent.right
                    onClicked: dlg.qmlOnOpenDestDirClicked()
                }
            }
            // The two boxes share a row when their texts leave room for both, and the second
            // goes to a row of its own when they do not: they never lie on each other.
            Flow {
                id: optionsRow
                objectName: "ripOptionsRow"
                width: parent.width
                topPadding: sc5
                spacing: sc10
                CheckBox {
                    id: m_overwExistFiles
                    objectName: "m_overwExistFiles"
                    text: "Overwrite existing files"
                    checked: false
                    style: checkStyle
                }
                CheckBox {
                    id: m_playSelectedFiles
                    objectName: "m_playSelectedFiles"
                    text: "Automatically play the selected file"
                    checked: true
                    style: checkStyle
                }
            }
            ProgressBar {
                id: m_progressBar1
                objectName: "m_progressBar1"
                width: parent.width
                height: sc30
            }
            Text {
                id: m_text_message
                objectName: "m_text_message"
                text: "..."
                // Its row is kept while the message is empty: the window does not jump when one
                // comes. A long message wraps and the window grows to show it whole.
                width: parent.width
                height: Math.max(sc20, implicitHeight)
                wrapMode: Text.Wrap
                font.pointSize: scFontPoints
            }
        }
        }
        }
    }

    FileDialog {
        id: m_opensavedir
        objectName: "m_opensavedir"
        title: "Please choose a folder"
        folder: shortcuts.documents
        selectFolder: true
        // The folder as a local path: absolute, with escaped characters decoded.
        onAccepted: m_wheretosave.text = decodeURIComponent(fileUrl.toString().replace(/^file:\/\//, ""))
    }
}
