// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import QtQuick.Controls 1.3 as QC
import QtQuick.Controls.Styles 1.3
import QtQuick.Layouts 1.1
import "../Controls" as TlControls
import "../Icons"
import "../Units"

// Seek slider, loop, transport buttons, song name and play time, main volume.
Panel {
    id: playbackPanel

    collapsible: false
    contentItem.implicitHeight: Units.u2px(150)

    // Milliseconds as minutes and seconds; minutes count on past 59 (no hours).
    function formatTime(ms) {
        var total = Math.max(0, Math.floor(ms / 1000))
        var m = Math.floor(total / 60)
        var s = total % 60
        return (m < 10 ? "0" : "") + m + ":" + (s < 10 ? "0" : "") + s
    }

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
            Item {
                objectName: "seekBarCtrl"
                Layout.fillWidth: true
                height: Units.u2px(42)
                signal qmlSeekSliderChanged(int value)
                signal qmlSeekSliderPressed(bool bPresed)
                QC.Slider {
                    objectName: "seek_slider"
                    property string tooltip: qsTr("Position in the song: drag to go elsewhere")
                    TlControls.HoverTip { text: parent.tooltip }
                    anchors.fill: parent
                    minimumValue: 0
                    maximumValue: mainItem.uiPlayDuration
                    value: mainItem.uiPlayPosition
                    stepSize: 1
                    updateValueWhileDragging: true
                    onValueChanged: parent.qmlSeekSliderChanged(value)
                    onPressedChanged: parent.qmlSeekSliderPressed(pressed)
                    style: SliderStyle {
                        groove: Rectangle {
                            implicitHeight: Units.u2px(11)
                            radius: height / 2
                            gradient: Gradient {
                                GradientStop { position: 0.0; color: "#e0e0e0" }
                                GradientStop { position: 1.0; color: "#b0b0b0" }
                            }
                            Rectangle {
                                width: styleData.handlePosition
                                height: parent.height
                                radius: parent.radius
                                color: "#05adff"
                            }
                        }
                        handle: Image { source: Icons.baseUrl + "Slider-SeekBar-Handle-U.svg" }
                    }
                }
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
            Rectangle {
                objectName: "playbackInicatorCtrl"
                Layout.fillWidth: true
                height: Units.u2px(60)
                gradient: Gradient {
                    GradientStop { position: 0.0; color: "#1a1a1a" }
                    GradientStop { position: 1.0; color: "#000000" }
                }
                Image {
                    anchors.fill: parent
                    fillMode: Image.Tile
                    opacity: 0.3
                    source: Icons.baseUrl + "Background-PlaybackIndicator.svg"
                }
                Column {
                    anchors.centerIn: parent
                    width: parent.width
                    TlControls.Label {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        font.pixelSize: Units.u2px(16)
                        text: mainItem.uiSongName
                    }
                    TlControls.Label {
                        objectName: "playTimeText"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        color: "#a90404"
                        font.pixelSize: Units.u2px(24)
                        text: playbackPanel.formatTime(mainItem.uiPlayPositionR) + " / "
                              + playbackPanel.formatTime(mainItem.uiPlayDurationR)
                    }
                }
            }
            Item { width: Units.u2px(20) }
            Row {
                objectName: "mainVolumeCtrl"
                width: Units.u2px(230)
                height: Units.u2px(70)
                spacing: Units.u2px(4)
                signal qmlMainVolumeChanged(real value)
                signal qmlMainVolumeMutted(int bValue)
                TlControls.Button {
                    id: muteButton
                    width: Units.u2px(30)
                    height: Units.u2px(30)
                    anchors.verticalCenter: parent.verticalCenter
                    checkable: true
                    background: TlControls.Icon { name: muteButton.checked ? "Button-Mute-Icon-Off" : "Button-Mute-Icon-On" }
                    onCheckedChanged: {
                        mainItem.uiElementUsed("Button_Mute", checked)
                        parent.qmlMainVolumeMutted(checked ? 1 : 0)
                    }
                }
                QC.Slider {
                    id: volumeSlider
                    property string tooltip: qsTr("Volume")
                    TlControls.HoverTip { text: volumeSlider.tooltip }
                    width: Units.u2px(190)
                    anchors.verticalCenter: parent.verticalCenter
                    minimumValue: mainItem.uiVolumeMinValue
                    maximumValue: mainItem.uiVolumeMaxValue
                    value: mainItem.uiVolumeValue
                    stepSize: 1
                    onValueChanged: {
                        mainItem.uiElementUsed("Slider_Volume", value)
                        mainItem.uiVolumeValue = value
                        parent.qmlMainVolumeChanged(value)
                    }
                    TlControls.Label {
                        visible: volumeSlider.pressed
                        text: volumeSlider.value.toFixed(0) + "%"
                        y: -height
                        x: (volumeSlider.value - volumeSlider.minimumValue)
                           / Math.max(1, volumeSlider.maximumValue - volumeSlider.minimumValue) * volumeSlider.width
                    }
                }
            }
            Item { width: Units.u2px(20) }
        }
    }
}
