// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import QtQuick.Controls 1.3 as QC
import QtQuick.Controls.Styles 1.3
import QtQuick.Layouts 1.1
import WFRectangle 1.0
import "../Controls" as TlControls
import "../Icons"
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
        Row {
            objectName: "volumeBalance"
            spacing: Units.u2px(6)
            signal qmlLeftVolumeChanged(int lValue)
            signal qmlRightVolumeChanged(int rValue)
            signal qmlResetVolumeChanged()

            Column {
                TlControls.Label { text: "L"; anchors.horizontalCenter: parent.horizontalCenter }
                QC.Slider {
                    property string tooltip: qsTr("Level of the left channel")
                    TlControls.HoverTip { text: parent.tooltip }
                    orientation: Qt.Vertical
                    height: Units.u2px(90)
                    minimumValue: mainItem.uiLeftLevelMinValue
                    maximumValue: mainItem.uiLeftLevelMaxValue
                    value: mainItem.uiLeftLevelValue
                    stepSize: 1
                    tickmarksEnabled: true
                    style: SliderStyle { groove: Rectangle { implicitHeight: Units.u2px(6); color: "#a90404" } }
                    // While the slider is built its value passes through the default range; it
                    // reports only once complete, so the live preamp is never overwritten.
                    property bool ready: false
                    Component.onCompleted: {
                        value = Qt.binding(function() { return mainItem.uiLeftLevelValue })
                        ready = true
                    }
                    onValueChanged: {
                        if (!ready)
                            return
                        mainItem.uiElementUsed("Slider_LeftLevel", value)
                        mainItem.uiLeftLevelValue = value
                        parent.parent.qmlLeftVolumeChanged(value)
                    }
                }
                TlControls.Label { text: mainItem.uiLeftLevelValue.toFixed(0); anchors.horizontalCenter: parent.horizontalCenter }
            }
            TlControls.Button {
                width: Units.u2px(24)
                height: Units.u2px(24)
                background: TlControls.Icon { name: "Button-ResetLevel" }
                onClicked: {
                    mainItem.uiElementUsed("Button_ResetLevel", "clicked")
                    mainItem.uiLeftLevelValue = mainItem.uiLeftLevelMaxValue
                    mainItem.uiRightLevelValue = mainItem.uiRightLevelMaxValue
                    parent.qmlResetVolumeChanged()
                }
            }
            Column {
                TlControls.Label { text: "R"; anchors.horizontalCenter: parent.horizontalCenter }
                QC.Slider {
                    property string tooltip: qsTr("Level of the right channel")
                    TlControls.HoverTip { text: parent.tooltip }
                    orientation: Qt.Vertical
                    height: Units.u2px(90)
                    minimumValue: mainItem.uiRightLevelMinValue
                    maximumValue: mainItem.uiRightLevelMaxValue
                    value: mainItem.uiRightLevelValue
                    stepSize: 1
                    tickmarksEnabled: true
                    style: SliderStyle { groove: Rectangle { implicitHeight: Units.u2px(6); color: "#4000ff" } }
                    // While the slider is built its value passes through the default range; it
                    // reports only once complete, so the live preamp is never overwritten.
                    property bool ready: false
                    Component.onCompleted: {
                        value = Qt.binding(function() { return mainItem.uiRightLevelValue })
                        ready = true
                    }
                    onValueChanged: {
                        if (!ready)
                            return
                        mainItem.uiElementUsed("Slider_RightLevel", value)
                        mainItem.uiRightLevelValue = value
                        parent.parent.qmlRightVolumeChanged(value)
                    }
                }
                TlControls.Label { text: mainItem.uiRightLevelValue.toFixed(0); anchors.horizontalCenter: parent.horizontalCenter }
            }
        }
        Item { width: Units.u2px(4) }
    }
}
