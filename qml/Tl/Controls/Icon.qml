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

    // The shadow is the icon's own picture in translucent black (the "iconshadow" image provider
    // draws it once per picture and size), offset behind the icon: a plain image, so every scene
    // graph (the software renderer too) draws it the same way.
    Image {
        objectName: "iconShadow"
        visible: icon.shadow && icon.status === Image.Ready && status === Image.Ready
        z: -1
        x: Units.u2px(3)
        y: Units.u2px(3)
        width: icon.width
        height: icon.height
        sourceSize: icon.sourceSize
        smooth: icon.smooth
        mipmap: icon.mipmap
        source: icon.shadow && icon.source.toString() !== "" ? "image://iconshadow/" + icon.source : ""
    }
}
