// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4

// The button row at the bottom of the preset group, defS50 high: the preset buttons Create,
// Delete and Update, then the bypass switch, centred with spacing defS7.
Row {
    id: controls
    objectName: "eqControls"
    property Item eq
    property Item group

    anchors.bottom: parent.bottom
    anchors.horizontalCenter: parent.horizontalCenter
    height: eq.defS50
    spacing: eq.defS7

    PresetButtons {
        eq: controls.eq
        group: controls.group
        height: controls.height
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
