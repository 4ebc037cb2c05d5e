// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
// The panel's own Text, named apart from QtQuick's.
import "." as Eq

// The dB scale of a slider row: "30", "0", "-30", "-60", right-aligned in a column defS28 wide
// (defS12 in the nine-band layout) so that they end next to the sliders, spaced by the row's
// height / 4.05 in the top row and / 4 in the bottom row.
Column {
    id: marks
    property Item eq
    property string channel: "L"
    property real rowHeight: 0
    objectName: "eqScale_" + channel
    width: eq.band9 ? eq.defS12 : eq.defS28
    spacing: 0
    Repeater {
        model: ["30", "0", "-30", "-60"]
        Eq.Text {
            objectName: "eqScaleLabel"
            eq: marks.eq
            kind: "scale"
            width: marks.width
            height: marks.rowHeight / (marks.channel === "L" ? 4.05 : 4)
            text: modelData
        }
    }
}
