// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "../Units"

// A two-line separator: vertical (2 units wide, as tall as its parent) or horizontal
// (2 units tall, as wide as its parent).
Item {
    id: separator

    property int orientation: Qt.Vertical
    property alias line1: first
    property alias line2: second

    readonly property bool vertical: orientation !== Qt.Horizontal

    width: vertical ? Units.u2px(2) : (parent ? parent.width : 0)
    height: vertical ? (parent ? parent.height : 0) : Units.u2px(2)

    function checkOrientation() {
        if (orientation !== Qt.Vertical && orientation !== Qt.Horizontal)
            console.log("[" + separator + "] Wrong orientation property value. Only Qt.Vertical or Qt.Horizontal are supported.")
    }
    onOrientationChanged: checkOrientation()
    Component.onCompleted: checkOrientation()

    Rectangle {
        id: first
        color: "#000000"
        x: 0
        y: 0
        width: separator.vertical ? separator.width / 2 : separator.width
        height: separator.vertical ? separator.height : separator.height / 2
    }
    Rectangle {
        id: second
        color: "#ffffff"
        x: separator.vertical ? separator.width / 2 : 0
        y: separator.vertical ? 0 : separator.height / 2
        width: separator.vertical ? separator.width / 2 : separator.width
        height: separator.vertical ? separator.height : separator.height / 2
    }
}
