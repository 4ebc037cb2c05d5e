// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.8
import QtGraphicalEffects 1.0
import "../Icons"
import "../Units"

// An image from the icons folder in four states: name + "-U.svg" (normal), "-X.svg"
// (disabled), "-D.svg" (pressed), "-F.svg" (hovered).
Image {
    id: icon

    property string name
    property url sourceNormal
    property url sourceDisabled: sourceNormal
    property url sourcePressed: sourceNormal
    property url sourceHovered: sourceNormal
    property bool shadow: false

    source: sourceNormal

    onNameChanged: {
        sourceNormal = Icons.baseUrl + name + "-U.svg"
        sourceDisabled = Icons.baseUrl + name + "-X.svg"
        sourcePressed = Icons.baseUrl + name + "-D.svg"
        sourceHovered = Icons.baseUrl + name + "-F.svg"
    }

    states: [
        State { name: "disabled"; PropertyChanges { target: icon; source: icon.sourceDisabled } },
        State { name: "hovered"; PropertyChanges { target: icon; source: icon.sourceHovered } },
        State { name: "pressed"; PropertyChanges { target: icon; source: icon.sourcePressed } }
    ]

    // The shadow is a shader effect: a scene graph without shaders (the software backend)
    // would draw neither it nor the icon it holds, so there the icon goes without.
    readonly property bool effectsDrawn: GraphicsInfo.shaderType === GraphicsInfo.GLSL
                                         || GraphicsInfo.shaderType === GraphicsInfo.RhiShader
    layer.enabled: shadow && effectsDrawn
    layer.effect: DropShadow {
        color: "#80000000"
        horizontalOffset: Units.u2px(3)
        verticalOffset: Units.u2px(3)
        radius: Units.u2px(3)
        samples: 2 * radius
        transparentBorder: true
    }
}
