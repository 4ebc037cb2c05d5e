import QtQuick 2.4
import "../Controls" as TlControls
import "../Units"

// Key and tempo: their values and step buttons.
Panel {
    id: pitchTempoPanel

    contentItem.implicitHeight: Units.u2px(120)

    Row {
        anchors.centerIn: parent
        spacing: Units.u2px(40)

        Repeater {
            model: [
                { title: "KEY:", suffix: "", reset: "Button_Pitch_Reset",
                  steps: [["+ S", "Button_Pitch_S+"], ["+ C", "Button_Pitch_C+"],
                          ["- S", "Button_Pitch_S-"], ["- C", "Button_Pitch_C-"]] },
                { title: "TEMPO:", suffix: "%", reset: "Button_Tempo_Reset",
                  steps: [["+ 1", "Button_Tempo_1+"], ["+ .01", "Button_Tempo_.01+"],
                          ["- 1", "Button_Tempo_1-"], ["- .01", "Button_Tempo_.01-"]] }
            ]
            delegate: Column {
                spacing: Units.u2px(4)
                objectName: index === 0 ? "pitchPannel" : "tempoPannel"

                Row {
                    spacing: Units.u2px(8)
                    TlControls.Label {
                        text: modelData.title + " "
                              + (index === 0 ? mainItem.uiPitchValue : mainItem.uiTempoValue).toFixed(2)
                              + modelData.suffix
                    }
                    TlControls.Button {
                        width: Units.u2px(38)
                        height: Units.u2px(38)
                        background: TlControls.Icon { name: "Button-ResetPitchTempo" }
                        onClicked: mainItem.uiElementUsed(modelData.reset, "clicked")
                    }
                }
                Row {
                    spacing: Units.u2px(4)
                    Repeater {
                        model: modelData.steps
                        delegate: TlControls.Button {
                            width: Units.u2px(60)
                            height: Units.u2px(40)
                            background: TlControls.Icon { name: "Button-PitchTempo-Background" }
                            foreground: TlControls.Label {
                                text: modelData[0]
                                font.pixelSize: Units.u2px(19)
                            }
                            onClicked: mainItem.uiElementUsed(modelData[1], "clicked")
                        }
                    }
                }
            }
        }
    }
}
