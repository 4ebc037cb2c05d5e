// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "../Tc"

// Create, Delete, Update and the bypass switch.
Row {
    id: buttons
    property Item eq
    spacing: eq.defS7

    function selectedName() {
        for (var i = 0; i < eq.presetsModel.count; ++i) {
            if (eq.presetsModel.get(i).selected)
                return eq.presetsModel.get(i).name
        }
        return ""
    }

    ButtonItem {
        objectName: "eqButtonCreate"
        width: eq.defS45; height: eq.defS45
        anchors.verticalCenter: parent.verticalCenter
        icon: "buttonCreate"
        onClicked: {
            if (!eq.params.disableQML)
                eq.scene.newValue("eq_button", "Create", eq.sliderValuesText())
        }
    }
    ButtonItem {
        objectName: "eqButtonDelete"
        width: eq.defS45; height: eq.defS45
        anchors.verticalCenter: parent.verticalCenter
        icon: "buttonDelete"
        onClicked: {
            var name = buttons.selectedName()
            if (name !== "" && !eq.params.disableQML)
                eq.scene.newValue("eq_button", "Delete", JSON.stringify({ name: name }))
        }
    }
    ButtonItem {
        objectName: "eqButtonUpdate"
        width: eq.defS45; height: eq.defS45
        anchors.verticalCenter: parent.verticalCenter
        icon: "buttonUpdate"
        onClicked: {
            if (eq.params.disableQML || buttons.selectedName() === "")
                return
            var k = eq.lastApplied
            if (k < 0 || k >= eq.presetsModel.count)
                return
            eq.scene.newValue("eq_button", "Update",
                                 eq.sliderValuesText({ name: eq.presetsModel.get(k).name }))
        }
    }
    Switcher {
        objectName: "eqBypassSwitch"
        width: eq.defS45; height: eq.defS45
        anchors.verticalCenter: parent.verticalCenter
        iconOn: "bypass-on"
        iconOff: "bypass-off"
        checked: eq.params.equalizer_bypass
        onToggled: {
            if (eq.params.disableQML)
                return
            eq.params.equalizer_bypass = !eq.params.equalizer_bypass
            eq.scene.elementClicked(eq.params.equalizer_bypass ? "eq_switcher_bypass_on"
                                                                     : "eq_switcher_bypass_off")
        }
    }
}
