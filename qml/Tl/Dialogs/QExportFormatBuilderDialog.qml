// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.7
import QtQuick.Controls 1.3
import QtQuick.Window 2.2

// Progress of an export ("exportFormatBuilderDlg"). The export controller sets the bar
// "m_progressBar1" from 0 to 1, says in "m_text_message" which song goes to which file and in
// "m_text_step" what it is doing, and opens and closes the dialog; Cancel stops the export.
// It is drawn inside the scene of the item it is placed in (the main view), centred over it, and
// not as a window of its own: a new window would make its own OpenGL context and compile its
// shaders on its first appearance while the GUI thread waits for that first frame (a quarter of a
// second on a software renderer). For the same reason its texts are drawn as the controls' are
// (native rendering), into the glyph cache the view's controls already fill: distance-field text
// would grow the view's distance-field glyph texture, whose first growth costs about 60 ms there.
// While it is shown it keeps the mouse, the wheel and the keys from the rest of the scene, as a
// modal window would; Escape cancels.
FocusScope {
    id: dialog

    property real scFontPoints: 10.0
    property real scSF: 1.0
    property int sc5: scSF * 5
    property int sc12: scSF * 12
    property int sc24: scSF * 24
    // The step under way, set by the controller; the step line adds the part done.
    property string stepName: ""
    property string title: qsTr("Exporting media file....")

    // Cancel pressed (or Escape).
    signal rejected()
    signal qmlDialogCanceled()
    // The dialog became invisible, for whatever reason.
    signal qmlDialogClosed()

    function open() {
        visible = true
    }
    function close() {
        visible = false
    }
    // Closes the dialog as its Cancel button does.
    function reject() {
        close()
        rejected()
    }

    visible: false
    z: 1000
    width: scSF * 350
    height: frame.implicitHeight
    x: parent ? Math.round(Math.max(0, (parent.width - width) / 2)) : 0
    y: parent ? Math.round(Math.max(0, (parent.height - height) / 2)) : 0

    // What had the keys before (or, while the application is not active, what would have had
    // them); it gets them back when the dialog goes.
    property Item focusBefore: null

    onRejected: qmlDialogCanceled()
    onVisibleChanged: {
        if (visible) {
            focusBefore = Window.activeFocusItem ? Window.activeFocusItem
                          : parent && parent.focus ? parent : null
            forceActiveFocus()
        } else {
            // Given up first: the view's root is a focus scope that would otherwise hand the
            // keys straight back to this hidden panel.
            focus = false
            if (focusBefore)
                focusBefore.forceActiveFocus()
            focusBefore = null
            qmlDialogClosed()
        }
    }
    Keys.onPressed: {
        if (event.key === Qt.Key_Escape)
            reject()
        event.accepted = true
    }

    SystemPalette { id: palette; colorGroup: SystemPalette.Active }

    // Covers the whole scene behind the dialog: nothing under it takes the mouse while it shows.
    MouseArea {
        x: -dialog.x
        y: -dialog.y
        z: -1
        width: dialog.parent ? dialog.parent.width : 0
        height: dialog.parent ? dialog.parent.height : 0
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: wheel.accepted = true
        Rectangle {
            anchors.fill: parent
            color: "black"
            opacity: 0.35
        }
    }

    Rectangle {
        id: frame
        objectName: "exportProgressFrame"
        width: parent.width
        height: parent.height
        implicitHeight: titleBar.height + body.implicitHeight + buttons.height + 3 * dialog.sc12
        color: palette.window
        border.color: palette.shadow
        border.width: 1

        Rectangle {
            id: titleBar
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 1 }
            height: dialog.sc24 + dialog.sc5
            color: Qt.darker(palette.window, 1.15)
            Text {
                objectName: "progressTitle"
                text: dialog.title
                color: palette.windowText
                font.pointSize: dialog.scFontPoints
                renderType: Text.NativeRendering
                font.bold: true
                elide: Text.ElideRight
                verticalAlignment: Text.AlignVCenter
                anchors { fill: parent; leftMargin: dialog.sc12; rightMargin: dialog.sc12 }
            }
        }

        Item {
            id: body
            objectName: "exportProgressBody"
            implicitWidth: dialog.scSF * 350 - 24
            implicitHeight: message.implicitHeight + step.implicitHeight + progress.height + 4 * dialog.sc5
            height: implicitHeight
            anchors { left: parent.left; right: parent.right; top: titleBar.bottom; margins: dialog.sc12 }

            Text {
                id: message
                objectName: "m_text_message"
                text: ""
                color: palette.windowText
                font.pointSize: dialog.scFontPoints
                renderType: Text.NativeRendering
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
                color: palette.windowText
                font.pointSize: dialog.scFontPoints
                renderType: Text.NativeRendering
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

        Button {
            id: buttons
            objectName: "progressCancel"
            text: qsTr("Cancel")
            anchors { right: parent.right; bottom: parent.bottom; margins: dialog.sc12 }
            onClicked: dialog.reject()
        }
    }
}
