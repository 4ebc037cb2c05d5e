// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.7
import QtQuick.Controls 1.3
import QtQuick.Dialogs 1.2

// Progress of opening a song. The conversion controller names the song in "m_text_message" and
// the step under way in "m_text_step", hands over the main window's place in ownerGeometry and
// sets the bar. Cancel only closes it: the conversion goes on.
Dialog {
    id: dialog

    property real scFontPoints: 10.0
    property real scSF: 1.0
    property int scWidth: 0
    property int scHeight: 0
    property int sc5: scSF * 5
    property int sc24: scSF * 24
    property int sc36: scSF * 36
    // The main window on the screen; the dialog sits centred over it. Empty: centred on the screen.
    property rect ownerGeometry: Qt.rect(0, 0, 0, 0)
    // The step under way, set by the controller; the step line adds the part done.
    property string stepName: ""

    signal qmlDialogCanceled()
    signal qmlDialogClosed()

    title: qsTr("Opening media....")
    standardButtons: StandardButton.Cancel
    modality: Qt.ApplicationModal
    width: scSF * 400

    onRejected: qmlDialogCanceled()
    onVisibleChanged: {
        if (visible) {
            changeDialogSize()
            changeDialogPosition()
            fitHeight()
        } else {
            qmlDialogClosed()
        }
    }
    // The frame takes its height from the content only once it is laid out: stay centred.
    onHeightChanged: if (visible) changeDialogPosition()

    function changeDialogSize() {
        if (width !== scSF * 400)
            width = scSF * 400
    }
    // The window is at least as tall as its frame with the content and the buttons, whose rows
    // are laid out only after the window has opened; then it is placed again.
    function fitHeight() {
        var frame = body.parent ? body.parent.parent : null
        if (visible && frame && frame.implicitHeight > height) {
            height = Math.ceil(frame.implicitHeight)
            changeDialogPosition()
        }
    }

    // Moving the window reports a change of its geometry, which asks for the place again.
    property bool placing: false
    function changeDialogPosition() {
        if (placing)
            return
        placing = true
        var nx = -1
        var ny = -1
        if (ownerGeometry.width > 0 && ownerGeometry.height > 0) {
            nx = ownerGeometry.x + (ownerGeometry.width - width) / 2
            ny = ownerGeometry.y + (ownerGeometry.height - height) / 2
        } else if (scWidth > 0 && scHeight > 0) {
            nx = (scWidth - width) / 2
            ny = (scHeight - height) / 2
        }
        if (nx >= 0 || ny >= 0) {
            nx = Math.round(Math.max(0, nx))
            ny = Math.round(Math.max(0, ny))
            if (x !== nx)
                x = nx
            if (y !== ny)
                y = ny
        }
        placing = false
    }

    Item {
        id: body
        objectName: "openProgressBody"
        // The frame keeps margins of 12 pixels on each side.
        implicitWidth: dialog.scSF * 400 - 24
        implicitHeight: message.implicitHeight + step.implicitHeight + progress.height + 4 * dialog.sc5
        width: parent ? parent.width : implicitWidth
        // The frame's height follows the content's and its buttons' after the window opened.
        Connections {
            target: body.parent ? body.parent.parent : null
            function onImplicitHeightChanged() { Qt.callLater(dialog.fitHeight) }
        }

        Text {
            id: message
            objectName: "m_text_message"
            text: ""
            font.pointSize: dialog.scFontPoints
            font.bold: true
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideMiddle
            anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: dialog.sc5 }
        }
        Text {
            id: step
            objectName: "m_text_step"
            text: dialog.stepName === "" ? ""
                  : progress.value > 0 ? dialog.stepName + ": " + Math.round(progress.value * 100) + " %"
                  : dialog.stepName + "..."
            font.pointSize: dialog.scFontPoints
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            anchors { left: parent.left; right: parent.right; top: message.bottom; topMargin: dialog.sc5 }
        }
        ProgressBar {
            id: progress
            objectName: "m_progressBar1"
            minimumValue: 0
            maximumValue: 1
            height: dialog.sc24
            anchors { left: parent.left; right: parent.right; top: step.bottom; topMargin: dialog.sc5 }
        }
    }
}
