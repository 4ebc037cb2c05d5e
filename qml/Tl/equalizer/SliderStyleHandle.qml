// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4

// A slider's handle: the icon named by `icon` ("volume", "volume-G", "volume-R", "volume-B"),
// its "-H" picture while pressed and "-D" otherwise, defS18 wide.
Image {
    objectName: "eqHandle"
    property Item eq
    property string icon: "volume"
    property bool pressed: false
    width: eq.defS18
    height: eq.defS18 * 10 / 18
    source: "qrc:/svg_EQ/" + icon + (pressed ? "-H" : "-D")
    sourceSize.width: width
    sourceSize.height: height
}
