// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import QtQuick.Controls 1.3 as QC
import QtQuick.Controls.Styles 1.3
import "../Controls" as TlControls
import "../Icons"
import "../Units"

// The seek bar: a slider over the song's length. It reports every value change, whoever made it,
// and whether the user holds the handle.
Item {
    id: seekBar

    signal qmlSeekSliderChanged(int value)
    signal qmlSeekSliderPressed(bool bPresed)

    height: Units.u2px(42)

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
        onValueChanged: seekBar.qmlSeekSliderChanged(value)
        onPressedChanged: seekBar.qmlSeekSliderPressed(pressed)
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
