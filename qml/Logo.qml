// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "Tl/Icons"
import "Tl/Units"

// The product logo at the right end of the menu bar, on a light background slanted on its
// left edge.
Item {
    id: logo

    readonly property bool mac: Qt.platform.os === "osx"

    height: Units.u2px(48)
    width: image.width + Units.u2px(22) + slant.width

    Canvas {
        id: slant
        width: Units.u2px(24)
        height: parent.height
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            ctx.fillStyle = "#d8dcdf"
            ctx.beginPath()
            ctx.moveTo(width, 0)
            ctx.lineTo(width, height)
            ctx.lineTo(0, height)
            ctx.closePath()
            ctx.fill()
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
    }
    Rectangle {
        anchors { left: slant.right; right: parent.right; top: parent.top; bottom: parent.bottom }
        color: "#d8dcdf"
    }
    Image {
        id: image
        source: Icons.baseUrl + "Logo.svg"
        sourceSize.height: Units.u2px(logo.mac ? 56 : 40)
        anchors.right: parent.right
        anchors.rightMargin: Units.u2px(22)
        anchors.top: parent.top
        anchors.topMargin: Units.u2px(logo.mac ? 4 : 10)
    }
}
