// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "../Tc"

// The preset group's frame with its title on a trapezoid tab.
Rectangle {
    id: box
    property Item eq
    property string title: ""
    color: "#0C1214"
    border.color: "#616161"
    border.width: eq.defS1
    radius: eq.defS5

    GroupBoxText {
        x: eq.defS9
        y: -eq.defS9
        eq: box.eq
        text: box.title
    }
}
