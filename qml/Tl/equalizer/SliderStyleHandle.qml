// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4

// A slider's handle: the icon named by `icon` ("volume", "volume-G", "volume-R", "volume-B"),
// its "-H" picture while pressed and "-D" otherwise, defS18 long along the track.
// The item around the icon is square: a vertical slider draws its handle turned a quarter, so
// the icon's length runs along the track, but it reads the mouse with the item's height as that
// length. Both being defS18, a press lands on the value drawn under it (a plain click on the
// handle leaves the value as it is).
Item {
    property Item eq
    property string icon: "volume"
    property bool pressed: false
    width: eq.defS18
    height: eq.defS18
    Image {
        objectName: "eqHandle"
        anchors.centerIn: parent
        width: eq.defS18
        height: eq.defS18 * 10 / 18
        source: "qrc:/svg_EQ/" + icon + (pressed ? "-H" : "-D")
        sourceSize.width: width
        sourceSize.height: height
    }
}
