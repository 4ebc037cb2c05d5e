// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
// The panel's own Text, named apart from QtQuick's.
import "." as Eq

// The dB scale of a slider row: "30", "0", "-30", "-60", right-aligned in a column defS28 wide
// (defS12 in the nine-band layout) so that they end next to the sliders, each level with the
// centre of a slider's handle at that value.
Item {
    id: marks
    property Item eq
    property string channel: "L"
    // The row: gives the height at which a handle's centre sits for a value.
    property Item row
    objectName: "eqScale_" + channel
    width: eq.band9 ? eq.defS12 : eq.defS28
    Repeater {
        model: ["30", "0", "-30", "-60"]
        Eq.Text {
            objectName: "eqScaleLabel"
            eq: marks.eq
            kind: "scale"
            width: marks.width
            height: implicitHeight
            verticalAlignment: Text.AlignVCenter
            y: marks.row ? marks.row.valueY(Number(modelData)) - marks.y - height / 2 : 0
            text: modelData
        }
    }
}
