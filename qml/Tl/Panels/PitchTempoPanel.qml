// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "../Controls" as TlControls
import "../Units"

// Quality (HQ/EHQ), key, formant preservation, tempo and the equalizer button, separated by
// vertical separators.
Panel {
    id: pitchTempoPanel

    // The key and tempo groups are the tallest; nothing is cut off at the edges.
    contentItem.implicitHeight: Math.max(Units.u2px(120), panelRow.height + Units.u2px(8))

    Row {
        id: panelRow
        anchors.centerIn: parent
        spacing: Units.u2px(20)

        EhqHqSwitch {
            objectName: "ehqHqSwitch"
        }

        TlControls.Separator { height: Units.u2px(98) }

        PitchTempoSubpanel {
            objectName: "pitchPannel"
            signal qmlPitchChanged(int major, int minor)
            title: "KEY:"
            value: mainItem.uiPitchValue
            resetName: "Button_Pitch_Reset"
            steps: [["+ S", "Button_Pitch_S+", 1], ["+ C", "Button_Pitch_C+", 2],
                    ["- S", "Button_Pitch_S-", -1], ["- C", "Button_Pitch_C-", -2]]
            onStepped: qmlPitchChanged(major, minor)
        }

        TlControls.Separator { height: Units.u2px(98) }

        FpSwitch {
            objectName: "FPSwitch"
        }

        TlControls.Separator { height: Units.u2px(98) }

        PitchTempoSubpanel {
            objectName: "tempoPannel"
            signal qmlTempoChanged(int major, int minor)
            title: "TEMPO:"
            suffix: "%"
            value: mainItem.uiTempoValue
            resetName: "Button_Tempo_Reset"
            steps: [["+ 1", "Button_Tempo_1+", 1], ["+ .01", "Button_Tempo_.01+", 2],
                    ["- 1", "Button_Tempo_1-", -1], ["- .01", "Button_Tempo_.01-", -2]]
            onStepped: qmlTempoChanged(major, minor)
        }

        TlControls.Separator { height: Units.u2px(98) }

        EqButton {
            objectName: "EqButton"
        }
    }
}
