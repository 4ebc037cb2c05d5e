// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
// The panel's own Text, named apart from QtQuick's.
import "." as Eq

// One row of sliders for a channel ("L" top, "R" bottom): the channel text, the scale column
// and the sliders of the slider model side by side.
Item {
    id: row
    property Item eq
    property string channel: "L"
    readonly property bool band9: eq.band9

    Eq.Text {
        id: channelText
        objectName: "eqChannelText_" + channel
        eq: row.eq
        kind: "channel"
        visible: !band9
        x: -eq.defS5
        anchors.verticalCenter: parent.verticalCenter
        text: channel + (eq.scene && eq.scene.isOSX ? "\n" : "\r\n") + "(db)"
    }
    // The dB scale right of the channel text (at the row's left edge in the nine-band layout).
    SliderMarks {
        id: scaleColumn
        eq: row.eq
        channel: row.channel
        row: row
        anchors.left: band9 ? parent.left : channelText.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
    }
    // The height in the row at which a handle's centre sits for a value: every slider of the
    // row has the same track, so the first one's tells.
    function valueY(v) {
        var first = sliderRepeater.count > 0 ? sliderRepeater.itemAt(0) : null
        return first ? sliders.y + first.y + first.valueY(v) : 0
    }
    // The sliders start right of the scale column and share what room is left: a band is
    // defS23 wide at most, narrower when the window's width asks for it, never wider than its row.
    readonly property real slidersLeft: band9 ? 0 : scaleColumn.x + scaleColumn.width + eq.defS4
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
            id: sliderRepeater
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
                labelRoom: channel === "L"
            }
        }
    }
}
