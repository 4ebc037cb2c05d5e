// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "../Controls" as TlControls
import "../Units"

// The key or the tempo: an indicator with the value, a reset button and four step buttons.
// Each step is reported as (major, minor): major 1, 2, -1, -2 for the four buttons in order (0 for
// the reset), minor 0 pressed, 1 clicked, 2 released outside the button (ends a repeat).
Grid {
    id: sub

    // "KEY:" or "TEMPO:", shown before the value.
    property string title: ""
    // Shown after the value ("%" for the tempo).
    property string suffix: ""
    property real value: 0
    // The element names of the reset button and of the four step buttons.
    property string resetName: ""
    // [label, element name, major] of each step button.
    property var steps: []

    signal stepped(int major, int minor)

    columns: 2
    spacing: Units.u2px(4)

    TlControls.Label {
        text: sub.title + " " + sub.value.toFixed(2) + sub.suffix
    }
    TlControls.Button {
        width: Units.u2px(38)
        height: Units.u2px(38)
        background: TlControls.Icon { name: "Button-ResetPitchTempo" }
        onClicked: {
            mainItem.uiElementUsed(sub.resetName, "clicked")
            sub.stepped(0, 0)
        }
    }
    Grid {
        columns: 2
        spacing: Units.u2px(2)
        Repeater {
            model: sub.steps
            delegate: TlControls.Button {
                width: Units.u2px(60)
                height: Units.u2px(40)
                background: TlControls.Icon { name: "Button-PitchTempo-Background" }
                foreground: TlControls.Label { text: modelData[0]; font.pixelSize: Units.u2px(19) }
                onMousePressed: sub.stepped(modelData[2], 0)
                onClicked: {
                    mainItem.uiElementUsed(modelData[1], "clicked")
                    sub.stepped(modelData[2], 1)
                }
                onPressedChanged: {
                    if (!pressed && !hovered)
                        sub.stepped(modelData[2], 2)
                }
            }
        }
    }
}
