// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4

// One row of sliders for a channel ("L" top, "R" bottom): the channel text, the scale column
// and the sliders of the slider model side by side.
Item {
    id: row
    property Item eq
    property string channel: "L"
    readonly property bool band9: eq.band9

    ItemText {
        id: channelText
        objectName: "eqChannelText_" + channel
        eq: row.eq
        sizeFactor: 0.8
        visible: !band9
        x: -eq.defS5
        anchors.verticalCenter: parent.verticalCenter
        text: channel + (eq.scene && eq.scene.isOSX ? "\n" : "\r\n") + "(db)"
    }
    Column {
        id: scale
        objectName: "eqScale_" + channel
        anchors.left: band9 ? parent.left : channelText.right
        anchors.leftMargin: band9 ? 0 : eq.defS4
        anchors.top: parent.top
        // As wide as its widest number: the channel text keeps to its left, the sliders to its right.
        width: Math.max(band9 ? eq.defS12 : eq.defS28 - eq.defS4, scaleWidth.width)
        spacing: 0
        Repeater {
            model: ["30", "0", "-30", "-60"]
            ItemText {
                objectName: "eqScaleLabel"
                eq: row.eq
                sizeFactor: 0.7
                width: scale.width
                height: row.height / (channel === "L" ? 4.05 : 4)
                horizontalAlignment: Text.AlignRight
                text: modelData
            }
        }
    }
    ItemText {
        id: scaleWidth
        visible: false
        eq: row.eq
        sizeFactor: 0.7
        text: "-60"
    }
    // The sliders start right of the scale column and share what room is left: a band is
    // defS23 wide at most, narrower when the window's width asks for it, never wider than its row.
    readonly property real slidersLeft: band9 ? 0 : scale.x + scale.width + eq.defS4
    readonly property real preampWidth: band9 ? eq.defS23 + eq.defS20 : eq.defS25
    readonly property int bandCount: Math.max(1, eq.slidersModel.count - 1)
    readonly property real bandWidth: band9 ? eq.defS23 + eq.defS20
                                            : Math.max(eq.defS18, Math.min(eq.defS23,
                                                  Math.floor((width - slidersLeft - preampWidth) / bandCount)))
    Row {
        id: sliders
        objectName: "eqSliders_" + channel
        anchors.left: parent.left
        anchors.leftMargin: row.slidersLeft
        anchors.verticalCenter: parent.verticalCenter
        height: parent.height
        Repeater {
            model: eq.slidersModel
            SliderItem {
                eq: row.eq
                channel: row.channel
                sliderIndex: index
                sliderName: name
                modelValue: channel === "L" ? L : R
                isBand: isDef
                visible: !row.band9 || index < 10
                width: isDef ? row.bandWidth : row.preampWidth
                height: sliders.height
                showLabel: channel === "L" && isDef
            }
        }
    }
}
