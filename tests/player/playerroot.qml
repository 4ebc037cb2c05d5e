// SPDX-License-Identifier: GPL-3.0-or-later
// The player's controls as the main view names them, without their looks: enough for the player
// to bind every control and for tests to drive it.
import QtQuick 2.4
import QtMultimedia 5.0
import VideoGL 1.0
import WFRectangle 1.0

Item {
    id: root
    width: 640
    height: 480
    property string uiPlayingState: "stopped"
    property real uiPlayDurationR: 0
    property real uiPlayPositionR: 0
    property real uiTempoValue: 100
    property real uiPitchValue: 0
    property string uiSongName: "Song Name"
    property real uiVolumeValue: 50
    property bool uiEhqChecked: false
    property bool uiHqChecked: true
    property bool uiFpChecked: false
    property real uiLeftLevelValue: 100
    property real uiRightLevelValue: 100
    signal uiElementUsed(string elementName, var param)

    onUiElementUsed: {
        switch (elementName) {
        case "Button_Tempo_Reset": uiTempoValue = 100; break
        case "Button_Tempo_1+": uiTempoValue += 1; break
        case "Button_Tempo_1-": uiTempoValue -= 1; break
        case "Button_Pitch_Reset": uiPitchValue = 0; break
        case "Button_Pitch_S+": if (uiPitchValue < 23.01) uiPitchValue += 1; break
        case "Button_Pitch_S-": if (uiPitchValue > -23.01) uiPitchValue -= 1; break
        case "Button_Play": uiPlayingState = "playing"; break
        case "Button_Pause": uiPlayingState = "paused"; break
        case "Button_Stop": uiPlayingState = "stopped"; break
        }
    }

    Item {
        objectName: "seekBarCtrl"
        signal qmlSeekSliderChanged(int value)
        signal qmlSeekSliderPressed(bool bPresed)
        Item {
            objectName: "seek_slider"
            property real maximumValue: 0
            property real value: 0
            onValueChanged: parent.qmlSeekSliderChanged(value)
        }
    }
    Item { objectName: "buttonStop"; signal clicked() }
    Item { objectName: "buttonFastRewind"; signal clicked() }
    Item { objectName: "buttonFastForward"; signal clicked() }
    Item { objectName: "buttonPlay"; signal clicked() }
    Item { objectName: "tempoPannel"; signal qmlTempoChanged(int major, int minor) }
    Item { objectName: "pitchPannel"; signal qmlPitchChanged(int major, int minor) }
    Item {
        objectName: "ehqHqSwitch"
        signal qmlEhqHqChanged()
        function switchHq(bEHq) { root.uiHqChecked = !bEHq; root.uiEhqChecked = bEHq }
    }
    Item {
        objectName: "FPSwitch"
        signal qmlFPChanged()
        function switchFP(bFp) { root.uiFpChecked = bFp }
    }
    Item {
        objectName: "mainVolumeCtrl"
        signal qmlMainVolumeChanged(real value)
        signal qmlMainVolumeMutted(int bValue)
    }
    Item {
        objectName: "waveFormPanelRoot"
        property bool channInverted: true
        Item {
            objectName: "m_waveFormPanel"
            signal qmlSwitchChannels(int bChecked)
            Item {
                objectName: "waveformIndicatorL"
                WaveFormRectangle { objectName: "waveFormRectangle"; width: 230; height: 40; color: "#bad2ed" }
            }
            Item {
                objectName: "waveformIndicatorR"
                WaveFormRectangle { objectName: "waveFormRectangle"; width: 230; height: 40; color: "#bad2ed" }
            }
        }
    }
    Item {
        objectName: "switchShiftAudioButton"
        property bool checked: true
        signal qmlShiftAudio(int bChecked)
        onCheckedChanged: qmlShiftAudio(checked ? 1 : 0)
    }
    Item { objectName: "playLoopButton"; signal qmlOnPlayLoopChecked(int bValue) }
    Item {
        objectName: "volumeBalance"
        signal qmlLeftVolumeChanged(int lValue)
        signal qmlRightVolumeChanged(int rValue)
        signal qmlResetVolumeChanged()
    }
    Item {
        objectName: "m_panelVideoRactangle"
        width: 384
        height: 64
        signal qmlDroppedFile(url file_path)
        signal qmlDragWindow(int x, int y, int bPressed)
        VideoFrameProvider { id: provider; objectName: "provider"; property int originalWidth: 30 }
        VideoOutput { objectName: "m_videoOutput"; source: provider; anchors.fill: parent }
    }
    Timer { objectName: "m_qmlTimer"; interval: 30; repeat: true; running: false }
}
