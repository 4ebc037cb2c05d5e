// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4

// A slider's groove: a black bar defS6 high with a top line, and a light bottom line while the
// slider is gathered.
Rectangle {
    property Item eq
    property bool gathered: false
    implicitHeight: eq.defS6
    color: "black"
    Rectangle { width: parent.width; height: 1; color: "#546670" }
    Rectangle {
        visible: gathered
        anchors.bottom: parent.bottom
        width: parent.width; height: 1; color: "#d0e4f0"
    }
}
