// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "../Controls" as TlControls
import "../Units"

// Formant preservation: the label "FP" above a button reading ON or OFF.
Column {
    id: fpSwitch

    signal qmlFPChanged()

    // Shows the player's state without sending anything.
    function switchFP(bFp) {
        mainItem.uiFpChecked = bFp
        fpButton.checked = bFp
    }

    width: Units.u2px(46)
    height: Units.u2px(98)

    TlControls.Label { text: "FP"; anchors.horizontalCenter: parent.horizontalCenter }
    TlControls.Button {
        id: fpButton
        width: parent.width
        height: Units.u2px(45)
        checkable: true
        checked: mainItem.uiFpChecked
        foreground: TlControls.Label { text: fpButton.checked ? "ON" : "OFF"; color: fpButton.checked ? "#05adff" : "#999999" }
        // Only a click reports a change: switchFP shows the player's state silently.
        onClicked: {
            mainItem.uiFpChecked = checked
            mainItem.uiElementUsed("Button_Fp", checked)
            fpSwitch.qmlFPChanged()
        }
    }
}
