// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import QtQuick.Layouts 1.1
import "../Controls" as TlControls
import "../Units"

// Seek slider, loop, transport buttons, song name and play time, main volume.
Panel {
    id: playbackPanel

    collapsible: false
    contentItem.implicitHeight: Units.u2px(150)

    background: Rectangle {
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#283a42" }
            GradientStop { position: 1.0; color: "#080c0f" }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Units.u2px(4)

        RowLayout {
            Layout.fillWidth: true
            Item { width: Units.u2px(25) }
            SeekBarControl {
                objectName: "seekBarCtrl"
                Layout.fillWidth: true
            }
            Item { width: Units.u2px(20) }
            TlControls.Button {
                id: loopButton
                objectName: "playLoopButton"
                width: Units.u2px(28)
                height: Units.u2px(28)
                checkable: true
                signal qmlOnPlayLoopChecked(int bValue)
                background: TlControls.Icon { name: loopButton.checked ? "Button-Loop-Icon-On" : "Button-Loop-Icon-Off" }
                onCheckedChanged: {
                    mainItem.uiElementUsed("Button_Loop", checked)
                    qmlOnPlayLoopChecked(checked ? 1 : 0)
                }
            }
            Item { width: Units.u2px(20) }
        }

        TlControls.Separator {
            orientation: Qt.Horizontal
            Layout.fillWidth: true
            Layout.preferredHeight: Units.u2px(2)
        }

        RowLayout {
            Layout.fillWidth: true
            Item { width: Units.u2px(25) }
            Row {
                id: transport
                readonly property real buttonWidth: Units.u2px(105)
                readonly property real buttonHeight: Units.u2px(84)
                spacing: Units.u2px(3)
                TlControls.Button {
                    objectName: "buttonStop"
                    width: transport.buttonWidth
                    height: transport.buttonHeight
                    background: TlControls.Icon { name: "Button-Stop-Background"; shadow: true }
                    foreground: TlControls.Icon { name: "Button-Stop-Icon" }
                    onClicked: mainItem.uiElementUsed("Button_Stop", "clicked")
                }
                TlControls.Separator { height: transport.buttonHeight }
                TlControls.Button {
                    objectName: "buttonFastRewind"
                    width: transport.buttonWidth
                    height: transport.buttonHeight
                    background: TlControls.Icon { name: "Button-FastRewind-Background"; shadow: true }
                    foreground: TlControls.Icon { name: "Button-FastRewind-Icon" }
                    onPressedChanged: mainItem.uiElementUsed("Button_FastRewind", pressed)
                }
                TlControls.Separator { height: transport.buttonHeight }
                TlControls.Button {
                    id: playButton
                    objectName: "buttonPlay"
                    readonly property bool playing: mainItem.uiPlayingState === "playing"
                    width: transport.buttonWidth
                    height: transport.buttonHeight
                    background: TlControls.Icon {
                        name: playButton.playing ? "Button-Pause-Background" : "Button-Play-Background"
                        shadow: true
                    }
                    foreground: TlControls.Icon { name: playButton.playing ? "Button-Pause-Icon" : "Button-Play-Icon" }
                    onClicked: mainItem.uiElementUsed(playing ? "Button_Pause" : "Button_Play", "clicked")
                }
                TlControls.Separator { height: transport.buttonHeight }
                TlControls.Button {
                    objectName: "buttonFastForward"
                    width: transport.buttonWidth
                    height: transport.buttonHeight
                    background: TlControls.Icon { name: "Button-FastForward-Background"; shadow: true }
                    foreground: TlControls.Icon { name: "Button-FastForward-Icon" }
                    onPressedChanged: mainItem.uiElementUsed("Button_FastForward", pressed)
                }
            }
            Item { width: Units.u2px(20) }
            PlaybackIndicator {
                objectName: "playbackInicatorCtrl"
                Layout.fillWidth: true
            }
            Item { width: Units.u2px(20) }
            VolumeControl {
                objectName: "mainVolumeCtrl"
            }
            Item { width: Units.u2px(20) }
        }
    }
}
