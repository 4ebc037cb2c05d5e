// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import "../.."
import "../Units"

// The About box as a QML dialog: the program's name and version, its web links and the legal
// notice, with an Ok button. The dialog window and its rows are built the first time it opens.
DialogShell {
    id: about

    property string appName: "Tunelance"
    property string appVer: "1.0.0.16"
    property string title: "About " + appName + " " + appVer
    // The box's size in units.
    property real dlgWidth: 490
    property real dlgHeight: 410

    function scaleDlg(w, h) {
        dlgWidth = w
        dlgHeight = h
    }

    // The dialog's size in whole pixels.
    width: Math.floor(Units.u2px(dlgWidth))
    height: Math.floor(Units.u2px(dlgHeight))

    dialogSource: "AboutDialogBox.qml"
}
