// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import QtQuick.Controls 1.2
import QtQuick.Controls.Styles 1.2

// The preset list. Hidden presets take no room but keep their keys.
Rectangle {
    id: list
    property Item eq
    property Item group   // the preset group, which applies a clicked preset
    color: "#0C1214"
    border.color: "silver"

    ScrollView {
        anchors.fill: parent
        anchors.margins: 1
        horizontalScrollBarPolicy: Qt.ScrollBarAlwaysOff
        verticalScrollBarPolicy: Qt.ScrollBarAlwaysOn
        style: ScrollViewStyle {
            scrollBarBackground: Rectangle { implicitWidth: 15; color: "#1F2D32" }
            handle: Rectangle { implicitWidth: 15; color: "#546670"; radius: 3 }
            incrementControl: Item {}
            decrementControl: Item {}
        }
        ListView {
            id: view
            objectName: "presetListView"
            model: eq.presetsModel
            delegate: PresetItem {
                eq: list.eq
                group: list.group
                width: view.width
                presetIndex: index
                presetName: name
                isSelected: selected
                isHidden: hidden
            }
        }
    }
}
