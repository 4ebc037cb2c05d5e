// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import QtQuick.Dialogs 1.2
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

    dialog: Dialog {
        id: box
        title: about.title
        modality: Qt.ApplicationModal
        standardButtons: StandardButton.Ok
        width: about.width
        height: about.height

        // The rows are built while the box is shown.
        Loader {
            active: box.visible
            sourceComponent: Column {
                width: box.width
                spacing: Units.u2px(4)
                AboutDialogItem {
                    objectName: "aboutVersionRow"
                    text: "<b>" + about.appName + "</b> - Version " + about.appVer
                }
                AboutDialogItem {
                    text: "Website : <a href=\"https://tunelance.example/\">https://tunelance.example/</a>"
                }
                AboutDialogItem {
                    text: "Help Desk: <a href=\"https://tunelance.example/helpdesk\">https://tunelance.example/helpdesk</a>"
                }
                AboutDialogItem {
                    hght: 190
                    text: "<p>Copyright &copy; Veltrane.</p><p>" + about.appName + " is free software: you can"
                          + " redistribute it and/or modify it under the terms of the GNU General Public License,"
                          + " version 3 or (at your option) any later version. It comes with ABSOLUTELY NO"
                          + " WARRANTY.</p><p>Tempo, key and formant changes by the KTS time-stretch engine.</p>"
                }
            }
        }
    }
}
