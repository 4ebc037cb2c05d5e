// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import QtQuick.Layouts 1.1
import WFRectangle 1.0
import "../Controls" as TlControls
import "../Units"

// The two waveform strips, the audio-shift lock and the two level sliders.
Panel {
    id: waveFormPanel

    // True while the channels are in their normal order.
    property bool channInverted: false

    contentItem.implicitHeight: Units.u2px(170)

    TlControls.Button {
        id: shiftLock
        objectName: "switchShiftAudioButton"
        anchors.horizontalCenter: parent.horizontalCenter
        y: Units.u2px(2)
        checkable: true
        checked: true
        height: Units.u2px(15)
        width: Units.u2px(30)
        signal qmlShiftAudio(int bChecked)
        background: TlControls.Icon { name: shiftLock.checked ? "sshift_lock" : "sshift_unlock" }
        onCheckedChanged: qmlShiftAudio(checked ? 1 : 0)
    }

    RowLayout {
        id: waveRow
        objectName: "m_waveFormPanel"
        anchors.fill: parent
        anchors.topMargin: Units.u2px(20)
        anchors.leftMargin: Units.u2px(4)
        spacing: Units.u2px(4)

        signal qmlSwitchChannels(int bChecked)

        function toggleChannels() {
            waveFormPanel.channInverted = !waveFormPanel.channInverted
            qmlSwitchChannels(waveFormPanel.channInverted ? 1 : 0)
        }

        Column {
            Layout.fillWidth: true
            spacing: Units.u2px(8)

            WaveformIndicator {
                objectName: "waveformIndicatorL"
                width: parent.width
                title: "L"
                channColor: waveFormPanel.channInverted ? "#a90404" : "#4000ff"
                onQmlChanIndicatorClicked: waveRow.toggleChannels()
            }
            WaveformIndicator {
                objectName: "waveformIndicatorR"
                width: parent.width
                title: "R"
                channColor: waveFormPanel.channInverted ? "#4000ff" : "#a90404"
                onQmlChanIndicatorClicked: waveRow.toggleChannels()
            }
        }

        // The equalizer's two preamps as level sliders.
        LevelGroupControl {
            objectName: "volumeBalance"
        }
        Item { width: Units.u2px(4) }
    }
}
