// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import QtQuick.Controls.Private 1.0 as QCP

// The tooltip of a control that has none of its own (a slider): declared inside the control,
// it covers it and watches the pointer without taking a press. Once the pointer has rested on
// the control for a second, the text shows below it, the way the buttons show theirs; it goes
// when the pointer leaves or the control is pressed.
Item {
    id: hoverTip

    property Item control: parent
    property string text: ""

    anchors.fill: parent

    readonly property bool resting: text.length > 0 && area.containsMouse && !(control && control.pressed)

    onRestingChanged: if (!resting) QCP.Tooltip.hideText()

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }

    Timer {
        interval: 1000
        running: hoverTip.resting
        onTriggered: QCP.Tooltip.showText(hoverTip.control,
                                          Qt.point(hoverTip.control.width / 2, hoverTip.control.height), hoverTip.text)
    }
}
