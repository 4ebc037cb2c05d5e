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
        eq: row.eq
        sizeFactor: 0.8
        visible: !band9
        x: -eq.defS5
        anchors.verticalCenter: parent.verticalCenter
        text: channel + (eq.scene && eq.scene.isOSX ? "\n" : "\r\n") + "(db)"
    }
    Column {
        id: scale
        anchors.left: band9 ? parent.left : channelText.right
        anchors.top: parent.top
        width: band9 ? eq.defS12 : eq.defS28
        spacing: 0
        Repeater {
            model: ["30", "0", "-30", "-60"]
            ItemText {
                eq: row.eq
                sizeFactor: 0.7
                width: scale.width
                height: row.height / (channel === "L" ? 4.05 : 4)
                // Left-aligned: the column shares its room with the preamp slider's handle.
                horizontalAlignment: Text.AlignLeft
                text: modelData
            }
        }
    }
    Row {
        id: sliders
        anchors.left: parent.left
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
                width: (isDef ? eq.defS23 : eq.defS50) + (row.band9 ? eq.defS20 : 0)
                height: sliders.height
                showLabel: channel === "L" && isDef
            }
        }
    }
}
