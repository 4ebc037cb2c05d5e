// SPDX-License-Identifier: GPL-3.0-or-later
import QtQuick 2.4
import QtQuick.Dialogs 1.2
import "../Units"

// The window of the About box (AboutDialog.qml, whose shell "about" holds the texts and the size),
// in a file of its own so that the start loads none of its types.
Dialog {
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
