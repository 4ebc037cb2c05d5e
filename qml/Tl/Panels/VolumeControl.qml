// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import QtQuick.Controls 1.3 as QC
import "../Controls" as TlControls
import "../Units"

// The main volume: a mute button and a slider that shows its value above the handle while held.
Row {
    id: volumeControl

    signal qmlMainVolumeChanged(real value)
    signal qmlMainVolumeMutted(int bValue)

    width: Units.u2px(230)
    height: Units.u2px(70)
    spacing: Units.u2px(4)

    TlControls.Button {
        id: muteButton
        objectName: "muteButton"
        width: Units.u2px(30)
        height: Units.u2px(30)
        anchors.verticalCenter: parent.verticalCenter
        checkable: true
        background: TlControls.Icon { name: muteButton.checked ? "Button-Mute-Icon-Off" : "Button-Mute-Icon-On" }
        onCheckedChanged: {
            mainItem.uiElementUsed("Button_Mute", checked)
            volumeControl.qmlMainVolumeMutted(checked ? 1 : 0)
        }
    }
    QC.Slider {
        id: volumeSlider
        objectName: "volumeSlider"
        property string tooltip: qsTr("Volume")
        TlControls.HoverTip { text: volumeSlider.tooltip }
        width: Units.u2px(190)
        anchors.verticalCenter: parent.verticalCenter
        minimumValue: mainItem.uiVolumeMinValue
        maximumValue: mainItem.uiVolumeMaxValue
        value: mainItem.uiVolumeValue
        stepSize: 1
        onValueChanged: {
            // The output plays a new volume at once, muted or not: a move of the user's (the
            // slider ahead of the stored volume) ends the mute, so the button does not show
            // "muted" over a song that sounds. The player's own writes of the volume keep it.
            if (muteButton.checked && value !== mainItem.uiVolumeValue)
                muteButton.checked = false
            mainItem.uiElementUsed("Slider_Volume", value)
            mainItem.uiVolumeValue = value
            volumeControl.qmlMainVolumeChanged(value)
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
