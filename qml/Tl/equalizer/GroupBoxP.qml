// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4

// The preset group's box: defS195 wide at the right side of the frame (margins defS9, defS13 at
// the top), titled "Presets" on its trapezoid tab.
GroupBox {
    title: "Presets"
    anchors.right: parent.right
    anchors.top: parent.top
    anchors.bottom: parent.bottom
    anchors.margins: eq.defS9
    anchors.topMargin: eq.defS13
    width: eq.defS195
}
