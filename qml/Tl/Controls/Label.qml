import QtQuick 2.4
import QtQuick.Controls 1.3 as QC
import QtGraphicalEffects 1.0
import "../Fonts"
import "../Units"

// The interface's text: 16 units in the interface font, coloured by state, with a shadow.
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

    layer.enabled: shadow
    layer.effect: DropShadow {
        color: "#80000000"
        horizontalOffset: Units.u2px(3)
        verticalOffset: Units.u2px(3)
        radius: Units.u2px(3)
        samples: 2 * radius
        transparentBorder: true
    }
}
