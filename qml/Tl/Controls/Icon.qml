// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.8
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

    // The shadow is the icon's own picture drawn again in translucent black, offset behind it:
    // one small shader shared by every icon, reading the icon's texture directly, so no icon
    // needs a layer of its own. A scene graph without shaders (the software backend) draws no
    // shader at all: there the icon goes without.
    readonly property bool effectsDrawn: GraphicsInfo.shaderType === GraphicsInfo.GLSL
    ShaderEffect {
        objectName: "iconShadow"
        visible: icon.shadow && icon.effectsDrawn && icon.status === Image.Ready
        z: -1
        x: Units.u2px(3)
        y: Units.u2px(3)
        width: icon.width
        height: icon.height
        property variant src: icon
        fragmentShader: "
            varying highp vec2 qt_TexCoord0;
            uniform sampler2D src;
            uniform lowp float qt_Opacity;
            void main() {
                gl_FragColor = vec4(0.0, 0.0, 0.0, 0.5 * texture2D(src, qt_TexCoord0).a * qt_Opacity);
            }"
    }
}
