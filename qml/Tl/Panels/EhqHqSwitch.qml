// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import QtQuick.Controls 1.3 as QC
import "../Controls" as TlControls
import "../Units"

// The time-stretch quality: two exclusive buttons, HQ and EHQ.
Column {
    id: ehqHq

    signal qmlEhqHqChanged()

    // Shows HQ or EHQ without sending anything (the player's undo and redo).
    function switchHq(bEHq) {
        mainItem.uiHqChecked = !bEHq
        mainItem.uiEhqChecked = bEHq
        hqButton.checked = !bEHq
        ehqButton.checked = bEHq
    }
    // The user clicked one of the two buttons. One of the two is always on: a click on the one
    // that is on leaves it on and sends nothing. Only a click reports a change; the buttons'
    // checked state also follows the player (switchHq), and that is never reported back.
    function picked(bEHq) {
        if (mainItem.uiEhqChecked === bEHq && mainItem.uiHqChecked === !bEHq) {
            switchHq(bEHq) // already in use: keep showing it, report nothing
            return
        }
        switchHq(bEHq)
        mainItem.uiElementUsed(bEHq ? "Button_Ehq" : "Button_Hq", true)
        mainItem.uiElementUsed(bEHq ? "Button_Hq" : "Button_Ehq", false)
        qmlEhqHqChanged()
    }

    width: Units.u2px(46)
    height: Units.u2px(98)
    spacing: Units.u2px(4)

    QC.ExclusiveGroup { id: qualityGroup }
    TlControls.Button {
        id: hqButton
        width: parent.width
        height: Units.u2px(45)
        checkable: true
        checked: mainItem.uiHqChecked
        exclusiveGroup: qualityGroup
        foreground: TlControls.Label { text: "HQ"; color: hqButton.checked ? "#05adff" : "#999999" }
        onClicked: ehqHq.picked(false)
    }
    TlControls.Button {
        id: ehqButton
        width: parent.width
        height: Units.u2px(45)
        checkable: true
        checked: mainItem.uiEhqChecked
        exclusiveGroup: qualityGroup
        foreground: TlControls.Label { text: "EHQ"; color: ehqButton.checked ? "#05adff" : "#999999" }
        onClicked: ehqHq.picked(true)
    }
}
