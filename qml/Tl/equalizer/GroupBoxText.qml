// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "../Tc"

// A group's title on a trapezoid tab of the frame's colour: the text's width + 10 wide, its
// bottom edge inset by 5 at each side.
Item {
    id: tabItem
    property Item eq
    property string text: ""
    width: titleText.width + 10
    height: titleText.height

    Canvas {
        id: tab
        anchors.fill: parent
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.fillStyle = "#1F2D32"
            ctx.beginPath()
            ctx.moveTo(0, 0)
            ctx.lineTo(width, 0)
            ctx.lineTo(width - 5, height)
            ctx.lineTo(5, height)
            ctx.closePath()
            ctx.fill()
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
    }
    ItemText {
        id: titleText
        eq: tabItem.eq
        anchors.centerIn: parent
        text: tabItem.text
    }
}
