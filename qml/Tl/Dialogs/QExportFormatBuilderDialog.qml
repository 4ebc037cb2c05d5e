import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.1

// Progress of an export ("exportFormatBuilderDlg"). The export controller sets the bar
// "m_progressBar1" from 0 to 1 and opens and closes the dialog; Cancel stops the export.
Dialog {
    id: dialog

    property real scSF: 1.0
    property int scWidth: 0
    property int scHeight: 0

    // Cancel pressed.
    signal qmlDialogCanceled()
    // The dialog became invisible, for whatever reason.
    signal qmlDialogClosed()

    title: qsTr("Exporting media file....")
    standardButtons: StandardButton.Cancel
    modality: Qt.ApplicationModal
    width: 350
    height: 100

    onRejected: qmlDialogCanceled()
    onVisibleChanged: if (!visible) qmlDialogClosed()

    ColumnLayout {
        anchors.fill: parent

        Text {
            objectName: "m_text_message"
            text: ""
            Layout.fillWidth: true
            Layout.leftMargin: 1
        }
        ProgressBar {
            objectName: "m_progressBar1"
            minimumValue: 0
            maximumValue: 1
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            Layout.topMargin: 5
        }
    }
}
