// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "../Tc"

// Create, Delete and Update: each reports its click to the dialog with the values it needs.
// Create sends every slider's [left, right]; Delete the first selected preset's name; Update,
// with a selected preset, the last applied preset's name and every slider's values.
Row {
    id: buttons
    property Item eq
    property Item group
    spacing: eq.defS7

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
            var name = buttons.group.selectedName()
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
            if (eq.params.disableQML || buttons.group.selectedName() === "")
                return
            var k = buttons.group.lastApplied
            if (k < 0 || k >= eq.presetsModel.count)
                return
            eq.scene.newValue("eq_button", "Update",
                              eq.sliderValuesText({ name: eq.presetsModel.get(k).name }))
        }
    }
}
