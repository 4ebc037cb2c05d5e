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
