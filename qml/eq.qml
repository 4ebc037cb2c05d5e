// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "Tl" as TlRoot

// The equalizer panel: two rows of 32 sliders (the preamp "All" and 31 bands), the preset list
// with Create / Delete / Update, bypass and the link switch. The dialog drives it through the
// parameter object's `equalizer_params` (EQ action messages); the panel reports the user's
// actions through elementClicked and newValue.
Item {
    id: root
    objectName: "eqRoot"

    property bool isOSX: false
    property int fontSizeDEF: 10
    property real defScale: 1
    property alias params: layerParams

    focus: true

    signal elementClicked(string element)
    signal newValue(string element, string name, variant value)
    signal keyPressed(bool action, int code, int modifiers)
    signal valueFromBackend(string element, string name, variant value, bool emit)
    signal requestFromBackend(string element, string name)
    signal responseFromFrontend(string element, string name, variant value)
    signal showMessageBox(string type, string title, string text)
    signal changeScaleFactor(double val)
    signal mousePressAndHold(int x, int y)

    onElementClicked: console.log("ElementClicked:", element)
    onNewValue: console.log("newValue:", element, name, value)

    FontLoader { id: defFont; name: "Tahoma" }
    property alias fontFamily: defFont.name

    TlRoot.LayerParams { id: layerParams; objectName: "param" }

    Loader {
        id: rootLoader
        objectName: "rootLoader"
        anchors.fill: parent
        onLoaded: layerParams.disableQML = false
    }

    Component {
        id: componentEQ
        TlRoot.LayerEQ { params: layerParams; scene: root }
    }

    states: [
        State {
            name: "EQ"
            PropertyChanges { target: rootLoader; sourceComponent: componentEQ }
        }
    ]

    function modifierKey(key, pressed) {
        if (isOSX) {
            if (key === Qt.Key_Meta) layerParams.isShiftPressed = pressed
            else if (key === Qt.Key_Shift) { layerParams.isShiftPressed = pressed; layerParams.isCtrlPressed = pressed }
        } else {
            if (key === Qt.Key_Control) layerParams.isCtrlPressed = pressed
            else if (key === Qt.Key_Shift) layerParams.isShiftPressed = pressed
        }
    }

    function handleKey(event, pressed) {
        modifierKey(event.key, pressed)
        if (event.key === Qt.Key_Down || event.key === Qt.Key_Up
                || event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
            layerParams.arrowKeyPressed = pressed ? event.key : 0
        if (pressed && rootLoader.item)
            rootLoader.item.arrowKey(event.key)
        if (!(layerParams.playlist_inFocus && (event.key === Qt.Key_Up || event.key === Qt.Key_Down)))
            keyPressed(pressed, event.key, event.modifiers)
        event.accepted = true
    }

    Keys.onPressed: {
        if (isOSX && event.isAutoRepeat)
            handleKey(event, false)
        handleKey(event, true)
    }
    Keys.onReleased: {
        if (!event.isAutoRepeat)
            handleKey(event, false)
        event.accepted = true
    }
}
