// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4

// The slider area at the left of the frame: the left (top) and right (bottom) rows of sliders,
// each with its channel text and dB scale, and the link switch at its bottom left. Linked, the
// top row takes the whole height and the right row is hidden; separate, each row takes half,
// the top one keeping defS12 free below it and the link switch sitting on its bottom edge.
Item {
    id: area
    objectName: "eqSliderArea"
    property Item eq
    readonly property bool separate: eq.separate

    anchors.left: parent.left
    anchors.top: parent.top
    anchors.bottom: parent.bottom
    anchors.margins: eq.defS9
    width: parent.width - eq.defS195 - 3 * eq.defS9

    SliderRows {
        id: topRow
        eq: area.eq
        channel: "L"
        anchors.top: parent.top
        width: parent.width
        height: area.separate ? parent.height / 2 - eq.defS12 : parent.height
    }
    SliderRows {
        id: bottomRow
        eq: area.eq
        channel: "R"
        visible: area.separate
        anchors.top: topRow.bottom
        anchors.topMargin: eq.defS12
        width: parent.width
        height: parent.height / 2 - eq.defS12
    }
    Switcher {
        id: linkSwitch
        objectName: "eqLinkSwitch"
        visible: !eq.band9
        anchors.left: parent.left
        y: area.separate ? topRow.height - 6 : parent.height - height
        width: eq.defS25
        height: eq.defS24
        iconOn: "unlock"
        iconOff: "lock"
        checked: eq.params.equalizer_preamp
        onToggled: {
            if (eq.params.disableQML)
                return
            eq.params.equalizer_preamp = !eq.params.equalizer_preamp
            eq.scene.elementClicked(eq.params.equalizer_preamp ? "eq_switcher_preamp_on" : "eq_switcher_preamp_off")
        }
    }
}
