import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Dialogs 1.2

// Progress of an export. Cancel stops the export.
Dialog {
    id: dialog

    property real scSF: 1.0
    property int scWidth: 0
    property int scHeight: 0

    signal qmlDialogCanceled()

    title: qsTr("Exporting media....")
    standardButtons: StandardButton.Cancel
    modality: Qt.ApplicationModal
    width: 350
    height: 100

    onRejected: qmlDialogCanceled()

    ProgressBar {
        objectName: "m_progressBar1"
        minimumValue: 0
        maximumValue: 1
        width: parent ? parent.width : 350
    }
}
