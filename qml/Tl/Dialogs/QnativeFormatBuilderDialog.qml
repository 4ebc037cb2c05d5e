import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Dialogs 1.2

// Progress of opening a song. Cancel only closes it: the conversion goes on.
Dialog {
    id: dialog

    property real scFontPoints: 12.0
    property real scSF: 1.0
    property int scWidth: 0
    property int scHeight: 0
    property int sc5: scSF * 5
    property int sc26: scSF * 26
    property int sc36: scSF * 36

    signal qmlDialogCanceled()
    signal qmlDialogClosed()

    title: qsTr("Opening media....")
    standardButtons: StandardButton.Cancel
    modality: Qt.ApplicationModal
    width: 350
    height: 100

    onRejected: qmlDialogCanceled()
    onVisibleChanged: {
        if (visible) {
            changeDialogSize()
            changeDialogPosition()
        } else {
            qmlDialogClosed()
        }
    }

    function changeDialogSize() {
        if (width !== scSF * 400)
            width = scSF * 400
    }
    function changeDialogPosition() {
        if (scWidth > 0 && x !== (scWidth - width) / 2)
            x = (scWidth - width) / 2
        if (scHeight > 0 && y !== (scHeight - height) / 2)
            y = (scHeight - height) / 2
    }

    Item {
        implicitWidth: 350
        implicitHeight: message.height + progress.height + filler.height + 2 * dialog.sc5

        Text {
            id: message
            objectName: "m_text_message"
            text: "..."
            height: dialog.sc26
            font.pointSize: dialog.scFontPoints
            verticalAlignment: Text.AlignVCenter
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: dialog.sc5 }
        }
        ProgressBar {
            id: progress
            objectName: "m_progressBar1"
            minimumValue: 0
            maximumValue: 1
            height: dialog.sc36
            anchors { left: parent.left; right: parent.right; top: message.bottom; margins: dialog.sc5 }
        }
        Item {
            id: filler
            height: dialog.sc26
            anchors.top: progress.bottom
        }
    }
}
