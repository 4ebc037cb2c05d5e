// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "../Tc"

// A two-state image switch; the owner toggles its state in onToggled.
ButtonItem {
    property bool checked: false
    property string iconOn: ""
    property string iconOff: ""
    signal toggled()
    icon: checked ? iconOn : iconOff
    onClicked: toggled()
}
