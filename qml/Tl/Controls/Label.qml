// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.8
import QtQuick.Controls 1.3 as QC
import QtGraphicalEffects 1.0
import "../Fonts"
import "../Units"

// The interface's text: 16 units in the interface font, coloured by state, with a shadow.
// The soft shadow is a shader effect; a scene graph without shaders (the software backend)
// would draw neither the effect nor the text it holds, so there the shadow is a plain copy
// of the text, offset behind it.
QC.Label {
    id: label

    property color colorNormal: "#ffffff"
    property color colorDisabled: "#999999"
    property color colorPressed: "#05adff"
    property color colorHovered: "#06D0FF"
    property bool shadow: true

    // True when the window's scene graph runs shader effects.
    readonly property bool effectsDrawn: GraphicsInfo.shaderType === GraphicsInfo.GLSL
                                         || GraphicsInfo.shaderType === GraphicsInfo.RhiShader

    color: colorNormal
    font.family: Fonts.name
    font.pixelSize: Units.u2px(16)
    smooth: true

    states: [
        State { name: "disabled"; PropertyChanges { target: label; color: label.colorDisabled } },
        State { name: "hovered"; PropertyChanges { target: label; color: label.colorHovered } },
        State { name: "pressed"; PropertyChanges { target: label; color: label.colorPressed } }
    ]

    layer.enabled: shadow && effectsDrawn
    layer.effect: DropShadow {
        color: "#80000000"
        horizontalOffset: Units.u2px(3)
        verticalOffset: Units.u2px(3)
        radius: Units.u2px(3)
        samples: 2 * radius
        transparentBorder: true
    }

    Text {
        objectName: "labelPlainShadow"
        visible: label.shadow && !label.effectsDrawn && label.text !== ""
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
