// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import WFRectangle 1.0
import "../Controls" as TlControls
import "../Icons"
import "../Units"

// One channel's waveform strip: the waveform the player draws ("waveFormRectangle", filling
// the strip) and, over its left end, the channel's title. A click on the title asks to swap
// the channels; the title dims while the pointer is over it.
Item {
    id: indicator

    property string title: ""
    property string channColor: "white"

    signal qmlChanIndicatorClicked()

    implicitWidth: Units.u2px(200)
    implicitHeight: titleImage.height

    WaveFormRectangle {
        objectName: "waveFormRectangle"
        anchors.fill: parent
        color: "#bad2ed"
    }
    Image {
        id: titleImage
        source: Icons.baseUrl + "Background-WaveFormTitle.svg"
        height: Units.u2px(35)
        fillMode: Image.PreserveAspectFit
        TlControls.Label {
            anchors.centerIn: parent
            anchors.horizontalCenterOffset: -Units.u2px(3)
            text: indicator.title
            font.pixelSize: Units.u2px(19)
            color: indicator.channColor
            opacity: titleArea.containsMouse ? 0.5 : 1
            MouseArea {
                id: titleArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: indicator.qmlChanIndicatorClicked()
            }
        }
    }
}
