// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4

// The preset group's frame with its title on a trapezoid tab.
Rectangle {
    id: box
    property Item eq
    property string title: ""
    color: "#0C1214"
    border.color: "#616161"
    border.width: eq.defS1
    radius: eq.defS5

    Canvas {
        id: tab
        x: eq.defS9
        y: -eq.defS9
        width: titleText.width + 10
        height: titleText.height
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
    }
    ItemText {
        id: titleText
        eq: box.eq
        anchors.centerIn: tab
        text: box.title
    }
}
