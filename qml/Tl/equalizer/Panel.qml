// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4

// The outer frame of the equalizer layer, filling it within defS9 (defS13 at the top), with the
// "Preamp" title at its top left and the "Equalizer" title centred over `titleCentre` (the
// slider area), both raised by defS7 to sit on the border. The slider area and the preset group
// are its children.
Rectangle {
    id: frame
    objectName: "eqPanel"
    property Item eq
    property Item titleCentre: null

    anchors.fill: parent
    anchors.margins: eq.defS9
    anchors.topMargin: eq.defS13
    color: "#1F2D32"
    border.color: "#616161"
    border.width: eq.defS1
    radius: eq.defS5

    Image {
        objectName: "eqPreampTitle"
        visible: !eq.band9
        source: "qrc:/svg_EQ/preampLabel"
        anchors.left: parent.left
        anchors.leftMargin: eq.defS7
        y: -eq.defS7
        scale: eq.defScale
    }
    Image {
        objectName: "eqEqualizerTitle"
        source: "qrc:/svg_EQ/equalizerLabel"
        anchors.horizontalCenter: frame.titleCentre ? frame.titleCentre.horizontalCenter : parent.horizontalCenter
        y: -eq.defS7
        scale: eq.defScale
    }
}
