// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "../Controls" as TlControls
import "../Units"

// The open playlist's strip at the bottom of the panel column: its name and a button that
// shows or hides the playlist window. Hidden until a playlist is loaded.
Panel {
    id: playListPanel

    // Sent on every change of the button's check state, by the user or by setChecked:
    // 1 checked, 0 unchecked.
    signal qmlPlayListChecked(int bChecked)

    collapsible: false
    visible: false
    contentItem.implicitHeight: column.height
    contentItem.minimumHeight: column.height
    contentItem.implicitWidth: playbackRowLayout.minimumWidth
    contentItem.minimumWidth: playbackRowLayout.minimumWidth

    background: Rectangle {
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#283a42" }
            GradientStop { position: 1.0; color: "#080c0f" }
        }
    }

    Column {
        id: column
        width: parent.width

        Item {
            id: playbackRowLayout
            readonly property real minimumWidth: playListText.implicitWidth
            width: parent.width
            height: Units.u2px(42)

            TlControls.Button {
                id: playListMinimizeBtn
                objectName: "playListMinimizeBtn"
                checkable: true
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: Units.u2px(42)
                background: TlControls.Icon {
                    name: playListMinimizeBtn.checked ? "Button-Pause-Background" : "Button-Play-Background"
                    sourceSize.height: Units.u2px(42)
                }
                foreground: TlControls.Label {
                    id: playListText
                    objectName: "playListText"
                    font.pixelSize: Units.u2px(15)
                    color: playListMinimizeBtn.checked ? colorPressed : colorDisabled
                    text: qsTr("PlayList:")
                }
                onCheckedChanged: playListPanel.qmlPlayListChecked(checked ? 1 : 0)
            }
        }
    }

    function changeText(newText) {
        playListText.text = newText
    }

    function setChecked(bChecked) {
        playListMinimizeBtn.checked = bChecked
    }
}
