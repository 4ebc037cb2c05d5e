// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4

// An image button with "-D" (normal), "-H" (hovered) and "-P" (pressed) icons under
// qrc:/svg_EQ/. Reports a click when the mouse is released over it after a press on it.
Item {
    id: button
    property string icon: ""
    signal clicked()

    Image {
        anchors.fill: parent
        sourceSize.width: width
        sourceSize.height: height
        source: button.icon === "" ? "" : "qrc:/svg_EQ/" + button.icon
                                         + (mouse.pressed ? "-P" : mouse.containsMouse ? "-H" : "-D")
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
