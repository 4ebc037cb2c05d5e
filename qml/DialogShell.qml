// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4

// A dialog that costs the start nothing. This light item carries the dialog's object name and
// whatever properties and functions the program reaches it by; the dialog itself is built the
// first time the shell is shown and kept from then on. The shell's visible and the dialog's
// follow each other both ways, so open(), close() and visible behave as they do on the dialog.
// A dialog that is an item rather than a window is drawn over the item the shell sits in: it is
// moved there when it is built, out of the shell, whose own visible would otherwise hide it.
Item {
    id: shell

    // What to build on first use: a dialog of QtQuick.Dialogs, or an item that draws itself as
    // a dialog, or anything else with a visible property and its notify signal.
    property Component dialog
    // Or the file that holds it, for a dialog whose types the start should not load at all
    // (an inline component's types are loaded with the file it sits in). The file reaches the
    // objects of the file the shell sits in by their ids.
    property url dialogSource
    // The dialog once built; null before.
    readonly property QtObject item: loader.item
    // Built in the background on its first showing, a little at a time between the frames the
    // program draws, so that the program never stops answering while it is built; it shows once
    // built (item changes then). build() still builds at once.
    property bool buildInBackground: false

    visible: false

    function open() {
        visible = true
    }
    function close() {
        visible = false
    }
    // Builds the dialog now, hidden unless the shell is shown, and returns it: for a controller
    // that fills the dialog's controls in before it opens it.
    function build() {
        loader.asynchronous = false // a build under way in the background ends now
        activate(false)
        return loader.item
    }
    function activate(inBackground) {
        if (loader.active)
            return
        loader.asynchronous = inBackground
        if (dialogSource.toString() !== "")
            loader.source = dialogSource
        loader.active = true
    }

    onVisibleChanged: {
        if (visible)
            activate(buildInBackground)
        if (loader.item && loader.item.visible !== visible)
            loader.item.visible = visible
    }

    Loader {
        id: loader
        active: false
        sourceComponent: shell.dialog
        onLoaded: {
            // Only items have a parent item; a window of QtQuick.Dialogs has none.
            if (item.parent !== undefined && shell.parent)
                item.parent = shell.parent
            item.visible = shell.visible
        }
    }
    // The dialog closing itself (its buttons, the window's frame) closes the shell. Qt's dialogs
    // announce their visible as visibilityChanged, items as visibleChanged. A Connections goes
    // with the shell: when the view is torn down, the dialog hiding then reaches no shell.
    Connections {
        target: loader.item
        ignoreUnknownSignals: true
        function onVisibleChanged() { shell.followDialog() }
        function onVisibilityChanged() { shell.followDialog() }
    }
    function followDialog() {
        if (loader.item && shell.visible !== loader.item.visible)
            shell.visible = loader.item.visible
    }
}
