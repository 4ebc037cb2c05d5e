// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "../Controls" as TlControls
import "../Units"

// Shows the equalizer (the player answers the same click).
TlControls.Button {
    width: Units.u2px(75)
    height: Units.u2px(75)
    background: TlControls.Icon { name: "Button-Eq-Background" }
    foreground: TlControls.Icon { name: "Button-Eq-Icon" }
    onClicked: mainItem.uiElementUsed("Button_Eq", "clicked")
}
