// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "../Controls" as TlControls
import "../Units"

// The base of every panel of the main view: a content item whose children are the panel's
// children, and a collapse button at the top left that hides the content.
Item {
    id: panel

    property bool collapsible: true
    readonly property bool collapsed: collapsible && !collapseButton.checked
    readonly property real minimumHeight: collapseButton.height + Units.u2px(2)
    readonly property real minimumWidth: content.minimumWidth
    default property alias data: content.data
    readonly property alias contentItem: content
    property Item background: Rectangle {
        color: "transparent"
    }

    implicitWidth: content.implicitWidth
    implicitHeight: collapsed ? minimumHeight : content.implicitHeight
    clip: true

    onBackgroundChanged: placeBackground()
    Component.onCompleted: placeBackground()
    function placeBackground() {
        if (background) {
            background.parent = backgroundHolder
            background.anchors.fill = backgroundHolder
        }
    }

    Item {
        id: backgroundHolder
        anchors.fill: content
        z: -1
    }

    ContentItem {
        id: content
        width: panel.width
        height: implicitHeight
        visible: !panel.collapsed
    }

    TlControls.Button {
        id: collapseButton
        objectName: "collapseButton"
        checkable: true
        checked: true
        visible: panel.collapsible
        height: Units.u2px(15)
        width: height
        x: width / 2
        y: 0
        z: 1
        background: TlControls.Icon {
            name: collapseButton.checked ? "Button-Collapse" : "Button-Uncollapse"
        }
    }
}
