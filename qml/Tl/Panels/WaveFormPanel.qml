import QtQuick 2.4
import WFRectangle 1.0
import "../Controls" as TlControls
import "../Units"

// The two waveform strips of the song, left and right channel.
Panel {
    id: waveFormPanel

    property bool channInverted: false

    contentItem.implicitHeight: Units.u2px(150)

    Column {
        objectName: "m_waveFormPanel"
        anchors.fill: parent
        anchors.topMargin: Units.u2px(20)
        anchors.leftMargin: Units.u2px(4)
        anchors.rightMargin: Units.u2px(4)
        spacing: Units.u2px(8)

        WaveFormRectangle {
            objectName: "waveformIndicatorL"
            width: parent.width
            height: Units.u2px(56)
        }
        WaveFormRectangle {
            objectName: "waveformIndicatorR"
            width: parent.width
            height: Units.u2px(56)
        }
    }
}
