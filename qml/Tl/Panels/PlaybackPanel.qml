import QtQuick 2.4
import "../Controls" as TlControls
import "../Units"

// Transport buttons, song name and play time.
Panel {
    id: playbackPanel

    collapsible: false
    contentItem.implicitHeight: Units.u2px(90)

    background: Rectangle {
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#283a42" }
            GradientStop { position: 1.0; color: "#080c0f" }
        }
    }

    Row {
        anchors.verticalCenter: parent.verticalCenter
        x: Units.u2px(25)
        spacing: Units.u2px(4)

        TlControls.Button {
            objectName: "buttonStop"
            width: Units.u2px(60)
            height: Units.u2px(60)
            background: TlControls.Icon { name: "Button-Stop-Background" }
            foreground: TlControls.Icon { name: "Button-Stop-Icon" }
            onClicked: mainItem.uiElementUsed("Button_Stop", "clicked")
        }
        TlControls.Button {
            objectName: "buttonPlay"
            readonly property bool playing: mainItem.uiPlayingState === "playing"
            width: Units.u2px(60)
            height: Units.u2px(60)
            background: TlControls.Icon {
                name: parent && parent.playing ? "Button-Pause-Background" : "Button-Play-Background"
            }
            foreground: TlControls.Icon {
                name: mainItem.uiPlayingState === "playing" ? "Button-Pause-Icon" : "Button-Play-Icon"
            }
            onClicked: mainItem.uiElementUsed(playing ? "Button_Pause" : "Button_Play", "clicked")
        }
    }

    Column {
        objectName: "playbackInicatorCtrl"
        anchors.centerIn: parent

        TlControls.Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: mainItem.uiSongName
        }
        TlControls.Label {
            anchors.horizontalCenter: parent.horizontalCenter
            color: "#a90404"
            font.pixelSize: Units.u2px(24)
            text: Qt.formatTime(new Date(0, 0, 0, 0, 0, 0, mainItem.uiPlayPositionR), "mm:ss")
                  + " / " + Qt.formatTime(new Date(0, 0, 0, 0, 0, 0, mainItem.uiPlayDurationR), "mm:ss")
        }
    }
}
