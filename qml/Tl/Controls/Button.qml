// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import QtQuick.Controls 1.3 as QC
import QtQuick.Controls.Styles 1.3

// A button drawn by the items its user supplies: background fills the button, foreground is
// centred in it. Both follow the button's state ("disabled", "hovered", "pressed").
QC.Button {
    id: control

    property Item background: null
    property Item foreground: null
    property alias ma: mouseArea

    // Sent with 1 on every press; the press still reaches the button.
    signal mousePressed(int presed)

    // The artwork's name (the foreground's, else the background's): a button drawn by an icon
    // alone says what it does in its tooltip unless its user gives one.
    readonly property string iconName: foreground && foreground.name ? foreground.name
                                       : background && background.name ? background.name : ""
    tooltip: text === "" ? tooltipFor(iconName) : ""

    function tooltipFor(icon) {
        switch (icon) {
        case "Button-Play-Icon": return qsTr("Play")
        case "Button-Pause-Icon": return qsTr("Pause")
        case "Button-Stop-Icon": return qsTr("Stop")
        case "Button-FastRewind-Icon": return qsTr("Rewind (hold)")
        case "Button-FastForward-Icon": return qsTr("Fast forward (hold)")
        case "Button-Eq-Icon": return qsTr("Equalizer")
        case "Button-ResetLevel": return qsTr("Reset the left and right levels")
        case "Button-ResetPitchTempo": return qsTr("Reset to the song's own value")
        case "Button-Loop-Icon-On": return qsTr("Loop is on: click to play once")
        case "Button-Loop-Icon-Off": return qsTr("Loop the song")
        case "Button-Mute-Icon-On": return qsTr("Mute")
        case "Button-Mute-Icon-Off": return qsTr("Sound is muted: click to hear it")
        case "Button-Collapse": return qsTr("Collapse this panel")
        case "Button-Uncollapse": return qsTr("Expand this panel")
        case "sshift_lock": return qsTr("The audio shift is locked: click to unlock")
        case "sshift_unlock": return qsTr("The audio shift is unlocked: click to lock")
        }
        return ""
    }

    states: [
        State { name: "disabled"; when: !control.enabled },
        State { name: "hovered"; when: control.enabled && !control.pressed && control.hovered },
        State { name: "pressed"; when: control.enabled && control.pressed }
    ]

    onStateChanged: {
        if (background)
            background.state = state
        if (foreground)
            foreground.state = state
    }

    style: ButtonStyle {
        background: Item {
            id: backgroundHolder
            implicitWidth: control.background ? control.background.implicitWidth : 0
            implicitHeight: control.background ? control.background.implicitHeight : 0
            Component.onCompleted: {
                if (control.background) {
                    control.background.parent = backgroundHolder
                    control.background.anchors.fill = backgroundHolder
                }
            }
        }
        label: Item {
            id: foregroundHolder
            implicitWidth: control.foreground ? control.foreground.implicitWidth : 0
            implicitHeight: control.foreground ? control.foreground.implicitHeight : 0
            Component.onCompleted: {
                if (control.foreground) {
                    control.foreground.parent = foregroundHolder
                    control.foreground.anchors.alignWhenCentered = false
                    control.foreground.anchors.centerIn = foregroundHolder
                }
            }
        }
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        onPressed: {
            control.mousePressed(1)
            mouse.accepted = false
        }
    }
}
