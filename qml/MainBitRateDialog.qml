// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.1

// The bit-rate box of the main view's shell dlgBitRate (main.qml), which holds the rates and
// the chosen entries.
Dialog {
    id: bitRateBox
    title: dlgBitRate.title
    standardButtons: StandardButton.Ok | StandardButton.Cancel
    Loader {
        active: bitRateBox.visible
        sourceComponent: GridLayout {
            columns: 3
            Label { text: qsTr("Audio bit rate") }
            ComboBox {
                objectName: "bitRateAudioBox"
                model: dlgBitRate.audioRates
                currentIndex: dlgBitRate.audioIndex
                onActivated: dlgBitRate.audioIndex = index
            }
            Label { text: qsTr("Kbps") }
            Label { text: qsTr("Video bit rate") }
            ComboBox {
                objectName: "bitRateVideoBox"
                model: dlgBitRate.videoRates
                currentIndex: dlgBitRate.videoIndex
                onActivated: dlgBitRate.videoIndex = index
            }
            Label { text: qsTr("Kbps") }
        }
    }
}
