// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import QtQuick.Controls 1.3 as QC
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

        Column {
            id: ehqHq
            objectName: "ehqHqSwitch"
            width: Units.u2px(46)
            height: Units.u2px(98)
            spacing: Units.u2px(4)
            signal qmlEhqHqChanged()
            // One of the two is always on: a click on the one that is on leaves it on and
            // sends nothing. Only a click reports a change; the buttons' checked state also
            // follows the player (switchHq), and that is never reported back.
            QC.ExclusiveGroup { id: qualityGroup }
            // Shows HQ or EHQ without sending anything (the player's undo and redo).
            function switchHq(bEHq) {
                mainItem.uiHqChecked = !bEHq
                mainItem.uiEhqChecked = bEHq
                hqButton.checked = !bEHq
                ehqButton.checked = bEHq
            }
            // The user clicked one of the two buttons.
            function picked(bEHq) {
                if (mainItem.uiEhqChecked === bEHq && mainItem.uiHqChecked === !bEHq) {
                    switchHq(bEHq) // already in use: keep showing it, report nothing
                    return
                }
                switchHq(bEHq)
                mainItem.uiElementUsed(bEHq ? "Button_Ehq" : "Button_Hq", true)
                mainItem.uiElementUsed(bEHq ? "Button_Hq" : "Button_Ehq", false)
                qmlEhqHqChanged()
            }
            TlControls.Button {
                id: hqButton
                width: parent.width
                height: Units.u2px(45)
                checkable: true
                checked: mainItem.uiHqChecked
                exclusiveGroup: qualityGroup
                foreground: TlControls.Label { text: "HQ"; color: hqButton.checked ? "#05adff" : "#999999" }
                onClicked: ehqHq.picked(false)
            }
            TlControls.Button {
                id: ehqButton
                width: parent.width
                height: Units.u2px(45)
                checkable: true
                checked: mainItem.uiEhqChecked
                exclusiveGroup: qualityGroup
                foreground: TlControls.Label { text: "EHQ"; color: ehqButton.checked ? "#05adff" : "#999999" }
                onClicked: ehqHq.picked(true)
            }
        }

        TlControls.Separator { height: Units.u2px(98) }

        Item {
            objectName: "pitchPannel"
            signal qmlPitchChanged(int major, int minor)
            readonly property var cfg: ({ title: "KEY:", suffix: "", reset: "Button_Pitch_Reset",
                                          steps: [["+ S", "Button_Pitch_S+", 1], ["+ C", "Button_Pitch_C+", 2],
                                                  ["- S", "Button_Pitch_S-", -1], ["- C", "Button_Pitch_C-", -2]] })
            function value() { return mainItem.uiPitchValue }
            function report(major, minor) { qmlPitchChanged(major, minor) }
            implicitWidth: pitchLoader.implicitWidth
            implicitHeight: pitchLoader.implicitHeight
            width: implicitWidth
            height: implicitHeight
            Loader { id: pitchLoader; sourceComponent: subPanel }
        }

        TlControls.Separator { height: Units.u2px(98) }

        Column {
            id: fpSwitch
            objectName: "FPSwitch"
            width: Units.u2px(46)
            height: Units.u2px(98)
            signal qmlFPChanged()
            function switchFP(bFp) {
                mainItem.uiFpChecked = bFp
                fpButton.checked = bFp
            }
            TlControls.Label { text: "FP"; anchors.horizontalCenter: parent.horizontalCenter }
            TlControls.Button {
                id: fpButton
                width: parent.width
                height: Units.u2px(45)
                checkable: true
                checked: mainItem.uiFpChecked
                foreground: TlControls.Label { text: fpButton.checked ? "ON" : "OFF"; color: fpButton.checked ? "#05adff" : "#999999" }
                // Only a click reports a change: switchFP shows the player's state silently.
                onClicked: {
                    mainItem.uiFpChecked = checked
                    mainItem.uiElementUsed("Button_Fp", checked)
                    fpSwitch.qmlFPChanged()
                }
            }
        }

        TlControls.Separator { height: Units.u2px(98) }

        Item {
            objectName: "tempoPannel"
            signal qmlTempoChanged(int major, int minor)
            readonly property var cfg: ({ title: "TEMPO:", suffix: "%", reset: "Button_Tempo_Reset",
                                          steps: [["+ 1", "Button_Tempo_1+", 1], ["+ .01", "Button_Tempo_.01+", 2],
                                                  ["- 1", "Button_Tempo_1-", -1], ["- .01", "Button_Tempo_.01-", -2]] })
            function value() { return mainItem.uiTempoValue }
            function report(major, minor) { qmlTempoChanged(major, minor) }
            implicitWidth: tempoLoader.implicitWidth
            implicitHeight: tempoLoader.implicitHeight
            width: implicitWidth
            height: implicitHeight
            Loader { id: tempoLoader; sourceComponent: subPanel }
        }

        TlControls.Separator { height: Units.u2px(98) }

        TlControls.Button {
            objectName: "EqButton"
            width: Units.u2px(75)
            height: Units.u2px(75)
            background: TlControls.Icon { name: "Button-Eq-Background" }
            foreground: TlControls.Icon { name: "Button-Eq-Icon" }
            onClicked: mainItem.uiElementUsed("Button_Eq", "clicked")
        }
    }

    // Indicator, reset button and the four step buttons of the key or the tempo; the hosting
    // item (the loader's parent) gives the texts and reports the steps.
    // Minor values reported: 0 pressed, 1 clicked, 2 released outside the button (ends a repeat).
    Component {
        id: subPanel
        Grid {
            id: sub
            readonly property Item host: parent ? parent.parent : null
            columns: 2
            spacing: Units.u2px(4)
            TlControls.Label {
                text: sub.host ? sub.host.cfg.title + " " + sub.host.value().toFixed(2) + sub.host.cfg.suffix : ""
            }
            TlControls.Button {
                width: Units.u2px(38)
                height: Units.u2px(38)
                background: TlControls.Icon { name: "Button-ResetPitchTempo" }
                onClicked: {
                    mainItem.uiElementUsed(sub.host.cfg.reset, "clicked")
                    sub.host.report(0, 0)
                }
            }
            Grid {
                columns: 2
                spacing: Units.u2px(2)
                Repeater {
                    model: sub.host ? sub.host.cfg.steps : []
                    delegate: TlControls.Button {
                        width: Units.u2px(60)
                        height: Units.u2px(40)
                        background: TlControls.Icon { name: "Button-PitchTempo-Background" }
                        foreground: TlControls.Label { text: modelData[0]; font.pixelSize: Units.u2px(19) }
                        onMousePressed: sub.host.report(modelData[2], 0)
                        onClicked: {
                            mainItem.uiElementUsed(modelData[1], "clicked")
                            sub.host.report(modelData[2], 1)
                        }
                        onPressedChanged: {
                            if (!pressed && !hovered)
                                sub.host.report(modelData[2], 2)
                        }
                    }
                }
            }
        }
    }
}
