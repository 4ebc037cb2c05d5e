// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import QtQuick.Controls 1.3 as QC
import QtQuick.Controls.Styles 1.3
import "../Controls" as TlControls
import "../Units"

// One level slider of the level group: its title above it, its value below it, the tick marks
// on the side away from the other slider.
Column {
    id: levelSlider

    property string title: ""
    property string tooltip: ""
    property color grooveColor: "white"
    property bool ticksOnLeft: false
    property real minimumLevel: 0
    property real maximumLevel: 100
    // The level shown; the slider follows it.
    property real level: 100

    // The user moved the slider.
    signal moved(int value)

    TlControls.Label { text: levelSlider.title; anchors.horizontalCenter: parent.horizontalCenter }
    QC.Slider {
        id: slider
        objectName: "levelSlider_" + levelSlider.title
        property string tooltip: levelSlider.tooltip
        TlControls.HoverTip { text: parent.tooltip }
        orientation: Qt.Vertical
        height: Units.u2px(90)
        minimumValue: levelSlider.minimumLevel
        maximumValue: levelSlider.maximumLevel
        value: levelSlider.level
        stepSize: 1
        tickmarksEnabled: true
        style: SliderStyle {
            groove: Rectangle { implicitHeight: Units.u2px(6); color: levelSlider.grooveColor }
            // A mark at every tenth of the range, beside the groove on the slider's chosen side,
            // level with the handle's centre at that value. The style lays a vertical slider out
            // as a horizontal one turned a quarter to the left, in an area of the slider's own
            // width and height: along its x the value grows over the slider's height, and y runs
            // across the slider's width from its left side.
            tickmarks: Repeater {
                model: 11
                Rectangle {
                    objectName: "levelTick"
                    readonly property real grooveHalf: Units.u2px(3)
                    color: "#777"
                    width: 1
                    height: Units.u2px(4)
                    x: styleData.handleWidth / 2 + index * (parent.height - styleData.handleWidth) / 10
                    y: levelSlider.ticksOnLeft ? parent.width / 2 - grooveHalf - Units.u2px(2) - height
                                               : parent.width / 2 + grooveHalf + Units.u2px(2)
                }
            }
        }
        // While the slider is built its value passes through the default range; it reports only
        // once complete, so the live preamp is never overwritten.
        property bool ready: false
        Component.onCompleted: {
            value = Qt.binding(function() { return levelSlider.level })
            ready = true
        }
        onValueChanged: {
            if (ready)
                levelSlider.moved(value)
        }
    }
    TlControls.Label { text: levelSlider.level.toFixed(0); anchors.horizontalCenter: parent.horizontalCenter }
}
