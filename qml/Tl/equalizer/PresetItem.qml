// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "../Tc"

// One row of the preset list. A click selects it, or deselects it when it was selected; either
// way the preset is applied.
Rectangle {
    id: row
    property Item eq
    property Item group
    property int presetIndex: 0
    property string presetName: ""
    property bool isSelected: false
    property bool isHidden: false

    visible: !isHidden
    height: isHidden ? 0 : text.implicitHeight + eq.defS4
    color: isSelected ? (mouse.containsMouse ? "#849dbd" : "#78b4e7") : (mouse.containsMouse ? "#90c8f6" : "#0C1214")
    border.color: isSelected ? "#b6c5d8" : (mouse.containsMouse ? "#98c8f1" : "#131820")

    ItemText {
        id: text
        eq: row.eq
        anchors.verticalCenter: parent.verticalCenter
        x: row.eq.defS4
        text: row.presetName
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.group.selectPreset(row.presetIndex, !row.isSelected)
    }
}
