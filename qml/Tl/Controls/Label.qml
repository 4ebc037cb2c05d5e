// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.8
import QtQuick.Controls 1.3 as QC
import "../Fonts"
import "../Units"

// The interface's text: 16 units in the interface font, coloured by state, with a shadow.
// The shadow is a plain copy of the text, offset behind it, on every scene graph: a shader
// effect per label would cost each label its own layer (an offscreen buffer and a blur pass,
// redone whenever the text changes) and the window its start-up time.
QC.Label {
    id: label

    property color colorNormal: "#ffffff"
    property color colorDisabled: "#999999"
    property color colorPressed: "#05adff"
    property color colorHovered: "#06D0FF"
    property bool shadow: true

    color: colorNormal
    font.family: Fonts.name
    font.pixelSize: Units.u2px(16)
    smooth: true

    states: [
        State { name: "disabled"; PropertyChanges { target: label; color: label.colorDisabled } },
        State { name: "hovered"; PropertyChanges { target: label; color: label.colorHovered } },
        State { name: "pressed"; PropertyChanges { target: label; color: label.colorPressed } }
    ]

    Text {
        objectName: "labelPlainShadow"
        visible: label.shadow && label.text !== ""
        z: -1
        x: Units.u2px(2)
        y: Units.u2px(2)
        width: label.width
        height: label.height
        color: "#80000000"
        text: label.text
        textFormat: label.textFormat
        font: label.font
        elide: label.elide
        wrapMode: label.wrapMode
        maximumLineCount: label.maximumLineCount
        lineHeight: label.lineHeight
        lineHeightMode: label.lineHeightMode
        horizontalAlignment: label.horizontalAlignment
        verticalAlignment: label.verticalAlignment
        renderType: label.renderType
    }
}
